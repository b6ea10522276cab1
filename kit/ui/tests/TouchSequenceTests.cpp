// Touches that stay down across run-loop time: put down through the hit testing of taps, moved along any
// path, held while timers run, lifted or cancelled; and the cancels the system makes on its own. Also the
// image context that cannot make its surface.
#include <gtest/gtest.h>

#include "kit/foundation/loop/ManualClockScope.h"
#include "kit/foundation/loop/RunLoop.h"
#include "kit/runtime/Class.h"
#include "kit/ui/Application.h"
#include "kit/ui/GraphicsContext.h"
#include "kit/ui/PanGestureRecognizer.h"
#include "kit/ui/TouchSequence.h"
#include "kit/ui/Window.h"

namespace kit::ui {

namespace {

// Records the phases and the locations (in its own coordinates) that reach it.
class SequenceView : public View {
    KIT_OBJECT(SequenceView, View)
public:
    explicit SequenceView(Rect frame) : View(frame) {}
    std::vector<std::string> phases;
    std::vector<Point> locations;
    void touchesBegan(const TouchSet& t, const Event*) override { record("began", t); }
    void touchesMoved(const TouchSet& t, const Event*) override { record("moved", t); }
    void touchesEnded(const TouchSet& t, const Event*) override { record("ended", t); }
    void touchesCancelled(const TouchSet& t, const Event*) override { record("cancelled", t); }

private:
    // Both lists grow by one on each call, so phases[i] and locations[i] belong to the same event.
    // The location is that of the set's first touch, which means the set must not be empty.
    void record(const char* phase, const TouchSet& touches) {
        phases.push_back(phase);
        locations.push_back(touches.front()->locationInView(this));
    }
};

}  // namespace

KIT_DEFINE_CLASS(SequenceView, "TestSequenceView")

namespace {

// The view's origin is at {100, 100} in the window, so the tests' usual starting point {110, 120}
// is {10, 20} to the view. The clock is the first member, hence built before the window and view
// and destroyed after them.
class TouchSequenceTest : public ::testing::Test {
protected:
    void SetUp() override {
        window->makeKeyAndVisible();
        window->addSubview(view);
    }
    // Runs while the window and view still exist, as a fixture's members are destroyed only after
    // TearDown.
    void TearDown() override { Application::reset(); }

