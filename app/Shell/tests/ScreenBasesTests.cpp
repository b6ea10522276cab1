// The header screen, the player-controls screen and the control bar: where the header comes from and when
// it is mirrored, how the bar is pinned, how its codes reach the screen's operations (and their hooks), and
// what happens without the interface files.
#include <cmath>

#include "app/Shell/BaseViewControllerWithPlayerControls.h"
#include "app/Shell/tests/ShellFixture.h"
#include "kit/base/Log.h"
#include "kit/runtime/Class.h"
#include "kit/ui/Window.h"

namespace tunavo {

// Operations reached, by selector, across screens (a released screen cannot keep them).
std::vector<std::string>& reachedOperations() {
    // One list serves the whole process, so it keeps entries from earlier tests until someone
    // clears it; SetUp does so before each test.
    static std::vector<std::string> reached;
    return reached;
}

class HeaderScreenA : public BaseViewControllerWithCustomHeader {
    KIT_OBJECT(HeaderScreenA, BaseViewControllerWithCustomHeader)
};
// Adds nothing of its own, and no interface file is written under its name, so what it shows must
// come from the files of HeaderScreenA.
class HeaderScreenB : public HeaderScreenA {
    KIT_OBJECT(HeaderScreenB, HeaderScreenA)
};
KIT_DEFINE_CLASS(HeaderScreenA, "HeaderScreenA")
KIT_DEFINE_CLASS(HeaderScreenB, "HeaderScreenB")

class SilentPlayerScreen : public BaseViewControllerWithPlayerControls {
    // Provides none of the six operations, so presses on its bar end in the fallback that logs the
    // operation's name.
    KIT_OBJECT(SilentPlayerScreen, BaseViewControllerWithPlayerControls)
};
KIT_DEFINE_CLASS(SilentPlayerScreen, "SilentPlayerScreen")

// Provides all six operations; each records its selector.
class RecordingPlayerScreen : public BaseViewControllerWithPlayerControls {
    KIT_OBJECT(RecordingPlayerScreen, BaseViewControllerWithPlayerControls)
};
template <class Op>
void recordOperation(const kit::runtime::Class& cls) {
    // The lambda captures nothing and ignores the screen it is given, so the record stays valid
    // after the screen is gone.
    kit::runtime::addMethod<Op>(
        cls, [](BaseViewControllerWithPlayerControls&) { reachedOperations().emplace_back(Op::selector); });
}
KIT_DEFINE_CLASS_WITH_METHODS(RecordingPlayerScreen, "RecordingPlayerScreen",
                              [](const kit::runtime::Class& cls) {
                                  recordOperation<PlayButtonPressed>(cls);
                                  recordOperation<PauseButtonPressed>(cls);
                                  recordOperation<NextButtonPressed>(cls);
                                  recordOperation<PreviousButtonPressed>(cls);
                                  recordOperation<RepeatButtonPressed>(cls);
                                  recordOperation<RepeatOneButtonPressed>(cls);
                              })

class HookedPlayerScreen : public RecordingPlayerScreen {
    // Inherits the recording operations, which lets a test replace one on this class and still
    // reach the recorder through the previous implementation.
    KIT_OBJECT(HookedPlayerScreen, RecordingPlayerScreen)
};
KIT_DEFINE_CLASS(HookedPlayerScreen, "HookedPlayerScreen")

namespace {

using kit::ui::Button;
using kit::ui::LayoutAttribute;

// The container is as large as the header, 320 by 60, so a header that fills it ends up with the
// frame (0, 0, 320, 60).
constexpr const char* HeaderScreenFile = R"({"owner": "HeaderScreenA", "objects": [
    {"class": "UIView", "name": "root", "frame": [0, 0, 320, 480], "subviews": [
      {"class": "UIView", "name": "container", "frame": [0, 20, 320, 60]}]}],
  "outlets": [{"outlet": "view", "destination": "root"}, {"outlet": "headerContainer", "destination": "container"}]})";

// The header connects the screen's save button and marks it for mirroring; its title's leading edge is
// constrained on the header itself.
constexpr const char* HeaderFile = R"({"objects": [
    {"class": "UIView", "name": "header", "frame": [0, 0, 320, 60], "subviews": [
      {"class": "UIButton", "name": "save", "frame": [270, 10, 40, 40]},
      {"class": "UILabel", "name": "title", "frame": [8, 10, 200, 40]}],
     "constraints": [{"name": "lead", "first": "title", "firstAttribute": "leading", "second": "header",
                      "secondAttribute": "leading", "multiplier": 1, "constant": 8}]}],
  "outlets": [{"outlet": "saveButton", "destination": "save"}, {"outlet": "buttonsToTransform", "destinations": ["save"]}]})";

