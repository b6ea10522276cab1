// The wall screen with its page units: page switching and its dissolve, the delegate's look (orientations,
// status bar, underlay), the unit frames, and the wall without configured pages.

#include <gtest/gtest.h>

#include <optional>

#include "app/Lumora/Screens/LMChild.h"
#include "app/Lumora/Screens/LMDefaultHeaderView.h"
#include "app/Lumora/Screens/LMLumoraViewController.h"
#include "app/Lumora/Screens/LMUnitViewController.h"
#include "app/Lumora/tests/WallTestSupport.h"
#include "app/Shell/ILMLumoraControllerDelegate.h"
#include "kit/foundation/loop/ManualClockScope.h"
#include "kit/foundation/loop/RunLoop.h"
#include "kit/ui/Application.h"
#include "kit/ui/NavigationController.h"
#include "kit/ui/Window.h"

namespace tunavo {

// A delegate whose answers each test sets; an unset answer is a hook it lacks.
class WallLookDelegate : public kit::Object, public ILMLumoraControllerDelegate {
    KIT_OBJECT(WallLookDelegate, kit::Object)
public:
    // Handed back as it stands, so nullopt and 0 are different answers: no hook at all against a
    // hook that answers with an empty mask.
    std::optional<unsigned> orientations;
    // Counts every question, so a test can tell an answer the wall has kept from one it asks for
    // again.
    int orientationQuestions = 0;
    std::optional<bool> hidden;
    std::optional<kit::ui::StatusBarStyle> style;
    std::shared_ptr<kit::ui::View> underlay;
    std::vector<std::string> notices;

    std::optional<unsigned> lmSupportedUIOrientations() override {
        ++orientationQuestions;
        return orientations;
    }
    std::optional<bool> lmStatusBarHidden() override { return hidden; }
    std::optional<kit::ui::StatusBarStyle> lmStatusBarStyle() override { return style; }
    std::optional<std::shared_ptr<kit::ui::View>> lmUnderlyingViewForOverlappingStatusBar() override {
        // Returning the null pointer itself would give an engaged optional that holds null, which
        // is a different answer from having no hook.
        if (!underlay) return std::nullopt;
        return underlay;
    }
    std::vector<Orientation> backgroundOrientations;
    std::optional<std::shared_ptr<kit::ui::Image>> lmCommonBackgroundImageForOrientation(
        Orientation o) override {
        // Only the question is recorded. The answer is nullopt, so the tests see which orientation
        // was asked for without supplying a picture.
        backgroundOrientations.push_back(o);
        return std::nullopt;
    }
    LMHandled lmControllerWillShow(kit::ui::ViewController&) override { return note("willShow"); }
    LMHandled lmControllerWillHide(kit::ui::ViewController&) override { return note("willHide"); }

protected:
    WallLookDelegate() = default;

private:
    // Notices are kept in order of arrival, so a test can compare the whole sequence and would
    // also see a notice sent twice.
    LMHandled note(const char* what) {
        notices.push_back(what);
        return std::monostate{};
    }
};
KIT_DEFINE_CLASS(WallLookDelegate, "WallLookDelegate")

namespace {

using walltest::WallFixture;

class WallScreen : public WallFixture {
protected:
    void SetUp() override {
        WallFixture::SetUp();
        // The application object is shared by all tests of the process, so it is reset before and
        // after each one. Otherwise a status bar set by one test could reach the next.
        kit::ui::Application::reset();
        delegate = WallLookDelegate::create();
    }
    void TearDown() override {
        kit::ui::Application::reset();
        WallFixture::TearDown();
    }
    // Returns a wall whose preloading has completed. The delegate is set first so that it can
    // answer questions asked while the wall is being built, and the frame of 320 by 568 is what
    // the unit frame test calculates with.
    std::shared_ptr<LMLumoraViewController> preloadedWall() {
        auto wall = LMLumoraViewController::create();
        wall->setDelegate(delegate);
        wall->view()->setFrame({0, 0, 320, 568});
        bool ready = false;
        wall->preloadWithCompletion([&] { ready = true; });
        // EXPECT and not ASSERT, because a fatal assertion can only be used in a function that
        // returns void.
        EXPECT_TRUE(pumpUntil([&] { return ready; }));
        return wall;
    }
    static void settle(double seconds) { kit::RunLoop::main().runFor(seconds); }