    kit::ManualClockScope clock;
    std::shared_ptr<Window> window = Window::create(Rect{0, 0, 320, 480});
    std::shared_ptr<SequenceView> view = SequenceView::create(Rect{100, 100, 100, 100});
};

TEST_F(TouchSequenceTest, AFingerHeldDownLetsTheRunLoopRunBetweenItsMoves) {
    int ticks = 0;
    int ticksWhileDown = -1;
    // Repeats until it is invalidated. Its callback writes to a local by reference, so the timer
    // must be stopped before the test returns.
    auto timer = kit::Timer::scheduled(0.1, true, [&](kit::Timer&) { ++ticks; });

    auto sequence = TouchSequence::begin(*window, {110, 120});
    ASSERT_TRUE(sequence);
    EXPECT_EQ(sequence->view(), view.get());
    sequence->moveTo({130, 120});
    sequence->moveTo({130, 170});  // any path: down as well as sideways
    kit::RunLoop::main().runFor(1.0);
    // Copied before the last move and the lift, so the count covers only the time the finger was
    // held: 1.0 s at 0.1 s a tick gives 10.
    ticksWhileDown = ticks;
    sequence->moveTo({150, 150});
    sequence->end();
    timer->invalidate();

    EXPECT_EQ(view->phases, (std::vector<std::string>{"began", "moved", "moved", "moved", "ended"}));
    // Window points less the view's origin: {130, 170} becomes {30, 70}. The lift takes no point
    // of its own and reports the last one moved to, so {50, 50} comes twice.
    const std::vector<Point> expected{{10, 20}, {30, 20}, {30, 70}, {50, 50}, {50, 50}};
    EXPECT_EQ(view->locations, expected);
    EXPECT_EQ(ticksWhileDown, 10) << "the timers ran while the finger stayed down";
    EXPECT_FALSE(sequence->isDown());
    EXPECT_EQ(TouchSequence::downCount(), 0u);
}

TEST_F(TouchSequenceTest, ATouchNoViewTakesBeginsNothing) {
    view->setUserInteractionEnabled(false);
    // With the view alone switched off, the hit test could still settle on the window behind it.
    window->setUserInteractionEnabled(false);
    EXPECT_FALSE(TouchSequence::begin(*window, {110, 120}));
    window->setUserInteractionEnabled(true);
    view->setUserInteractionEnabled(true);
    // Both views take touches again by now, so this second refusal can come only from the
    // application ignoring events.
    Application::sharedApplication().beginIgnoringInteractionEvents();
    EXPECT_FALSE(TouchSequence::begin(*window, {110, 120}));
    Application::sharedApplication().endIgnoringInteractionEvents();
    EXPECT_TRUE(view->phases.empty());
}

TEST_F(TouchSequenceTest, AFingerStillDownIsCancelledWhenTheSystemTakesIt) {
    struct Case {
        const char* what;
        // Gets the sequence by reference so that a case can drop it, and a list that keeps the
        // windows it makes alive until the checks are done.
        std::function<void(std::shared_ptr<TouchSequence>&, std::vector<std::shared_ptr<Window>>&)> interrupt;
        bool cancelled;
    };
    const Case cases[] = {
        {"the application resigns active",
         [](auto&, auto&) {
             Application::sharedApplication().setApplicationState(ApplicationState::Inactive);
         },
         true},
        {"the application enters the background",
         [](auto&, auto&) {
             Application::sharedApplication().setApplicationState(ApplicationState::Background);
         },
         true},
        {"an alert window is made and shown",
         [](auto&, auto& windows) {
             auto alert = Window::create(Rect{0, 0, 320, 480});
             // The window was not hidden beforehand, so raising its level is enough to take the
             // touch; it need not become key.
             alert->setWindowLevel(WindowLevelAlert);
             windows.push_back(alert);
         },
         true},
        {"a hidden alert window comes in front",
         [](auto&, auto& windows) {
             auto alert = Window::create(Rect{0, 0, 320, 480});
             // Hidden before its level is raised, as in the last case, which expects no cancel
             // from these steps. The cancel here is therefore down to showing the window.
             alert->setHidden(true);
             alert->setWindowLevel(WindowLevelAlert);
             windows.push_back(alert);
             alert->makeKeyAndVisible();
         },
         true},
        {"the owner lets it go", [](auto& sequence, auto&) { sequence.reset(); }, true},
        {"a plain window is shown",
         [](auto&, auto& windows) {
             windows.push_back(Window::create(Rect{0, 0, 320, 480}));
             // The same call as for the alert, but at the default level: a new key window alone
             // leaves the touch down.
             windows.back()->makeKeyAndVisible();
         },
         false},
        {"a hidden alert window is made",
         [](auto&, auto& windows) {
             auto alert = Window::create(Rect{0, 0, 320, 480});
             alert->setHidden(true);
             alert->setWindowLevel(WindowLevelAlert);
             windows.push_back(alert);
         },
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // An earlier case may have left the application inactive or in the background.
        Application::sharedApplication().setApplicationState(ApplicationState::Active);
        view->phases.clear();
        // Made anew for each case, so this list holds no alert window over into the next one.
        std::vector<std::shared_ptr<Window>> windows;
        auto sequence = TouchSequence::begin(*window, {110, 120});
        ASSERT_TRUE(sequence);
        sequence->moveTo({120, 120});
        c.interrupt(sequence, windows);
        if (sequence) {
            EXPECT_EQ(sequence->isDown(), !c.cancelled);
            // In the cases that do not cancel, these two calls supply the second "moved" and the
            // "ended" expected below.
            sequence->moveTo({130, 120});  // after a cancel: nothing more reaches the view
            sequence->end();
        }
        const std::vector<std::string> expected =
            c.cancelled ? std::vector<std::string>{"began", "moved", "cancelled"}
                        : std::vector<std::string>{"began", "moved", "moved", "ended"};
        EXPECT_EQ(view->phases, expected);
        EXPECT_EQ(TouchSequence::downCount(), 0u);
    }
}

TEST_F(TouchSequenceTest, ACancelEndsAPanUnderWayAndTheViewHearsNothingMore) {
    std::vector<GestureState> states;
    auto pan = PanGestureRecognizer::create();
    pan->addTarget(this, [&](GestureRecognizer& r) { states.push_back(r.state()); });
    view->addGestureRecognizer(pan);

    auto sequence = TouchSequence::begin(*window, {110, 120});
    // Seven moves of 10 points, from 120 to 180, carry the finger 70 points from where it went
    // down.
    for (double x = 120; x <= 180; x += 10) sequence->moveTo({x, 120});
    // Shows that the pan reported something before the cancel, and guards the back() below, which
    // is undefined on an empty vector.
    ASSERT_FALSE(states.empty());
    sequence->cancel();
    EXPECT_EQ(states.back(), GestureState::Cancelled);
    EXPECT_EQ(view->phases.back(), "cancelled") << "the pan had cancelled the view's touches already";
    // The pan's recognition and cancel() could each tell the view; it must hear of it once.
    EXPECT_EQ(std::count(view->phases.begin(), view->phases.end(), "cancelled"), 1);
}

TEST(ImageContextSurface, ASideCairoCannotMakeGivesNoPictureInsteadOfAnEmptyOne) {
    struct Case {
        Size size;
        double scale;
        bool valid;
    };
    // The limit is 32767 pixels on either side, counted after scaling: 20000 at scale 2 is too
    // wide although 20000 alone would fit. 1e300 is beyond every integer type, and converting such
    // a double to an integer is undefined in C++.
    const Case cases[] = {
        {{32767, 4}, 1, true},  {{32768, 4}, 1, false},
        {{4, 40000}, 1, false}, {{20000, 4}, 2, false},  // 40,000 pixels at scale 2
        {{1e300, 4}, 1, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.size.width << "x" << c.size.height << " @" << c.scale);
        ImageContext context(c.size, false, c.scale);
        // Drawn before validity is checked, so a context without a surface has to put up with
        // drawing as well.
        context.context().fillRect({0, 0, 2, 2});
        EXPECT_EQ(context.isValid(), c.valid);
        EXPECT_EQ(context.image() != nullptr, c.valid);
    }
}

}  // namespace
}  // namespace kit::ui
