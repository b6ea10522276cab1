// Text measuring, text input, the small controls and the application's lifecycle.
#include <gtest/gtest.h>

#include <functional>

#include "kit/foundation/loop/NotificationCenter.h"
#include "kit/ui/ActivityIndicatorView.h"
#include "kit/ui/Application.h"
#include "kit/ui/AttributedString.h"
#include "kit/ui/Switch.h"
#include "kit/ui/SystemPageControl.h"
#include "kit/ui/TextField.h"
#include "kit/ui/TextLayout.h"
#include "kit/ui/TextView.h"
#include "kit/ui/Window.h"

namespace kit::ui {
namespace {

// Drives text measuring, text entry, small controls and the application's lifecycle through their
// public calls, then compares the results with exact values. Delegates and handlers write into
// vectors or counters the test owns, so what was called, and in which order, is checked in one
// comparison at the end. Typing helpers take no target: they reach whichever view is first
// responder, so a field has to become first responder before keys are sent and give that up before
// the next one is tried.
TEST(TextLayout, WrappingAtAWidthOfZeroOrLessMeasuresUnwrapped) {
    Font font = Font::systemFontOfSize(14);
    const std::string text = "one two three four";
    Size unwrapped = TextLayout::sizeOfText(text, font);
    for (double width : {0.0, -40.0, -1e9}) {
        EXPECT_EQ(TextLayout::boundingSize(text, font, {width, 100}), unwrapped) << width;
        AttributedString attributed(text, {font, std::nullopt, std::nullopt});
        EXPECT_EQ(attributed.boundingSize({width, 100}), unwrapped) << width;
    }
    // Room for "three" but not for two words together, so the four words take four lines. The
    // extra point keeps "three" itself off the edge of the limit, and the height of 0 passed in
    // does not cut the result short.
    Size narrow = TextLayout::boundingSize(text, font, {font.widthOfText("three") + 1, 0});
    EXPECT_EQ(narrow.height, 4 * font.lineHeight());
    // A line break in the text still starts a new line when wrapping is off: two lines at width 0.
    EXPECT_EQ(TextLayout::boundingSize("line one\nline two", font, {0, 0}).height, 2 * font.lineHeight());
    // Characters are counted, not bytes: the accented letter takes two bytes in UTF-8, so size()
    // would give 6.
    EXPECT_EQ(TextLayout::characterCount("héllo"), 5u);
}

TEST(TextLayout, FontsOfThePlatformsNamesMeasureWithTheirFaces) {
    auto regular = Font::fontWithName("HelveticaNeue", 20);
    auto light = Font::fontWithName("HelveticaNeue-Light", 20);
    auto bold = Font::fontWithName("HelveticaNeue-Bold", 20);
    // The lookups can come back empty, and the lines below dereference them, so the test has to
    // stop here if one is missing.
    ASSERT_TRUE(regular && light && bold);
    // An unknown name yields no font instead of a substitute face.
    EXPECT_FALSE(Font::fontWithName("Comic Sans", 12));
    EXPECT_LT(light->widthOfText("Ringtones"), regular->widthOfText("Ringtones"));
    EXPECT_GT(bold->widthOfText("Ringtones"), regular->widthOfText("Ringtones"));
    // Doubling the size from 20 to 40 doubles the width, with a small tolerance for floating-point
    // advances.
    EXPECT_NEAR(regular->fontWithSize(40).widthOfText("Ringtones"), 2 * regular->widthOfText("Ringtones"),
                0.01);
}

// Logs delegate calls as strings in the order they arrive. A change reads as location+length and
// the new text, so "change 3+1 ''" means that the one character at index 3 is to be removed.
class TextFieldRecorder : public TextFieldDelegate {
public:
    std::vector<std::string> calls;
    // Compared with the whole replacement text: with "!" set, typing "!" is refused while "Hi!"
    // would pass.
    std::string refuse;
    std::optional<bool> shouldChangeCharactersInRange(TextField&, TextRange range,
                                                      const std::string& text) override {
        // Logged before the answer is given, so refused changes show up in the journal too.
        calls.push_back("change " + std::to_string(range.location) + "+" + std::to_string(range.length) +
                        " '" + text + "'");
        return text != refuse;
    }
    std::optional<bool> textFieldShouldReturn(TextField& field) override {
        // Logged before resigning, because resigning calls textFieldDidEndEditing and "end" has to
        // come after "return".
        calls.push_back("return");
        field.resignFirstResponder();
        return true;
    }
    void textFieldDidBeginEditing(TextField&) override { calls.push_back("begin"); }
    void textFieldDidEndEditing(TextField&) override { calls.push_back("end"); }
};

TEST(TextInput, ATappedFieldTakesTypingAsksBeforeEachChangeAndReturns) {
    auto window = Window::create(Rect{0, 0, 320, 480});
    window->makeKeyAndVisible();
    auto field = TextField::create(Rect{10, 10, 300, 30});
    field->setPlaceholder("Name");
    field->setReturnKeyType(ReturnKeyType::Done);
    auto recorder = std::make_shared<TextFieldRecorder>();
    recorder->refuse = "!";
    field->setDelegate(recorder);
    window->addSubview(field);

    EXPECT_FALSE(typeText("x"));  // nothing is first responder yet
    // The field is still empty, so it is found by its placeholder. The tap makes it first
    // responder, which logs "begin".
    ASSERT_TRUE(window->tapTitle("Name"));
    EXPECT_TRUE(field->isEditing());
    typeText("Ring");
    typeText("!");
    // The refused "!" left "Ring" at four characters, so the deletion asks about 3+1 and leaves
    // "Rin".
    pressDelete();
    pressReturn();
    EXPECT_EQ(field->text(), "Rin");
    // Typing "Ring" in one call asks once, for the whole string, not once per letter.
    EXPECT_EQ(recorder->calls, (std::vector<std::string>{"begin", "change 0+0 'Ring'", "change 4+0 '!'",
                                                         "change 3+1 ''", "return", "end"}));
    EXPECT_FALSE(field->isEditing());
}

// Each case starts from a fresh field holding the ten characters of "Voice 0001", all selected, so
// the first change covers 0+10 whether it types or deletes.
TEST(TextInput, SelectAllLetsTheNextTypingOrDeletionReplaceTheWholeText) {
    struct Case {
        const char* name;
        std::function<void()> keys;
        std::string text;
        std::string change;  // what the delegate was asked last
    };
    const std::vector<Case> cases = {
        {"typing replaces", [] { typeText("Calm"); }, "Calm", "change 0+10 'Calm'"},
        {"delete empties", [] { pressDelete(); }, "", "change 0+10 ''"},
        {"only the next change",
         [] {
             // "A" replaces all ten characters and uses up the selection; "B" is then a plain
             // insertion after it, at 1+0, giving "AB".
             typeText("A");
             typeText("B");
         },
         "AB", "change 1+0 'B'"},
        {"a refused change keeps the text", [] { typeText("!"); }, "Voice 0001", "change 0+10 '!'"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto window = Window::create(Rect{0, 0, 320, 480});
        window->makeKeyAndVisible();
        auto field = TextField::create(Rect{10, 10, 300, 30});
        auto recorder = std::make_shared<TextFieldRecorder>();
        recorder->refuse = "!";
        field->setDelegate(recorder);
        field->setText("Voice 0001");
        window->addSubview(field);
        ASSERT_TRUE(field->becomeFirstResponder());
        ASSERT_TRUE(selectAllText());
        EXPECT_TRUE(field->isAllSelected());
        c.keys();
        EXPECT_EQ(field->text(), c.text);
        // Only the last question is compared, since "begin" and, in the two-key case, the change
        // for "A" come before it.
        EXPECT_EQ(recorder->calls.back(), c.change);
        // First responder status outlives the loop body's interest in this field; giving it up
        // keeps the next case's keys from depending on it.
        field->resignFirstResponder();
    }
}

class ChangeCounter : public TextViewDelegate {
public:
    int changes = 0;
    void textViewDidChange(TextView&) override { ++changes; }
};

TEST(TextInput, ATextViewWrapsReportsChangesAndPlacesTheCaret) {
    auto view = TextView::create(Rect{0, 0, 200, 60});
    auto counter = std::make_shared<ChangeCounter>();
    view->setTextDelegate(counter);
    ASSERT_TRUE(view->becomeFirstResponder());
    // 30 insertions of five characters make 150, far too many for one line at a width of 200. Each
    // insertion reports one change.
    for (int i = 0; i < 30; ++i) view->insertText("word ");
    EXPECT_EQ(counter->changes, 30);
    // Caret rectangles are in content coordinates: the view has scrolled down by now, yet position
    // 0 is still at y 8.
    Rect first = view->caretRectForPosition(0);
    // The position equal to the text's length is valid and means the caret after the last
    // character.
    Rect last = view->caretRectForPosition(view->text().size());
    EXPECT_EQ(first.origin, (Point{5, 8}));
    EXPECT_GT(last.origin.y, first.origin.y);  // wrapped onto a later line
    EXPECT_GT(view->contentSize().height, 60);
    EXPECT_GT(view->contentOffset().y, 0);  // scrolled to the caret
    view->resignFirstResponder();
}

TEST(SmallControls, SwitchSpinnerAndPageControlAnswerInput) {
    auto window = Window::create(Rect{0, 0, 320, 480});
    window->makeKeyAndVisible();
    auto toggle = Switch::create(Rect{10, 10, 0, 0});
    // Shared by both controls below: one change from the switch and two from the page control make
    // the 3 checked later.
    int changes = 0;
    toggle->addHandler([&](Control&) { ++changes; }, ControlEventValueChanged);
    window->addSubview(toggle);
    window->tapView(*toggle);
    EXPECT_TRUE(toggle->isOn());
    // The switch was created with a zero size and takes its own fixed one.
    EXPECT_EQ(toggle->frame().size, (Size{51, 31}));

    auto pages = SystemPageControl::create(Rect{0, 100, 320, 37});
    pages->setNumberOfPages(3);
    window->addSubview(pages);
    pages->addHandler([&](Control&) { ++changes; }, ControlEventValueChanged);
    // The tap at x 300 lies in the right half of the 320-wide control, so it moves one page
    // forward: 0 to 1, then 1 to 2. The third tap has nowhere to go and sends no event.
    window->tapAt({300, 110});
    window->tapAt({300, 110});
    window->tapAt({300, 110});  // already on the last page
    EXPECT_EQ(pages->currentPage(), 2);
    EXPECT_EQ(changes, 3);

    auto spinner = ActivityIndicatorView::create(ActivityIndicatorStyle::WhiteLarge);
    EXPECT_EQ(spinner->frame().size, (Size{37, 37}));
    // Visibility follows the animation: hidden from creation, shown by starting, hidden again by
    // stopping.
    EXPECT_TRUE(spinner->isHidden());
    spinner->startAnimating();
    EXPECT_FALSE(spinner->isHidden());
    spinner->stopAnimating();
    EXPECT_TRUE(spinner->isHidden());
}

class LifecycleJournal : public ApplicationDelegate {
public:
    // A reference to the test's own vector, which the notification observers also write to; that
    // shared journal is what shows how delegate calls and notifications interleave. The vector has
    // to outlive this object's last call.
    std::vector<std::string>& calls;
    explicit LifecycleJournal(std::vector<std::string>& c) : calls(c) {}
    bool didFinishLaunchingWithOptions(Application&, const kit::Dictionary&) override {
        calls.push_back("launched");
        return true;
    }
    void applicationWillResignActive(Application&) override { calls.push_back("delegate resign"); }
    void applicationDidEnterBackground(Application&) override { calls.push_back("delegate background"); }
    void applicationWillEnterForeground(Application&) override { calls.push_back("delegate foreground"); }
    void applicationDidBecomeActive(Application&) override { calls.push_back("delegate active"); }
};

TEST(Application, LifecycleCallsAndNotificationsComeInThePlatformsOrder) {
    std::vector<std::string> calls;
    auto& center = kit::NotificationCenter::defaultCenter();
    // Declared after calls, so the subscriptions are destroyed before the vector their observers
    // write to.
    std::vector<kit::Subscription> subscriptions;
    for (const char* name :
         {ApplicationWillResignActiveNotification, ApplicationDidEnterBackgroundNotification,
          ApplicationWillEnterForegroundNotification, ApplicationDidBecomeActiveNotification})
        subscriptions.push_back(center.addObserver(
            name, nullptr, [&calls, name](const kit::Notification&) { calls.push_back(name); }));
    auto& app = Application::sharedApplication();
    // Launching goes straight to active, with no foreground call in between.
    EXPECT_TRUE(app.launch(std::make_shared<LifecycleJournal>(calls)));
    // One state change makes two steps: the application resigns active before it enters the
    // background, and on the way back it enters the foreground before it becomes active.
    app.setApplicationState(ApplicationState::Background);
    app.setApplicationState(ApplicationState::Active);
    // At every step the delegate hears first and the notification follows.
    EXPECT_EQ(calls,
              (std::vector<std::string>{"launched", "delegate active", ApplicationDidBecomeActiveNotification,
                                        "delegate resign", ApplicationWillResignActiveNotification,
                                        "delegate background", ApplicationDidEnterBackgroundNotification,
                                        "delegate foreground", ApplicationWillEnterForegroundNotification,
                                        "delegate active", ApplicationDidBecomeActiveNotification}));
    // The shared application still holds the journal delegate, which refers to the local calls;
    // without the reset it would be left pointing at a destroyed vector.
    Application::reset();
}

}  // namespace
}  // namespace kit::ui
