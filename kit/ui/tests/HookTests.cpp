// The hookable operations of the kit: the application's openURL: and the navigation controller's
// rotation answers, replaced for every instance.
#include <gtest/gtest.h>

#include "kit/base/Log.h"
#include "kit/ui/Application.h"
#include "kit/ui/NavigationController.h"
#include "kit/ui/Window.h"

namespace kit::ui {
namespace {

// Swaps operations for a whole class at run time, and sends device notices from the shared
// Application down to screens. kit::runtime::replace installs an implementation and returns the
// one it displaces, so a test can wrap the earlier one, hand calls on to it and put it back before
// it ends. The trait and memory tests place a navigation controller in a key, visible window
// first, then let the application announce a change and read what the screens recorded.
TEST(Hooks, OpenURLCanBeReplacedAndHandsOnToThePrevious) {
    auto& app = Application::sharedApplication();
    std::vector<std::string> seen;
    // Fetches the current implementation first, because the wrapper installed next has to hold a
    // copy of it.
    auto previous = kit::runtime::replace<OpenURL>(Application::staticClass(), nullptr);
    kit::runtime::replace<OpenURL>(Application::staticClass(),
                                   [&, previous](Application& self, const std::optional<std::string>& url) {
                                       seen.push_back(url.value_or("(none)"));
                                       // A refused address is not handed on, so it shows up in
                                       // seen but not in openedURLs.
                                       if (url && url->starts_with("ringtones:")) return false;
                                       return previous(self, url);
                                   });
    kit::LogCapture log;
    EXPECT_FALSE(app.openURL("ringtones://new"));
    EXPECT_TRUE(app.openURL("https://example.com"));
    EXPECT_FALSE(app.openURL(std::nullopt));
    // The wrapper refers to the local vector seen, so it must be gone from the class before this
    // test returns.
    kit::runtime::replace<OpenURL>(Application::staticClass(), previous);
    EXPECT_EQ(seen, (std::vector<std::string>{"ringtones://new", "https://example.com", "(none)"}));
    EXPECT_EQ(app.openedURLs(), std::vector<std::string>{"https://example.com"});
    EXPECT_TRUE(log.contains("opens https://example.com outside the application"));
    Application::reset();
}

class Portrait : public ViewController {
public:
    bool shouldAutorotate() const override { return false; }
    unsigned supportedInterfaceOrientations() const override { return OrientationMaskPortrait; }
};

TEST(Hooks, NavigationControllersAskTheirTopScreenUnlessReplaced) {
    auto nav = NavigationController::create(std::make_shared<Portrait>());
    EXPECT_FALSE(nav->shouldAutorotate());
    EXPECT_EQ(nav->supportedInterfaceOrientations(), unsigned{OrientationMaskPortrait});
    // The replacement ignores the controller it is given, so the answer becomes the full mask
    // although the top screen still says portrait.
    auto previous = kit::runtime::replace<SupportedInterfaceOrientations>(
        NavigationController::staticClass(),
        [](NavigationController&) { return unsigned{OrientationMaskAll}; });
    EXPECT_EQ(nav->supportedInterfaceOrientations(), unsigned{OrientationMaskAll});
    kit::runtime::replace<SupportedInterfaceOrientations>(NavigationController::staticClass(), previous);
    EXPECT_EQ(nav->supportedInterfaceOrientations(), unsigned{OrientationMaskPortrait});
}

class TraitListener : public ViewController {
public:
    std::vector<SizeClass> heard;
    void willTransitionToTraitCollection(const TraitCollection& traits) override {
        heard.push_back(traits.verticalSizeClass);
        ViewController::willTransitionToTraitCollection(traits);
    }
};

TEST(Traits, ADeviceTraitChangeReachesScreensOnTheStack) {
    auto top = std::make_shared<TraitListener>();
    auto nav = NavigationController::create(top);
    auto window = Window::create(Rect{0, 0, 320, 480});
    window->setRootViewController(nav);
    window->makeKeyAndVisible();
    Application::sharedApplication().changeTraitCollection({SizeClass::Compact, SizeClass::Compact});
    // Comparing the whole list also proves that the screen hears of the change once, not twice.
    EXPECT_EQ(top->heard, std::vector<SizeClass>{SizeClass::Compact});
    EXPECT_EQ(top->traitCollection().verticalSizeClass, SizeClass::Compact);
}

class Warned : public ViewController {
public:
    int warnings = 0;
    void didReceiveMemoryWarning() override { ++warnings; }
};

TEST(Traits, AMemoryWarningReachesScreensOnTheStackAndPresented) {
    auto top = std::make_shared<Warned>();
    auto nav = NavigationController::create(top);
    auto window = Window::create(Rect{0, 0, 320, 480});
    window->setRootViewController(nav);
    window->makeKeyAndVisible();
    auto modal = std::make_shared<Warned>();
    // The modal screen is not on the navigation stack; the warning has to reach it through the
    // screen that presents it.
    top->presentViewController(modal, false);
    Application::sharedApplication().simulateMemoryWarning();
    EXPECT_EQ(top->warnings, 1);
    EXPECT_EQ(modal->warnings, 1);
}

}  // namespace
}  // namespace kit::ui
