// The home screen on its own interface file: the larger phones' button insets, a "More" whose wall never
// finishes preloading (touches come back after 10 s and the late completion is ignored), a missing wall,
// a collection opened by title a tenth of a second after the browser, and the statistics hooks (one event
// per tap once installed, none before).
#include <algorithm>

#include "app/Shell/TNVViewController.h"
#include "app/Shell/TNVWallScreen.h"
#include "app/Shell/tests/NavigationFixture.h"
#include "app/Statistics/StatisticsSwap.h"
#include "kit/foundation/system/Device.h"
#include "kit/ui/Button.h"

namespace tunavo {
namespace {

using testing::NavigationTest;

// The wall's screen, standing in under its class name; available only while a test registers it. Its
// preload completes only when the test says so.
std::function<void()>* g_pendingPreload = nullptr;

// The wall's interface is mostly inert here: of its methods only the preload does anything, since
// the tests look at what the home screen does around that call.
class StandInWall : public kit::ui::ViewController, public TNVWallScreen {
    KIT_OBJECT(StandInWall, kit::ui::ViewController)
public:
    void setDelegate(std::weak_ptr<kit::Object>) override {}
    // Stores the completion through the pointer into the running test's own pendingPreload and
    // never calls it, so the preload hangs until the test invokes it. A second preload would
    // overwrite the first completion. With no test registered the completion is dropped.
    void preloadWithCompletion(std::function<void()> done) override {
        if (g_pendingPreload) *g_pendingPreload = std::move(done);
    }
    int selectedPageIndex() const override { return 0; }
    void setSelectedPageIndex(int) override {}
    void closeBack() override {}
};
KIT_DEFINE_CLASS(StandInWall, TNVViewController::WallClassName)
[[maybe_unused]] const bool g_wallHidden = [] {
    // The condition is set once at start-up but reads the pointer when it is asked, so one
    // registration serves both the tests with a wall and those without.
    StandInWall::staticClass().setAvailability([] { return g_pendingPreload != nullptr; });
    return true;
}();

class HomeScreen : public NavigationTest {
protected:
    // Runs before the member pendingPreload is destroyed, so the global pointer is cleared while
    // its target still exists. The swapped methods and the device settings outlive a test object,
    // and left in place they would reach the next test.
    ~HomeScreen() override {
        g_pendingPreload = nullptr;
        statistics_detail::undoSwapsForTesting();
        kit::Device::current().reset();
    }
    // Replaces the whole stack, so the home screen is its only entry and a later size of 2 means
    // exactly one push. The result of view() is unused; it is asked for so that the interface
    // exists before a test inspects it.
    std::shared_ptr<TNVViewController> showHome() {
        auto screen = TNVViewController::create();
        navigation->setViewControllers({screen}, false);
        screen->view();
        return screen;
    }
    // A wall whose preload completes only when the test says so.
    std::function<void()> pendingPreload;
    void registerWall() { g_pendingPreload = &pendingPreload; }
    static bool ignoringTouches() {
        return kit::ui::Application::sharedApplication().isIgnoringInteractionEvents();
    }
};

TEST_F(HomeScreen, LargerPhonesMoveTheMarkedButtonsContent) {
    struct Case {
        kit::InterfaceIdiom idiom;
        double height;
        double left;
    };
    // Every phone row has the same width of 320, so only the height can choose the inset. The
    // tablet row is the tallest and still expects 0, which shows that the idiom counts as well as
    // the height.
    const Case cases[] = {
        {kit::InterfaceIdiom::Phone, 568, 0},
        {kit::InterfaceIdiom::Phone, 667, 50},
        {kit::InterfaceIdiom::Phone, 736, 70},
        {kit::InterfaceIdiom::Pad, 1024, 0},
    };
    for (const Case& c : cases) {
        // The device has to be described before showHome(), because each row makes a new screen
        // that adapts to the device it finds.
        kit::Device::current().setIdiom(c.idiom);
        kit::Device::current().setScreenSize({c.idiom == kit::InterfaceIdiom::Pad ? 768.0 : 320.0, c.height});
        auto homeScreen = showHome();
        ASSERT_EQ(homeScreen->buttonsToTransform().size(), 3u);
        for (auto& view : homeScreen->buttonsToTransform()) {
            auto insets = std::static_pointer_cast<kit::ui::Button>(view)->contentEdgeInsets();
            EXPECT_EQ(insets.left, c.left) << c.height;
            EXPECT_EQ(insets.top, 0);
        }
    }
}

TEST_F(HomeScreen, HungWallPreloadGivesTouchesBackAfterTenSeconds) {
    registerWall();
    auto homeScreen = showHome();
    homeScreen->navigateToMorePage();
    EXPECT_TRUE(ignoringTouches());
    auto firstWall = homeScreen->lumoraVC();
    homeScreen->navigateToMorePage();  // a second tap while touches are off makes no second wall
    EXPECT_EQ(homeScreen->lumoraVC(), firstWall);

    kit::LogCapture log;
    // 9.9 s and then 0.2 s more put the checks at 9.9 and 10.1 s, on either side of the ten-second
    // limit.
    kit::RunLoop::main().runFor(9.9);
    EXPECT_TRUE(ignoringTouches());
    kit::RunLoop::main().runFor(0.2);
    EXPECT_FALSE(ignoringTouches());
    EXPECT_TRUE(log.contains("did not preload"));

    // Calling an empty std::function throws, so the test stops here if the wall never received a
    // completion.
    ASSERT_TRUE(pendingPreload);
    pendingPreload();  // the late completion
    // Only the home screen is on the stack: the timeout pushed nothing, and neither did the
    // completion that came after it.
    EXPECT_EQ(navigation->viewControllers().size(), 1u);
    EXPECT_FALSE(ignoringTouches());
}

TEST_F(HomeScreen, FinishedWallPreloadPushesTheWallOnce) {
    registerWall();
    auto homeScreen = showHome();
    homeScreen->navigateToMorePage();
    ASSERT_TRUE(pendingPreload);
    pendingPreload();
    EXPECT_FALSE(ignoringTouches());
    ASSERT_EQ(navigation->viewControllers().size(), 2u);
    EXPECT_EQ(navigation->viewControllers().back(), homeScreen->lumoraVC());
    // Eleven seconds pass the ten-second limit, so a timeout still pending after the successful
    // preload would show itself here.
    kit::RunLoop::main().runFor(11);
    EXPECT_FALSE(ignoringTouches()) << "the timeout ends no ignoring it did not begin";
}

TEST_F(HomeScreen, WithoutWallMoreOnlyLogs) {
    // registerWall() is not called, so the pointer stays null and the wall's class counts as
    // unavailable.
    auto homeScreen = showHome();
    kit::LogCapture log;
    homeScreen->navigateToMorePage();
    EXPECT_FALSE(ignoringTouches());
    EXPECT_TRUE(log.contains("LMLumoraViewController is not available"));
    EXPECT_EQ(navigation->viewControllers().size(), 1u);
}

TEST_F(HomeScreen, ACollectionByTitleOpensATenthOfASecondAfterTheBrowser) {
    addSounds(3);
    auto homeScreen = showHome();
    homeScreen->navigateToRingtoneCollectionWithTitle("Party Songs");
    const auto opened = [] {
        const auto& steps = testing::factorySteps();
        return std::count(steps.begin(), steps.end(), "browser open Party Songs");
    };
    // The checks fall at 0.09 and 0.11 s, on either side of the tenth of a second.
    kit::RunLoop::main().runFor(0.09);
    ASSERT_EQ(navigation->viewControllers().size(), 2u) << "the browser is pushed at once";
    EXPECT_EQ(opened(), 0);
    kit::RunLoop::main().runFor(0.02);
    EXPECT_EQ(opened(), 1);
    EXPECT_EQ(testing::factorySteps().back(), "browser open Party Songs");
    // The step just before the opening shows that the browser already had its current folder when
    // it was asked for the title.
    EXPECT_EQ(testing::factorySteps()[testing::factorySteps().size() - 2], "browser current Category");
}

TEST_F(HomeScreen, HookedActionsLogOnceAfterInstallation) {
    addSounds(3);
    auto homeScreen = showHome();
    homeScreen->navigateToSavedCollection();
    EXPECT_TRUE(loggedEvents().empty()) << "nothing is logged before the hooks are installed";
    kit::runtime::invokeClass<PrepareToGatherStatistics>(TNVViewController::staticClass());
    // Takes the saved collection off again, so that the size of 2 below counts the favourites
    // screen alone.
    navigation->popToRootViewControllerAnimated(false);

    homeScreen->navigateToFavoriteCollection();
    EXPECT_EQ(loggedEvents(), std::vector<std::string>{"_Transition to Favorites View_"});
    EXPECT_EQ(navigation->viewControllers().size(), 2u);

    // Empties the journal, since loggedEvents() returns everything logged since the last reset and
    // the next comparison expects a single event.
    kit::services::Journal::shared().reset();
    homeScreen->navigateToPopularCollection();
    EXPECT_EQ(loggedEvents(), std::vector<std::string>{"_Transition to Popular Collection View_"});
}

}  // namespace
}  // namespace tunavo