std::string playerScreenFile(const std::string& owner) {
    // The bottom constraint starts at 5, a value the bar does not produce: 60 afterwards means the
    // bar was installed, and 5 means it was not touched.
    return R"({"owner": ")" + owner + R"(", "objects": [
    {"class": "UIView", "name": "root", "frame": [0, 0, 320, 480], "subviews": [
      {"class": "UIView", "name": "content", "frame": [0, 0, 320, 480]}],
     "constraints": [{"name": "bottom", "first": "root", "firstAttribute": "bottom", "second": "content",
                      "secondAttribute": "bottom", "multiplier": 1, "constant": 5}]}],
  "outlets": [{"outlet": "view", "destination": "root"}, {"outlet": "bottomConstraint", "destination": "bottom"}]})";
}

class ScreenBases : public testing::ShellFixture {
protected:
    // The base SetUp comes first because the later steps use what the fixture prepares, and
    // useBundle comes last, once the files are written. A test that adds or changes files calls
    // useBundle again.
    void SetUp() override {
        ShellFixture::SetUp();
        reachedOperations().clear();
        copyResources({"Interface/TNVPlayerControls.nib", "player_play.png", "player_pause.png",
                       "player_next.png", "player_prev.png", "player_repeat.png", "player_repeat_one.png"});
        // HookedPlayerScreen is not in this list, so its test writes the file itself.
        for (const char* screen : {"SilentPlayerScreen", "RecordingPlayerScreen"})
            writeInterfaceFile(screen, playerScreenFile(screen));
        useBundle();
    }
    std::shared_ptr<kit::ui::Window> window = kit::ui::Window::create(kit::ui::Rect{0, 0, 320, 480});

    // Puts a new screen into the window and lays everything out before returning, so callers can
    // compare final frames.
    template <class Screen>
    std::shared_ptr<Screen> shown() {
        auto screen = std::make_shared<Screen>();
        window->setRootViewController(screen);
        window->makeKeyAndVisible();
        window->layoutAll();
        return screen;
    }
};

TEST_F(ScreenBases, HeaderComesFromTheNearestSuperclassAndIsMirroredBeforeTheBaseSteps) {
    writeStrings("ar", {});
    kit::Device::current().setPreferredLanguages({"ar"});
    writeInterfaceFile("HeaderScreenA", HeaderScreenFile);
    writeInterfaceFile("HeaderScreenA~header", HeaderFile);
    useBundle();

    // Shows the subclass although both files carry the name of HeaderScreenA, so the lookup has to
    // climb one class for the header.
    auto screen = shown<HeaderScreenB>();
    auto header = screen->header();
    ASSERT_TRUE(header);
    EXPECT_EQ(header->name(), "header");
    EXPECT_EQ(header->superview(), screen->headerContainer().get());
    EXPECT_EQ(header->frame(), (kit::ui::Rect{0, 0, 320, 60}));
    ASSERT_TRUE(screen->saveButton());
    // The header's button reached the base screen's mirroring step, so the header was there first.
    EXPECT_EQ(*screen->saveButton()->layer().valueForKeyPath("transform.scale.x"), -1);
    ASSERT_EQ(header->constraints().size(), 1u);
    // Mirroring turns an inset of 8 from the leading edge into the same inset from the trailing
    // edge. Distances there run backwards, so the constant changes sign: leading + 8 becomes
    // trailing - 8.
    EXPECT_EQ(header->constraints()[0]->firstAttribute(), LayoutAttribute::Trailing);
    EXPECT_EQ(header->constraints()[0]->constant(), -8);
}

