// The navigator on the manual clock: presents at once with a ready catalogue, waits and retries every
// second while the network is reachable, gives up offline, drops a request after 30 s of waiting, lets a
// new request replace a waiting one, stops at once for a failed catalogue read, and logs a screen nobody
// registered without pushing anything.
#include "app/Shell/tests/NavigationFixture.h"

namespace tunavo {
namespace {

using testing::factorySteps;
using testing::NavigationTest;

class Navigator : public NavigationTest {
protected:
    // Initialised after the base constructor has reset the navigator and given it the navigation
    // stack, so this is the fresh instance that the test will drive.
    std::shared_ptr<TNVNavigatorCirclip> clip = TNVNavigatorCirclip::currentClip();
    size_t stackSize() const { return navigation->viewControllers().size(); }
    bool topIs(const std::string& kind) const {
        auto top =
            std::dynamic_pointer_cast<testing::StandInListScreen>(navigation->viewControllers().back());
        return top && top->kind == kind;
    }
};

TEST_F(Navigator, ReadinessDependsOnSoundsAndNetwork) {
    struct Case {
        int sounds;
        bool reachable;
        bool pushed, indicator, waiting;
    };
    // Three sounds make the catalogue ready, and then the network does not matter. With two sounds
    // the online request waits under the indicator, and with none offline it ends at once with
    // neither screen nor indicator.
    const Case cases[] = {
        {3, true, true, false, false},
        {3, false, true, false, false},
        {2, true, false, true, true},
        {0, false, false, false, false},
    };
    for (const Case& c : cases) {
        // The sounds column is a total, so a row must not inherit the sounds of the row before it.
        // The factory is given the dispatcher again after the restart, as the fixture's
        // constructor does.
        restart();
        TNVControllersCreator::currentCreator()->setDispatcher(dispatcher);
        kit::RunLoop::main().runFor(1);  // the previous case's push has finished
        navigation->popToRootViewControllerAnimated(false);
        TNVLoadingIndicator::showLoadingIndicator();  // a ready catalogue hides it even when another showed
                                                      // it
        addSounds(c.sounds);
        kit::Reachability::setInternetStatus(c.reachable ? kit::NetworkStatus::ReachableViaWiFi
                                                         : kit::NetworkStatus::NotReachable);
        kit::LogCapture log;
        clip->navigateToControllerWithHUD("collectionNewController");
        turnMainLoop();
        std::string label = std::to_string(c.sounds) + (c.reachable ? " online" : " offline");
        EXPECT_EQ(stackSize(), c.pushed ? 2u : 1u) << label;
        EXPECT_EQ(indicatorShown(), c.indicator) << label;
        EXPECT_EQ(clip->isWaiting(), c.waiting) << label;
        // Ends the wait that the third row leaves behind; otherwise its retry timer would still
        // run while the next row advances the clock by a second.
        clip->unschedulePresentingTimer();
    }
}

TEST_F(Navigator, WaitingRequestPresentsAtTheFirstRetryAfterTheCatalogueIsReady) {
    addSounds(2);
    clip->navigateToControllerWithHUD("popularCollectionController");
    // The retries at 1.0 and 2.0 s have both found only two sounds by now.
    kit::RunLoop::main().runFor(2.5);
    EXPECT_EQ(stackSize(), 1u);
    EXPECT_TRUE(factorySteps().empty()) << "the builder runs only once the catalogue is ready";
    // The new sound starts at ID 10 to keep clear of IDs 1 and 2, which brings the catalogue to
    // the three it needs. The clock then stops at 2.9 s, before the next retry, and at 3.1 s,
    // after it.
    addSounds(1, 10);
    kit::RunLoop::main().runFor(0.4);
    EXPECT_EQ(stackSize(), 1u) << "the retry comes at 3.0 s";
    kit::RunLoop::main().runFor(0.2);
    EXPECT_EQ(stackSize(), 2u);
    EXPECT_FALSE(indicatorShown());
    EXPECT_FALSE(clip->isWaiting());
}

TEST_F(Navigator, NetworkLostWhileWaitingEndsTheRequest) {
    addSounds(1);
    clip->navigateToControllerWithHUD("collectionNewController");
    kit::Reachability::setInternetStatus(kit::NetworkStatus::NotReachable);
    // Long enough for the retry at 1.0 s, which is where the lost network is noticed.
    kit::RunLoop::main().runFor(1.1);
    EXPECT_FALSE(clip->isWaiting());
    EXPECT_FALSE(indicatorShown());
    // Six sounds would be enough to open the screen, so the unchanged stack shows that no retry is
    // left.
    addSounds(5, 10);
    kit::RunLoop::main().runFor(5);
    EXPECT_EQ(stackSize(), 1u);
}

TEST_F(Navigator, RequestThatWaitedThirtySecondsIsDropped) {
    addSounds(2);
    kit::LogCapture log;
    clip->navigateToControllerWithHUD("collectionNewController");
    // The clock is read at 29.5 and 30.5 s, on either side of the thirty-second cap.
    kit::RunLoop::main().runFor(29.5);
    EXPECT_TRUE(clip->isWaiting());
    EXPECT_TRUE(indicatorShown());
    kit::RunLoop::main().runFor(1.0);
    EXPECT_FALSE(clip->isWaiting());
    EXPECT_FALSE(indicatorShown()) << "the indicator no longer swallows touches";
    EXPECT_TRUE(log.contains("collectionNewController is not opened"));
    addSounds(1, 10);
    kit::RunLoop::main().runFor(5);
    EXPECT_EQ(stackSize(), 1u) << "a dropped request is not resumed";
}

TEST_F(Navigator, NewRequestReplacesTheWaitingOneAndRestartsTheCap) {
    addSounds(2);
    clip->navigateToControllerWithHUD("popularCollectionController");
    kit::RunLoop::main().runFor(20);
    clip->navigateToControllerWithHUD("savedCollectionController");
    // Forty seconds have now passed since the first request. Had the cap kept counting from there,
    // the wait would have ended at thirty.
    kit::RunLoop::main().runFor(20);
    EXPECT_TRUE(clip->isWaiting()) << "the second request has waited 20 s only";
    addSounds(1, 10);
    // One full second is enough for the next retry, whatever point of the one-second interval the
    // clock has reached.
    kit::RunLoop::main().runFor(1.0);
    ASSERT_EQ(stackSize(), 2u);
    EXPECT_TRUE(topIs(TNVControllersCreator::SavedClassName));
    // No sounds list was made, so the builder of the replaced request never ran.
    EXPECT_EQ(std::count(factorySteps().begin(), factorySteps().end(), "SoundsListViewController made"), 0);
}

TEST_F(Navigator, CancelledWaitIsNotResumed) {
    addSounds(2);
    clip->navigateToControllerWithHUD("collectionNewController");
    // Cancelling does more than stop the timer: it also takes the indicator away, without which
    // the screen below would stay blocked.
    clip->unschedulePresentingTimer();
    EXPECT_FALSE(indicatorShown());
    addSounds(1, 10);
    kit::RunLoop::main().runFor(3);
    EXPECT_EQ(stackSize(), 1u);
}

// A request made while the last catalogue read failed and none runs does not wait: the user is told at
// once, by the owner of the read's own way; a read that runs again (or no watch, or one whose owner is
// gone) waits as before.
TEST_F(Navigator, FailedReadThatNoReadFollowsIsToldAtOnce) {
    // Watching keeps the read's owner alive, None sets no watch, and Gone sets one and then lets
    // its owner be destroyed before the request.
    enum class Owner { Watching, None, Gone };
    struct Case {
        const char* what;
        Owner owner;
        bool failed, reading;
        bool waiting;
        int told;
    };
    const Case cases[] = {
        {"failed, no read runs", Owner::Watching, true, false, false, 1},
        {"failed, a read runs again", Owner::Watching, true, true, true, 0},
        {"not failed", Owner::Watching, false, false, true, 0},
        {"nobody watches the read", Owner::None, true, false, true, 0},
        {"the owner of the read is gone", Owner::Gone, true, false, true, 0},
    };
    // Answers from the current row and counts how often the user would have been told.
    struct Watch : TNVFailedReadWatch {
        const Case* c = nullptr;
        int told = 0;
        bool lastReadFailedAndIdle() const override { return c->failed && !c->reading; }
        void tellFailedRead() override { ++told; }
    };
    for (const Case& c : cases) {
        clip->unschedulePresentingTimer();
        // Each row adds the same ID 1 again, which keeps the catalogue short of the three sounds
        // it needs, so no row can succeed simply by being ready.
        addSounds(1);
        auto watch = std::make_shared<Watch>();
        watch->c = &c;
        clip->setFailedReadWatch(c.owner == Owner::None ? nullptr : watch);
        // In the Gone row no second pointer is taken, so the reset below releases the test's last
        // one and the navigator must notice that the watch has expired. In the other rows owner
        // keeps the object alive and its count readable.
        auto owner = c.owner == Owner::Gone ? nullptr : watch;
        watch.reset();
        kit::LogCapture log;
        clip->navigateToControllerWithHUD("collectionNewController");
        turnMainLoop();
        EXPECT_EQ(clip->isWaiting(), c.waiting) << c.what;
        EXPECT_EQ(indicatorShown(), c.waiting) << c.what;
        EXPECT_EQ(owner ? owner->told : 0, c.told) << c.what;
        EXPECT_EQ(log.contains("the catalogue read failed"), !c.waiting) << c.what;
        EXPECT_EQ(stackSize(), 1u) << c.what;
    }
    // The last row still has a request waiting, so the watch and the wait are both ended here.
    clip->setFailedReadWatch({});
    clip->unschedulePresentingTimer();
}

TEST_F(Navigator, ReadFailingWhileWaitingEndsTheWaitAtOnce) {
    addSounds(2);
    clip->navigateToControllerWithHUD("popularCollectionController");
    kit::RunLoop::main().runFor(2.5);
    ASSERT_TRUE(clip->isWaiting());
    // No loop turn follows this call, so the checks below require the wait and the indicator to
    // end inside it, not at the next retry.
    clip->catalogueReadDidFail();
    EXPECT_FALSE(clip->isWaiting());
    EXPECT_FALSE(indicatorShown()) << "the indicator no longer swallows touches";
    addSounds(1, 10);
    kit::RunLoop::main().runFor(3);
    EXPECT_EQ(stackSize(), 1u) << "a dropped request is not resumed";
    clip->catalogueReadDidFail();
    EXPECT_FALSE(indicatorShown()) << "a failure while idle changes nothing";
}

// The request names a builder that yields two screens, so the stack grows from the root alone to
// three. The themes list is made first and so lies below the theme maker.
TEST_F(Navigator, ListOfScreensIsAppendedInOneChange) {
    addSounds(3);
    clip->navigateToControllerWithHUD("soundThemeMakerViewControllers");
    turnMainLoop();
    EXPECT_EQ(stackSize(), 3u);
    EXPECT_EQ(factorySteps().front(), "themes made");
}

TEST_F(Navigator, UnavailableScreenIsLoggedAndNothingIsPushed) {
    testing::standInScreensShown() = false;
    addSounds(3);
    kit::LogCapture log;
    clip->navigateToControllerWithHUD("ringtonesCollectionController");
    turnMainLoop();
    EXPECT_EQ(stackSize(), 1u);
    EXPECT_TRUE(log.contains("RingtoneCollectionViewController is not available"));
    EXPECT_FALSE(indicatorShown());
}

// The builder's first step is checked without turning the loop, so a ready request must build its
// screen within the call. stackSize() reads the fixture's own stack, which the navigator no longer
// knows.
TEST_F(Navigator, WithoutNavigationControllerTheBuilderStillRuns) {
    clip->setNavigationController(nullptr);
    addSounds(3);
    clip->navigateToControllerWithHUD("collectionNewController");
    EXPECT_EQ(factorySteps().front(), "SoundsListViewController made");
    EXPECT_EQ(stackSize(), 1u);
}

}  // namespace
}  // namespace tunavo
