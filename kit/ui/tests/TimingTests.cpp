// Everything timed runs on the run loop's clock: animations, the display link, scrolling, and the
// screens' push, pop and modal transitions.
#include <gtest/gtest.h>

#include "kit/foundation/loop/ManualClockScope.h"
#include "kit/foundation/loop/RunLoop.h"
#include "kit/ui/Animator.h"
#include "kit/ui/Application.h"
#include "kit/ui/NavigationBar.h"
#include "kit/ui/NavigationController.h"
#include "kit/ui/ScrollView.h"
#include "kit/ui/Window.h"

namespace kit::ui {
namespace {

// Checks timed behaviour by moving the main run loop forward by set amounts instead of waiting. A
// typical test starts an operation, checks what has changed at once, runs to just before the end
// to see that the completion is still pending, then runs just past it. Animations are read back
// from the Animator's shared record, while scroll reports and screen lifecycle calls go into
// recorders whose order is compared.
class TimingTest : public ::testing::Test {
protected:
    // Built before SetUp and destroyed after the test body, so the whole test runs under the
    // manual clock.
    kit::ManualClockScope clock;
    // The record is static and would carry over from an earlier test, upsetting the counts and the
    // indexes used below.
    void SetUp() override { Animator::clearRecorded(); }
    static void run(double seconds) { kit::RunLoop::main().runFor(seconds); }
};

TEST_F(TimingTest, AnAnimationSetsValuesAtOnceAndCompletesAfterDelayPlusDuration) {
    auto view = View::create(Rect{0, 0, 100, 100});
    bool finished = false;
    Animator::animate(
        0.3, 0.2, AnimationOptionNone, [&] { view->setAlpha(0.5); }, [&](bool done) { finished = done; });
    // The new value is readable at once, even though the animation has a delay; only the
    // completion waits.
    EXPECT_EQ(view->alpha(), 0.5);
    ASSERT_EQ(Animator::recorded().size(), 1u);
    const auto& record = Animator::recorded()[0];
    EXPECT_EQ(record.property, "alpha");
    // The values are held in a variant: std::get throws if the record holds something other than a
    // double.
    EXPECT_EQ(std::get<double>(record.from), 1.0);
    EXPECT_EQ(std::get<double>(record.to), 0.5);
    EXPECT_EQ(record.delay, 0.2);
    EXPECT_EQ(record.duration, 0.3);
    // The end lies at 0.2 + 0.3 = 0.5 s. This stops at 0.49, and the next run reaches 0.51.
    run(0.49);
    EXPECT_FALSE(finished);
    run(0.02);
    EXPECT_TRUE(finished);
}

TEST_F(TimingTest, DisabledAnimationsRecordNothingAndCompleteOnTheNextTurn) {
    auto view = View::create(Rect{0, 0, 100, 100});
    int completions = 0;
    // With animations off the changes still apply, but the 1.0 s duration plays no part.
    Animator::performWithoutAnimation([&] {
        Animator::animate(
            1.0,
            [&] {
                view->setCenter({10, 10});
            },
            [&](bool) { ++completions; });
    });
    EXPECT_EQ(view->center(), (Point{10, 10}));
    EXPECT_TRUE(Animator::recorded().empty());
    // Running for no time is enough for one turn of the loop, which delivers the completion.
    // Counting calls instead of setting a flag also shows that it comes just once.
    run(0);
    EXPECT_EQ(completions, 1);
    // The switch-off lasts only as long as the block.
    EXPECT_TRUE(Animator::areAnimationsEnabled());
}

TEST_F(TimingTest, BeginCommitAnimationsCallDidStopAtTheEnd) {
    auto view = View::create(Rect{0, 0, 100, 100});
    bool stopped = false;
    // The duration and the stop handler are set between begin and commit, ahead of the change they
    // are to cover; setting alpha then produces the single record.
    Animator::beginAnimations("fade");
    Animator::setAnimationDuration(0.5);
    Animator::setAnimationDidStop([&] { stopped = true; });
    view->setAlpha(0);
    Animator::commitAnimations();
    ASSERT_EQ(Animator::recorded().size(), 1u);
    EXPECT_EQ(Animator::recorded()[0].duration, 0.5);
    // 0.4 s is short of the 0.5 s duration, and the further 0.2 s passes it.
    run(0.4);
    EXPECT_FALSE(stopped);
    run(0.2);
    EXPECT_TRUE(stopped);
}

TEST_F(TimingTest, ATransitionFromOneViewToAnotherPutsItInThePlaceAndCompletesAfterTheDuration) {
    auto parent = View::create(Rect{0, 0, 320, 480});
    auto before = View::create(Rect{0, 0, 10, 10});
    auto from = View::create(Rect{0, 40, 320, 400});
    auto after = View::create(Rect{0, 0, 10, 10});
    // Siblings on both sides make the position matter: the new view has to take index 1, where one
    // simply appended would land behind the last sibling.
    for (const auto& child : {before, from, after}) parent->addSubview(child);
    auto to = View::create(Rect{0, 0, 100, 100});
    bool finished = false;
    Animator::transitionFromView(*from, to, 0.35, AnimationOptionTransitionCrossDissolve,
                                 [&](bool done) { finished = done; });
    // The tree is changed as soon as the call returns; the 0.35 s only delays the completion.
    EXPECT_EQ(parent->subviews(), (std::vector<std::shared_ptr<View>>{before, to, after}));
    EXPECT_EQ(from->superview(), nullptr);
    // One record for each view, the outgoing one first.
    ASSERT_EQ(Animator::recorded().size(), 2u);
    EXPECT_EQ(Animator::recorded()[0].view, from.get());
    EXPECT_EQ(Animator::recorded()[1].view, to.get());
    for (const auto& record : Animator::recorded()) {
        EXPECT_EQ(record.property, "transition");
        EXPECT_EQ(record.duration, 0.35);
    }
    run(0.34);
    EXPECT_FALSE(finished);
    run(0.02);
    EXPECT_TRUE(finished);

    // From a view outside any tree nothing moves; the completion still comes.
    auto loose = View::create(Rect{0, 0, 10, 10});
    auto other = View::create(Rect{0, 0, 10, 10});
    // Still true from the first transition, so it has to be cleared for the second check to mean
    // anything.
    finished = false;
    Animator::transitionFromView(*loose, other, 0.35, AnimationOptionTransitionCrossDissolve,
                                 [&](bool done) { finished = done; });
    EXPECT_EQ(other->superview(), nullptr);
    // Running for exactly the duration is enough to reach the completion.
    run(0.35);
    EXPECT_TRUE(finished);
}

TEST_F(TimingTest, ADisplayLinkFiresSixtyTimesASecondUntilInvalidated) {
    int frames = 0;
    auto link = kit::DisplayLink::create([&](const kit::DisplayLink&) { ++frames; });
    run(1.0);
    // One frame of slack, for a tick that falls on either edge of the second.
    EXPECT_NEAR(frames, 60, 1);
    link->invalidate();
    // Taken after invalidating, so a single further tick would make the counts differ.
    int before = frames;
    run(1.0);
    EXPECT_EQ(frames, before);
}

// Keeps the offset at every scroll report, during the drag and while settling alike, and counts
// how often settling ends.
class ScrollRecorder : public ScrollViewDelegate {
public:
    std::vector<Point> offsets;
    int endedDecelerating = 0;
    void scrollViewDidScroll(ScrollView& view) override { offsets.push_back(view.contentOffset()); }
    void scrollViewDidEndDecelerating(ScrollView&) override { ++endedDecelerating; }
};

TEST_F(TimingTest, APagingScrollReportsEveryFrameAndSettlesOnAPage) {
    auto window = Window::create(Rect{0, 0, 320, 480});
    window->makeKeyAndVisible();
    auto scroll = ScrollView::create(Rect{0, 0, 320, 480});
    // Three pages side by side, each as wide as the 320-point view.
    scroll->setContentSize({960, 480});
    scroll->setPagingEnabled(true);
    auto recorder = std::make_shared<ScrollRecorder>();
    scroll->setDelegate(recorder);
    window->addSubview(scroll);

    // Dragging left moves the content offset right. Half a page is 160 points, so a drag of 200
    // settles on the second page, at x 320, instead of going back to 0.
    window->drag({300, 200}, {100, 200});  // 200 points: past half a page
    ASSERT_FALSE(recorder->offsets.empty());
    EXPECT_TRUE(scroll->isDecelerating());
    // Reports from the drag itself are set apart here, so the later check counts only those made
    // while settling.
    size_t whileDragging = recorder->offsets.size();
    run(ScrollView::ScrollAnimationDuration + 0.05);
    EXPECT_GT(recorder->offsets.size(), whileDragging + 10);  // one report per frame
    EXPECT_EQ(scroll->contentOffset(), (Point{320, 0}));
    // Exactly one end is reported, however many frames the settling took.
    EXPECT_EQ(recorder->endedDecelerating, 1);
    EXPECT_FALSE(scroll->isDecelerating());
}

// Records the lifecycle calls of screens into one journal.
class JournalScreen : public ViewController {
public:
    // The journal is held by reference so that several screens can write to one list and their
    // calls can be compared in sequence. It has to outlive the screens, which is why tests declare
    // it first.
    JournalScreen(std::string name, std::vector<std::string>& journal)
        : m_name(std::move(name)), m_journal(journal) {}
    void viewDidLoad() override { m_journal.push_back(m_name + " load"); }
    void viewWillAppear(bool) override { m_journal.push_back(m_name + " willAppear"); }
    void viewDidAppear(bool) override { m_journal.push_back(m_name + " didAppear"); }
    void viewWillDisappear(bool) override { m_journal.push_back(m_name + " willDisappear"); }
    void viewDidDisappear(bool) override { m_journal.push_back(m_name + " didDisappear"); }

private:
    std::string m_name;
    std::vector<std::string>& m_journal;
};

TEST_F(TimingTest, PushAndPopRunWillCallsAtTheStartAndDidCallsAtTheEnd) {
    std::vector<std::string> journal;
    auto root = std::make_shared<JournalScreen>("root", journal);
    auto next = std::make_shared<JournalScreen>("next", journal);
    auto nav = NavigationController::create(root);
    std::vector<std::string> shown;
    nav->addDidShowObserver([&](ViewController& vc, bool) { shown.push_back(vc.className()); });
    auto window = Window::create(Rect{0, 0, 320, 480});
    window->setRootViewController(nav);
    window->makeKeyAndVisible();
    // Showing the first screen has no transition, so its will and did calls come together, without
    // running the clock.
    EXPECT_EQ(journal, (std::vector<std::string>{"root load", "root willAppear", "root didAppear"}));

    journal.clear();
    nav->pushViewController(next, true);
    // The pushed screen's view is loaded first, then the incoming screen is told before the
    // outgoing one. The did calls wait for the end of the transition.
    EXPECT_EQ(journal, (std::vector<std::string>{"next load", "next willAppear", "root willDisappear"}));
    EXPECT_TRUE(next->isMovingToParentViewController());
    run(NavigationController::PushDuration - 0.01);
    // Still the same three entries 0.01 s before the end; the next 0.02 s crosses it.
    EXPECT_EQ(journal.size(), 3u);
    run(0.02);
    EXPECT_EQ(journal, (std::vector<std::string>{"next load", "next willAppear", "root willDisappear",
                                                 "root didDisappear", "next didAppear"}));
    EXPECT_FALSE(next->isMovingToParentViewController());
    EXPECT_EQ(nav->topViewController(), next.get());
    EXPECT_EQ(next->navigationController(), nav.get());
    // One report so far, although the root has appeared as well.
    EXPECT_EQ(shown.size(), 1u);
    // The title is set after the push has finished, so this checks that the bar follows later
    // changes and does not just read the title once.
    next->setTitle("Next");
    EXPECT_EQ(nav->navigationBar().title(), "Next");
    EXPECT_NE(window->findVisibleViewWithText("Next"), nullptr);

    journal.clear();
    // The popped screen is returned at once, while its transition is still running; it loses its
    // parent only at the end.
    auto popped = nav->popViewControllerAnimated(true);
    EXPECT_EQ(popped, next);
    EXPECT_TRUE(next->isMovingFromParentViewController());
    EXPECT_EQ(journal, (std::vector<std::string>{"root willAppear", "next willDisappear"}));
    run(NavigationController::PushDuration + 0.01);
    EXPECT_EQ(journal, (std::vector<std::string>{"root willAppear", "next willDisappear", "next didDisappear",
                                                 "root didAppear"}));
    EXPECT_EQ(next->parentViewController(), nullptr);
    EXPECT_EQ(nav->viewControllers().size(), 1u);
}

// Moves asked for while a push runs follow it in order, each from the stack the earlier ones leave: a
// push 0.1 s into another push, then a pop of that second push and a push of a third screen.
TEST_F(TimingTest, MovesDuringAPushFollowItInOrder) {
    std::vector<std::string> journal;
    auto root = std::make_shared<JournalScreen>("root", journal);
    auto browser = std::make_shared<JournalScreen>("browser", journal);
    auto list = std::make_shared<JournalScreen>("list", journal);
    auto other = std::make_shared<JournalScreen>("other", journal);
    auto nav = NavigationController::create(root);
    auto window = Window::create(Rect{0, 0, 320, 480});
    window->setRootViewController(nav);
    window->makeKeyAndVisible();

    nav->pushViewController(browser, true);
    run(0.1);
    // Queued, not run: the top stays the browser until the first push is done.
    nav->pushViewController(list, true);
    EXPECT_EQ(nav->topViewController(), browser.get()) << "the second push waits for the first";
    // The clock now stands 0.1 s past the end of the first push, so the second is on the stack but
    // still moving.
    run(NavigationController::PushDuration);
    EXPECT_EQ(nav->viewControllers(), (std::vector<std::shared_ptr<ViewController>>{root, browser, list}));
    EXPECT_TRUE(list->isMovingToParentViewController()) << "the second push runs now";

    // The pop answers with the screen it will remove although that screen's own push is still
    // running.
    EXPECT_EQ(nav->popViewControllerAnimated(true), list);
    nav->pushViewController(other, false);
    // What is left of the second push and the whole of the pop take 2 * PushDuration - 0.1, so two
    // durations cover both. The last push is not animated, but it still has to wait its turn.
    run(2 * NavigationController::PushDuration);
    EXPECT_EQ(nav->viewControllers(), (std::vector<std::shared_ptr<ViewController>>{root, browser, other}));
    EXPECT_EQ(list->parentViewController(), nullptr);
    // Shows that the queued push was really carried out and its screen's view created.
    EXPECT_TRUE(other->isViewLoaded());
}

TEST_F(TimingTest, ModalPresentationRunsTheChainAndItsCompletions) {
    std::vector<std::string> journal;
    auto root = std::make_shared<JournalScreen>("root", journal);
    auto modal = std::make_shared<JournalScreen>("modal", journal);
    auto window = Window::create(Rect{0, 0, 320, 480});
    window->setRootViewController(root);
    window->makeKeyAndVisible();
    // Drops the root's own load and appearance, leaving only the calls of presenting and
    // dismissing.
    journal.clear();

    // Touches are ignored while a screen slides in or out, and only then.
    auto& application = Application::sharedApplication();
    bool presented = false;
    root->presentViewController(modal, true, [&] { presented = true; });
    // The links between the two screens and the being-presented flag are in place as soon as the
    // call returns; only the completion waits for the slide.
    EXPECT_TRUE(modal->isBeingPresented());
    EXPECT_TRUE(application.isIgnoringInteractionEvents());
    EXPECT_EQ(root->presentedViewController(), modal);
    EXPECT_EQ(modal->presentingViewController(), root.get());
    run(ViewController::PresentationDuration - 0.05);
    EXPECT_TRUE(application.isIgnoringInteractionEvents());
    EXPECT_FALSE(presented);
    // 0.05 s was left, so this ends 0.01 s past the presentation.
    run(0.06);
    EXPECT_TRUE(presented);
    EXPECT_FALSE(modal->isBeingPresented());
    EXPECT_FALSE(application.isIgnoringInteractionEvents());

    bool dismissed = false;
    modal->dismissViewControllerAnimated(true, [&] { dismissed = true; });  // asks its presenter
    EXPECT_TRUE(modal->isBeingDismissed());
    EXPECT_TRUE(application.isIgnoringInteractionEvents());
    run(ViewController::PresentationDuration + 0.01);
    EXPECT_TRUE(dismissed);
    EXPECT_FALSE(application.isIgnoringInteractionEvents());
    EXPECT_EQ(root->presentedViewController(), nullptr);
    EXPECT_EQ(modal->view()->superview(), nullptr);
    // The order differs from a push and pop. On presenting, the new screen's didAppear comes
    // before the old one's didDisappear; on dismissing, the leaving screen's willDisappear comes
    // before the returning one's willAppear. A push and a pop have each of these pairs the other
    // way round.
    EXPECT_EQ(journal,
              (std::vector<std::string>{"modal load", "modal willAppear", "root willDisappear",
                                        "modal didAppear", "root didDisappear", "modal willDisappear",
                                        "root willAppear", "modal didDisappear", "root didAppear"}));
}

}  // namespace
}  // namespace kit::ui