TEST_F(ScreenBases, AMissingHeaderFileIsLoggedAndTheBaseStepsStillRun) {
    writeStrings("ar", {});
    kit::Device::current().setPreferredLanguages({"ar"});
    // The top constraint starts at 99, so the 20 expected below can only come from a base step
    // that ran. No header file is written here.
    writeInterfaceFile("HeaderScreenA", R"({"objects": [
        {"class": "UIView", "name": "root", "frame": [0, 0, 320, 480], "subviews": [
          {"class": "UIView", "name": "container", "frame": [0, 20, 320, 60]}],
         "constraints": [{"name": "top", "first": "container", "firstAttribute": "top", "second": "root",
                          "secondAttribute": "top", "multiplier": 1, "constant": 99}]}],
      "outlets": [{"outlet": "view", "destination": "root"}, {"outlet": "headerContainer", "destination": "container"},
                  {"outlet": "topConstraint", "destination": "top"}]})");
    useBundle();
    // Capturing has to start before the screen is shown, since the message is logged while its
    // view loads.
    kit::LogCapture log;
    auto screen = shown<HeaderScreenB>();
    EXPECT_FALSE(screen->header());
    EXPECT_TRUE(screen->headerContainer()->subviews().empty());
    // The message names the class of the screen itself, not the superclass whose file supplied the
    // view.
    EXPECT_TRUE(log.contains("HeaderScreenB")) << ::testing::PrintToString(log.lines());
    EXPECT_EQ(screen->topConstraint()->constant(), 20);
    EXPECT_EQ(screen->view()->backgroundColor(), kit::ui::Color::blackColor());
}

TEST_F(ScreenBases, TheBarIsPinnedToTheBottomWithItsOwnHeight) {
    auto screen = shown<RecordingPlayerScreen>();
    auto bar = screen->playerControls();
    ASSERT_TRUE(bar);
    EXPECT_EQ(bar->superview(), screen->view().get());
    // The screen is 480 high and the bar 60, so its top is at 420. The bottom constraint moves
    // from 5 to 60 to leave room for it.
    EXPECT_EQ(bar->frame(), (kit::ui::Rect{0, 420, 320, 60}));
    EXPECT_EQ(screen->bottomConstraint()->constant(), 60);
    bool fixedHeight = false;
    // The height constraint is looked for on the screen's view, not on the bar, with the bar as
    // its first item.
    for (auto& c : screen->view()->constraints())
        fixedHeight |=
            c->firstItem() == bar && c->firstAttribute() == LayoutAttribute::Height && c->constant() == 60;
    EXPECT_TRUE(fixedHeight);
    // The file's initial looks: play and repeat shown, pause and repeat-one hidden.
    EXPECT_FALSE(bar->playButton()->isHidden());
    EXPECT_TRUE(bar->pauseButton()->isHidden());
    EXPECT_FALSE(bar->repeatButton()->isHidden());
    EXPECT_TRUE(bar->repeatOneButton()->isHidden());
}

TEST_F(ScreenBases, EachBarButtonReachesItsOperationAndNothingElseDoes) {
    auto screen = shown<RecordingPlayerScreen>();
    auto bar = screen->playerControls();
    ASSERT_TRUE(bar);
    struct Case {
        std::shared_ptr<Button> button;
        uint32_t code;
        const char* operation;
    };
    // The codes run from 1 to 6 and are the link between a button and an operation: the bar turns
    // the button into a code, and the screen turns the code into a call.
    const Case cases[] = {
        {bar->playButton(), 1, "playButtonPressed"},
        {bar->pauseButton(), 2, "pauseButtonPressed"},
        {bar->nextButton(), 3, "nextButtonPressed"},
        {bar->prevButton(), 4, "previousButtonPressed"},
        {bar->repeatButton(), 5, "repeatButtonPressed"},
        {bar->repeatOneButton(), 6, "repeatOneButtonPressed"},
    };
    for (const Case& c : cases) {
        reachedOperations().clear();
        ASSERT_TRUE(c.button) << c.operation;
        EXPECT_EQ(bar->typeForButton(c.button.get()), c.code);
        // Pause and repeat-one start hidden, so they are shown before the tap is sent to them.
        c.button->setHidden(false);
        EXPECT_TRUE(window->tapView(*c.button)) << c.operation;
        // Compares the whole list, so a tap that also reached a second operation would fail.
        EXPECT_EQ(reachedOperations(), std::vector<std::string>{c.operation});
    }

    reachedOperations().clear();
    // Four presses that must reach nothing: a button that is not the bar's, with code 0; that
    // button pressed through the bar; code 7, one past the last; and the play button once the
    // action block has been emptied.
    auto foreign = Button::create(kit::ui::Rect{0, 0, 10, 10});
    EXPECT_EQ(bar->typeForButton(foreign.get()), 0u);
    bar->buttonPressed(foreign.get());
    bar->actionBlock()(7);
    bar->setActionBlock({});
    bar->buttonPressed(bar->playButton().get());
    EXPECT_TRUE(reachedOperations().empty());
}