    // Made anew for each test and held here, so a test can change the answers while a wall is
    // using them.
    std::shared_ptr<WallLookDelegate> delegate;
};

TEST_F(WallScreen, ASwitchDuringTheDissolveIsIgnoredAndTheSameSwitchAfterItIsTaken) {
    auto wall = preloadedWall();
    ASSERT_EQ(wall->selectedPageIndex(), 1);  // the configuration's default page: "More"
    ASSERT_TRUE(wall->unitControllers());
    EXPECT_EQ(wall->selectedUnitController(), (*wall->unitControllers())[1]);

    // The manual clock begins after the preload, so the steps below measure only the dissolve.
    kit::ManualClockScope clock;
    wall->setSelectedPageIndex(0);
    EXPECT_TRUE(wall->isPageSwitching());
    EXPECT_EQ(wall->selectedPageIndex(), 1);  // changes only when the dissolve ends
    settle(LMChildFadeDuration / 2);
    wall->setSelectedPageIndex(1);  // ignored: a switch runs
    // One and a half durations have now passed since the switch to 0 began. Had the request for 1
    // been queued instead of dropped, the page would not rest at 0 here.
    settle(LMChildFadeDuration);
    EXPECT_EQ(wall->selectedPageIndex(), 0);
    EXPECT_FALSE(wall->isPageSwitching());

    wall->setSelectedPageIndex(1);
    settle(LMChildFadeDuration * 2);
    EXPECT_EQ(wall->selectedPageIndex(), 1);
    // One child is left once the dissolve is over. Two would mean that the outgoing unit had never
    // been removed.
    EXPECT_EQ(wall->childViewControllers().size(), 1u);
}

// With two pages, 2 and -1 are the nearest indexes outside the range on either side, and both
// leave the earlier 0 in place. The configured default is page 1, so ending on "Help" shows that
// the early index wins over the default.
TEST_F(WallScreen, AnIndexSetBeforeSetUpIsTheFirstPageShownAndOutOfRangeIndexesAreIgnored) {
    auto wall = LMLumoraViewController::create();
    wall->setSelectedPageIndex(0);
    wall->setSelectedPageIndex(2);
    wall->setSelectedPageIndex(-1);
    EXPECT_EQ(wall->selectedPageIndex(), 0);
    bool ready = false;
    wall->preloadWithCompletion([&] { ready = true; });
    ASSERT_TRUE(pumpUntil([&] { return ready; }));
    EXPECT_EQ(wall->selectedUnitController()->page(), "Help");
}

TEST_F(WallScreen, ThePageButtonOnTheLastPageWrapsToTheFirst) {
    auto wall = preloadedWall();
    kit::ManualClockScope clock;
    wall->pageSwitchButtonTouchUpInside();  // 1 -> 0
    // A second outlasts the dissolve. It has to, since a press during a running switch would be
    // ignored and the second half of the test would fail.
    settle(1);
    EXPECT_EQ(wall->selectedPageIndex(), 0);
    wall->pageSwitchButtonTouchUpInside();
    settle(1);
    EXPECT_EQ(wall->selectedPageIndex(), 1);
}

// A mask of 0 is not kept, so the first two calls both reach the delegate. Portrait is kept at the
// third question, and the later change to all orientations goes unnoticed: the count stays at 3.
TEST_F(WallScreen, OrientationsAreAskedUntilTheDelegateAnswersAMaskAndDefaultToAllFour) {
    auto wall = LMLumoraViewController::create();
    wall->setDelegate(delegate);
    delegate->orientations = 0;
    EXPECT_EQ(wall->supportedInterfaceOrientations(), 0u);
    EXPECT_EQ(wall->supportedInterfaceOrientations(), 0u);
    EXPECT_EQ(delegate->orientationQuestions, 2);
    delegate->orientations = kit::ui::OrientationMaskPortrait;
    EXPECT_EQ(wall->supportedInterfaceOrientations(), unsigned(kit::ui::OrientationMaskPortrait));
    delegate->orientations = kit::ui::OrientationMaskAll;
    EXPECT_EQ(wall->supportedInterfaceOrientations(), unsigned(kit::ui::OrientationMaskPortrait));
    EXPECT_EQ(delegate->orientationQuestions, 3);

    auto plain = LMLumoraViewController::create();
    // Without a delegate the answer is 2 + 4 + 8 + 16 = 30, one bit for each orientation.
    EXPECT_EQ(plain->supportedInterfaceOrientations(), 30u);
}

TEST_F(WallScreen, TheStatusBarFollowsTheDelegateWhileShownAndIsRestoredOnLeaving) {
    auto& app = kit::ui::Application::sharedApplication();
    struct Case {
        bool appHidden;
        std::optional<bool> wantHidden;
        std::optional<kit::ui::StatusBarStyle> wantStyle;
    };
    // An unset hidden answer counts as "not hidden". In the last row the application's hidden bar
    // therefore appears while the wall is shown and is hidden again when it leaves.
    const Case cases[] = {
        {false, true, kit::ui::StatusBarStyle::LightContent},
        {true, true, std::nullopt},  // the same state as the application's: left alone
        {true, std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        // Set before the wall is made, because this is the state that must be back after
        // viewWillDisappear.
        app.setStatusBarHidden(c.appHidden);
        app.setStatusBarStyle(kit::ui::StatusBarStyle::Default);
        delegate->hidden = c.wantHidden;
        delegate->style = c.wantStyle;
        // The rows share one delegate, so without this the second row would find four notices
        // instead of two.
        delegate->notices.clear();
        auto wall = preloadedWall();
        wall->viewWillAppear(false);
        EXPECT_EQ(app.isStatusBarHidden(), c.wantHidden.value_or(false));
        EXPECT_EQ(app.statusBarStyle(), c.wantStyle.value_or(kit::ui::StatusBarStyle::Default));
        EXPECT_EQ(wall->prefersStatusBarHidden(), c.wantHidden.value_or(false));
        wall->viewWillDisappear(false);
        EXPECT_EQ(app.isStatusBarHidden(), c.appHidden);
        EXPECT_EQ(app.statusBarStyle(), kit::ui::StatusBarStyle::Default);
        EXPECT_EQ(delegate->notices, (std::vector<std::string>{"willShow", "willHide"}));
    }
}

TEST_F(WallScreen, UnitsStartBelowTheUnderlayAndAreThatMuchShorter) {
    delegate->underlay = kit::ui::View::create();
    auto wall = preloadedWall();
    const double bar = delegate->underlay->frame().height();
    // The underlay is created without a frame, so a height above zero shows that the wall has
    // sized it.
    EXPECT_GT(bar, 0);
    EXPECT_EQ(delegate->underlay->superview(), wall->view().get());
    const auto frame = wall->selectedUnitController()->view()->frame();
    // The unit gives up exactly the height it is moved down by: a bar of 20 would give an origin
    // of 20 and a height of 548, still ending at 568.
    EXPECT_EQ(frame, (kit::ui::Rect{0, bar, 320, 568 - bar}));
}

TEST_F(WallScreen, ARotationAsksForTheBackgroundOfTheNewOrientation) {
    auto wall = preloadedWall();
    // Guards the call of back() below, which is undefined on an empty vector.
    ASSERT_FALSE(delegate->backgroundOrientations.empty());
    EXPECT_EQ(delegate->backgroundOrientations.back(), kit::ui::InterfaceOrientation::Portrait);
    kit::ui::Application::sharedApplication().setStatusBarOrientation(
        kit::ui::InterfaceOrientation::LandscapeLeft);
    // No run loop turn comes in between, so the question has to be asked within the orientation
    // change itself.
    EXPECT_EQ(delegate->backgroundOrientations.back(), kit::ui::InterfaceOrientation::LandscapeLeft);
}

TEST_F(WallScreen, WithoutConfiguredPagesTheDefaultHeaderShowsAloneAndItsDoneCloses) {
    auto config = walltest::defaultConfig();
    // The key stays but holds an empty array, and it must be in place before the wall is created.
    config["LMPages"] = kit::Value(kit::Array{});
    useConfig(config);
    auto root = kit::ui::ViewController::create();
    auto navigation = kit::ui::NavigationController::create(root);
    auto wall = preloadedWall();  // preloading completes
    // An engaged but empty list means that set-up has run and found no pages.
    ASSERT_TRUE(wall->unitControllers());
    EXPECT_TRUE(wall->unitControllers()->empty());
    auto header = wall->fallbackHeader();
    ASSERT_TRUE(header);
    EXPECT_EQ(header->superview(), wall->view().get());

    wall->pageSwitchButtonTouchUpInside();  // nothing to switch to
    EXPECT_EQ(wall->selectedPageIndex(), 0);

    kit::ManualClockScope clock;
    navigation->pushViewController(wall, false);
    ASSERT_EQ(navigation->topViewController(), wall.get());
    // Sending the button's event, and not calling a handler, also checks the connection from the
    // header to the wall that closes it.
    header->backButton()->sendActionsForControlEvents(kit::ui::ControlEventTouchUpInside);
    settle(1);
    EXPECT_EQ(navigation->topViewController(), root.get());
}

}  // namespace
}  // namespace tunavo
