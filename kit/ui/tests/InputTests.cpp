// Input through hit testing: overlays, the responder chain, controls' target-action pairs and gestures.
#include <gtest/gtest.h>

#include "kit/base/Log.h"
#include "kit/runtime/Class.h"
#include "kit/ui/Action.h"
#include "kit/ui/Application.h"
#include "kit/ui/Button.h"
#include "kit/ui/Label.h"
#include "kit/ui/PanGestureRecognizer.h"
#include "kit/ui/SwipeGestureRecognizer.h"
#include "kit/ui/TapGestureRecognizer.h"
#include "kit/ui/Window.h"

namespace kit::ui {

// A target whose action is an operation of its class, so hooks can wrap it.
class TapTarget : public kit::Object {
    KIT_OBJECT(TapTarget, kit::Object)
public:
    int taps = 0;
    // Does not own the sender; the test just compares its address with the button's.
    kit::Object* lastSender = nullptr;
};

using TargetTapped = ActionOp<"tapped:">;

// Registers the action on the class under its selector. A control can then find it by the text
// "tapped:", and replace<TargetTapped> can wrap it for every instance.
KIT_DEFINE_CLASS_WITH_METHODS(TapTarget, "TestTapTarget", [](const kit::runtime::Class& cls) {
    addAction(cls, TargetTapped::selector, [](kit::Object& self, kit::Object* sender) {
        // The operation receives a plain Object, and the cast to a reference throws if the target
        // is of another class.
        auto& target = dynamic_cast<TapTarget&>(self);
        ++target.taps;
        target.lastSender = sender;
    });
})

namespace {

// Records the touch phases that reach it.
class RecordingView : public View {
    KIT_OBJECT(RecordingView, View)
public:
    explicit RecordingView(Rect frame) : View(frame) {}
    std::vector<std::string> phases;
    // None of the three overrides calls View, so a touch that arrives here is recorded and goes no
    // further up the responder chain.
    void touchesBegan(const TouchSet&, const Event*) override { phases.push_back("began"); }
    void touchesEnded(const TouchSet&, const Event*) override { phases.push_back("ended"); }
    void touchesCancelled(const TouchSet&, const Event*) override { phases.push_back("cancelled"); }
};
KIT_DEFINE_CLASS(RecordingView, "TestRecordingView")

struct Screen {
    std::shared_ptr<Window> window = Window::create(Rect{0, 0, 320, 480});
    // The window is key and visible as soon as a test declares a Screen, before views are added or
    // touches sent.
    Screen() { window->makeKeyAndVisible(); }
};

// Puts a full-size overlay over a button and counts the button's taps. Hidden, non-interactive and
// nearly transparent views are passed over; alpha 0.005 lets the tap through and 0.02 stops it, so
// the limit lies between them.
TEST(Input, AnOverlaySwallowsATapMeantForTheButtonBelow) {
    struct Case {
        const char* overlay;
        std::function<void(View&)> setUp;
        bool buttonTapped;
    };
    const Case cases[] = {
        {"plain overlay", [](View&) {}, false},
        {"hidden overlay", [](View& v) { v.setHidden(true); }, true},
        {"transparent overlay", [](View& v) { v.setAlpha(0.005); }, true},
        {"faint overlay", [](View& v) { v.setAlpha(0.02); }, false},
        {"non-interactive overlay", [](View& v) { v.setUserInteractionEnabled(false); }, true},
    };
    for (const Case& c : cases) {
        Screen screen;
        auto button = Button::create(Rect{20, 20, 100, 44});
        int taps = 0;
        button->addHandler([&](Control&) { ++taps; }, ControlEventTouchUpInside);
        screen.window->addSubview(button);
        auto overlay = View::create(Rect{0, 0, 320, 480});
        c.setUp(*overlay);
        // Added after the button, so it lies in front and is asked first.
        screen.window->addSubview(overlay);
        // tapAt must stay on the left of the || so that the tap is made in every case. Its result
        // counts just where the button should be hit; elsewhere the tap count below decides.
        EXPECT_TRUE(screen.window->tapAt({50, 40}) || !c.buttonTapped) << c.overlay;
        EXPECT_EQ(taps, c.buttonTapped ? 1 : 0) << c.overlay;
    }
}

TEST(Input, UnhandledTouchesTravelUpTheResponderChainButControlsKeepTheirs) {
    Screen screen;
    auto parent = RecordingView::create(Rect{0, 0, 320, 480});
    screen.window->addSubview(parent);
    auto child = View::create(Rect{0, 0, 100, 100});
    parent->addSubview(child);
    auto label = Label::create(Rect{0, 200, 100, 40});
    label->setText("Title");
    parent->addSubview(label);
    auto button = Button::create(Rect{200, 0, 100, 100});
    parent->addSubview(button);

    screen.window->tapAt({50, 50});   // a plain subview passes them on
    screen.window->tapAt({50, 220});  // a label is not hit at all
    screen.window->tapAt({250, 50});  // a control keeps them
    // Two pairs from three taps: the plain subview hands its touch up, the label is passed over so
    // that the parent itself is hit, and the button adds nothing.
    EXPECT_EQ(parent->phases, (std::vector<std::string>{"began", "ended", "began", "ended"}));
}

TEST(Input, TapsFindViewsByTitleAndName) {
    Screen screen;
    auto button = Button::create(Rect{20, 300, 100, 44});
    button->setTitle("Done", ControlStateNormal);
    button->setName("doneButton");
    int taps = 0;
    button->addHandler([&](Control&) { ++taps; }, ControlEventTouchUpInside);
    screen.window->addSubview(button);
    EXPECT_TRUE(screen.window->tapTitle("Done"));
    EXPECT_TRUE(screen.window->tapNamed("doneButton"));
    kit::LogCapture log;
    // A title that no view shows gives false and a log line, and no tap is sent.
    EXPECT_FALSE(screen.window->tapTitle("Cancel"));
    EXPECT_TRUE(log.contains("no visible view shows \"Cancel\""));
    EXPECT_EQ(taps, 2);
    // The calls nest. Two begins and one end leave one open, so the next tap is refused; the
    // second end lets taps through again.
    Application::sharedApplication().beginIgnoringInteractionEvents();
    Application::sharedApplication().beginIgnoringInteractionEvents();
    Application::sharedApplication().endIgnoringInteractionEvents();
    EXPECT_FALSE(screen.window->tapTitle("Done"));
    Application::sharedApplication().endIgnoringInteractionEvents();
    EXPECT_TRUE(screen.window->tapTitle("Done"));
    EXPECT_EQ(taps, 3);
}

// Follows a tap from the button through the target's class operation, so a hook on the class sees
// it, and then checks that a removed target hears nothing.
TEST(Control, ActionsGoThroughTheTargetsHookableOperation) {
    Screen screen;
    auto button = Button::create(Rect{0, 0, 100, 44});
    screen.window->addSubview(button);
    auto target = TapTarget::create();
    button->addTarget(target, "tapped:", ControlEventTouchUpInside);
    EXPECT_EQ(button->actionsForTarget(target.get(), ControlEventTouchUpInside),
              std::vector<std::string>{"tapped:"});
    EXPECT_TRUE(button->actionsForTarget(target.get(), ControlEventTouchDown).empty());

    int hooked = 0;
    // Fetches the implementation that the wrapper below copies and calls.
    auto previous = kit::runtime::replace<TargetTapped>(TapTarget::staticClass(), nullptr);
    kit::runtime::replace<TargetTapped>(TapTarget::staticClass(),
                                        [&, previous](kit::Object& self, kit::Object* sender) {
                                            ++hooked;
                                            previous(self, sender);
                                        });
    screen.window->tapView(*button);
    EXPECT_EQ(hooked, 1);
    // One count in the hook and one in the target show that the wrapper ran once and handed the
    // call on once.
    EXPECT_EQ(target->taps, 1);
    EXPECT_EQ(target->lastSender, button.get());
    // The wrapper refers to the local counter hooked, so it may not stay on the class after this
    // test.
    kit::runtime::replace<TargetTapped>(TapTarget::staticClass(), previous);

    // An empty selector stands for all of the target's actions, and with the mask of all events
    // nothing of the target is left.
    button->removeTarget(target.get(), "", ControlEventAllEvents);
    EXPECT_TRUE(button->allTargets().empty());
    screen.window->tapView(*button);
    EXPECT_EQ(target->taps, 1);
}

TEST(Control, ADragThatLeavesTheControlEndsOutside) {
    Screen screen;
    auto button = Button::create(Rect{0, 0, 100, 44});
    screen.window->addSubview(button);
    std::vector<unsigned> events;
    button->addHandler([&](Control&) { events.push_back(ControlEventTouchUpInside); },
                       ControlEventTouchUpInside);
    button->addHandler([&](Control&) { events.push_back(ControlEventTouchUpOutside); },
                       ControlEventTouchUpOutside);
    // Both drags start inside the 100 by 44 button. The first ends at y 300, far below it, and the
    // second at (60, 25), still inside, which gives the outside event and then the inside one.
    screen.window->drag({50, 20}, {50, 300}, 2);
    screen.window->drag({50, 20}, {60, 25}, 2);
    EXPECT_EQ(events, (std::vector<unsigned>{ControlEventTouchUpOutside, ControlEventTouchUpInside}));
    EXPECT_FALSE(button->isHighlighted());
}

// The tap may fire only once the pan has failed. A still touch fails the pan and releases the tap;
// a drag of 200 points lets the pan succeed and shuts the tap out.
TEST(Gestures, ATapThatRequiresAPanToFail) {
    Screen screen;
    auto view = RecordingView::create(Rect{0, 0, 320, 480});
    screen.window->addSubview(view);
    auto tap = TapGestureRecognizer::create();
    auto pan = PanGestureRecognizer::create();
    tap->requireGestureRecognizerToFail(pan);
    int taps = 0, pans = 0;
    tap->addTarget(nullptr, [&](GestureRecognizer&) { ++taps; });
    // A pan reports more than one state during a drag. The comparison adds 1 for the end and 0 for
    // the others, so one drag counts once.
    pan->addTarget(nullptr, [&](GestureRecognizer& r) { pans += r.state() == GestureState::Ended; });
    view->addGestureRecognizer(tap);
    view->addGestureRecognizer(pan);

    screen.window->tapAt({100, 100});
    EXPECT_EQ(taps, 1);
    EXPECT_EQ(pans, 0);
    // The recognised tap cancels the view's touch.
    EXPECT_EQ(view->phases, (std::vector<std::string>{"began", "cancelled"}));

    screen.window->drag({100, 100}, {100, 300});
    EXPECT_EQ(taps, 1);
    EXPECT_EQ(pans, 1);
}

// The recogniser holds back the start of the touch until it has decided. If it cancels touches,
// the view hears nothing at all, not even a cancellation, as it was never told of a start;
// otherwise the held touch is delivered with its end.
TEST(Gestures, DelayedTouchesReachTheViewOnlyWhenTheRecogniserLetsThem) {
    struct Case {
        bool cancels;
        std::vector<std::string> phases;
    };
    for (const Case& c : {Case{true, {}}, Case{false, {"began", "ended"}}}) {
        Screen screen;
        auto view = RecordingView::create(Rect{0, 0, 320, 480});
        screen.window->addSubview(view);
        auto tap = TapGestureRecognizer::create();
        tap->setDelaysTouchesBegan(true);
        tap->setCancelsTouchesInView(c.cancels);
        int taps = 0;
        tap->addTarget(nullptr, [&](GestureRecognizer&) { ++taps; });
        view->addGestureRecognizer(tap);
        screen.window->tapAt({10, 10});
        EXPECT_EQ(taps, 1);
        EXPECT_EQ(view->phases, c.phases) << c.cancels;
    }
}

// The swipes start at (150, 200), so (250, 200) is right, (50, 200) left and (150, 40) up.
// Directions are bits: a mask of right and left accepts either and refuses up. Ten points to the
// right are too few for a swipe.
TEST(Gestures, SwipesFollowTheDirectionMask) {
    struct Case {
        unsigned mask;
        Point to;
        bool recognised;
    };
    const Case cases[] = {
        {SwipeRight | SwipeLeft, {250, 200}, true},
        {SwipeRight | SwipeLeft, {50, 200}, true},
        {SwipeRight | SwipeLeft, {150, 40}, false},
        {SwipeLeft, {250, 200}, false},
        {SwipeUp, {150, 40}, true},
        {SwipeRight, {160, 200}, false},  // too short
    };
    for (const Case& c : cases) {
        Screen screen;
        auto view = View::create(Rect{0, 0, 320, 480});
        screen.window->addSubview(view);
        auto swipe = SwipeGestureRecognizer::create();
        swipe->setDirection(c.mask);
        bool fired = false;
        swipe->addTarget(nullptr, [&](GestureRecognizer&) { fired = true; });
        view->addGestureRecognizer(swipe);
        screen.window->swipe({150, 200}, c.to);
        EXPECT_EQ(fired, c.recognised) << c.mask << " to " << c.to.x << "," << c.to.y;
    }
}

}  // namespace
}  // namespace kit::ui