TEST_F(ScreenBases, OperationsNotProvidedLogTheirName) {
    auto screen = shown<SilentPlayerScreen>();
    // Starts after the screen is shown, so messages from loading do not end up in the exact
    // comparison below.
    kit::LogCapture log;
    for (auto& button : {screen->playerControls()->nextButton(), screen->playerControls()->repeatButton()})
        screen->playerControls()->buttonPressed(button.get());
    // The text is compared word for word, so a change to the logged message has to be made here
    // too.
    EXPECT_EQ(log.lines(), (std::vector<std::string>{"nextButtonPressed doesn't overrided",
                                                     "repeatButtonPressed doesn't overrided"}));
}

TEST_F(ScreenBases, AHookOnNextSeesBarPressesAndTheScreensOwnCalls) {
    writeInterfaceFile("HookedPlayerScreen", playerScreenFile("HookedPlayerScreen"));
    useBundle();
    int hooked = 0;
    // Declared before the replacement because the lambda captures it by reference. It is filled
    // when replace returns, and the hook reads it at call time; a copy taken in the capture would
    // still be empty.
    NextButtonPressed::Imp previous;
    previous = kit::runtime::replace<NextButtonPressed>(
        HookedPlayerScreen::staticClass(), [&hooked, &previous](BaseViewControllerWithPlayerControls& s) {
            ++hooked;
            previous(s);
        });
    auto screen = shown<HookedPlayerScreen>();
    // Two routes to the same operation: the button's code 3 through the bar, then a direct call on
    // the screen. Both have to go through the class's method table for the hook to count 2.
    screen->playerControls()->buttonPressed(screen->playerControls()->nextButton().get());
    screen->nextButtonPressed();
    // The class outlives this test, while the hook refers to the locals hooked and previous, so
    // the old implementation is put back before they go out of scope.
    kit::runtime::replace<NextButtonPressed>(HookedPlayerScreen::staticClass(), previous);
    EXPECT_EQ(hooked, 2);
    EXPECT_EQ(reachedOperations(), (std::vector<std::string>{"nextButtonPressed", "nextButtonPressed"}));
}

TEST_F(ScreenBases, APressAfterTheScreenIsReleasedCallsNothing) {
    std::shared_ptr<TNVPlayerControls> bar;
    {
        auto screen = RecordingPlayerScreen::create();
        // Asking for the view loads it, and that is what creates the bar.
        screen->view();
        bar = screen->playerControls();
        // Takes the bar out of the view tree so it can outlive the screen. The screen was not
        // given to the window, so the end of this block drops the test's reference to it.
        bar->removeFromSuperview();
    }
    ASSERT_TRUE(bar);
    // The bar still has its action block here, so the block must cope with a screen that no longer
    // exists.
    bar->buttonPressed(bar->nextButton().get());
    EXPECT_TRUE(reachedOperations().empty());
}

TEST_F(ScreenBases, AMissingOrWrongBarFileIsLoggedAndNoBarIsAdded) {
    struct Case {
        const char* what;
        std::optional<std::string> file;
    };
    // In the second case a real bar follows as the second object and must still be refused: the
    // first object decides, without a search through the rest.
    const Case cases[] = {
        {"missing", std::nullopt},
        {"first object not a bar", R"({"objects": [{"class": "UIView", "frame": [0, 0, 320, 60]},
                                                    {"class": "TNVPlayerControls", "frame": [0, 0, 320, 60]}]})"},
    };
    for (const Case& c : cases) {
        // Removes the bar file that SetUp copied. In the second round there is nothing left to
        // remove, which filesystem::remove reports by returning false, not by throwing.
        std::filesystem::remove(folder / "Interface" / "TNVPlayerControls.nib");
        if (c.file) writeInterfaceFile("TNVPlayerControls", *c.file);
        useBundle();
        kit::LogCapture log;
        auto screen = RecordingPlayerScreen::create();
        screen->view();
        EXPECT_FALSE(screen->playerControls()) << c.what;
        // The one subview is "content" from the screen's own file, so no bar was added beside it.
        EXPECT_EQ(screen->view()->subviews().size(), 1u) << c.what;
        EXPECT_EQ(screen->bottomConstraint()->constant(), 5) << c.what;
        EXPECT_TRUE(log.contains("TNVPlayerControls")) << c.what << ::testing::PrintToString(log.lines());
    }
}

}  // namespace
}  // namespace tunavo
