/*
 * Runs the home screen: registers its button actions in the class table and opens the screens
 * behind them. An action's body either hands a creation selector to the navigator clip, pushes a
 * screen directly, or starts the wall, which is pushed only once it has preloaded. While the wall
 * preloads, touches are off for the whole application, and m_ignoringForWall together with the
 * m_wallPreload count decides whether the completion or the timeout turns them back on.
 */
#include "app/Shell/TNVViewController.h"

#include <algorithm>

#include "app/Shell/TNVBrowserScreen.h"
#include "app/Shell/TNVClassLookup.h"
#include "app/Shell/TNVControllersCreator.h"
#include "app/Shell/TNVNavigatorCirclip.h"
#include "app/Shell/TNVWallScreen.h"
#include "kit/base/Log.h"
#include "kit/foundation/loop/RunLoop.h"
#include "kit/media/AudioSession.h"
#include "kit/ui/Application.h"
#include "kit/ui/Button.h"
#include "kit/ui/InterfaceLoader.h"
#include "kit/ui/NavigationController.h"
#include "kit/ui/Screen.h"

namespace tunavo {

namespace {

using kit::ui::InterfaceLoader;

constexpr const char* AudioSessionInitErrorLine = "Audio session init error %s";
constexpr const char* WallMissingLine = "TNVViewController: %s is not available; \"More\" opens nothing";
constexpr const char* WallTimedOutLine =
    "TNVViewController: the wall did not preload within %.0f s; touches are back on";
// Names the delayed timeout so that wallPreloaded can cancel that one alone.
constexpr const char* WallTimeoutSelector = "wallPreloadTimedOut";
constexpr double LargePhoneHeight = 667;
constexpr double LargestPhoneHeight = 736;

// Unchecked cast: pass only objects known to be the home screen, as the actions of its own class
// and the weak pointers taken from it are.
TNVViewController& home(kit::Object& self) {
    return static_cast<TNVViewController&>(self);
}

// The body is a plain function pointer, so the lambdas given here must capture nothing; they reach
// the screen through their argument. The sender is dropped.
template <class Op>
void addHomeAction(const kit::runtime::Class& cls, void (*body)(TNVViewController&)) {
    kit::ui::addAction(cls, Op::selector, [body](kit::Object& self, kit::Object*) { body(home(self)); });
}

void registerHomeScreen(const kit::runtime::Class& cls) {
    using Self = TNVViewController;
    InterfaceLoader::outlet<Self, kit::ui::Button>(
        cls, "moreButton", [](Self& s, const std::shared_ptr<kit::ui::Button>& b) { s.setMoreButton(b); });
    InterfaceLoader::outlet<Self, kit::ui::ImageView>(
        cls, "tnvLogo", [](Self& s, const std::shared_ptr<kit::ui::ImageView>& v) { s.setTnvLogo(v); });
    addHomeAction<NavigateToRingtoneCollection>(
        cls, [](Self& s) { s.openWithNavigator("ringtonesCollectionController"); });
    addHomeAction<NavigateToRingtoneMaker>(cls, [](Self& s) { s.openRingtoneMaker(); });
    addHomeAction<NavigateToSoundThemeMaker>(
        cls, [](Self& s) { s.openWithNavigator("soundThemeMakerViewControllers"); });
    addHomeAction<NavigateToNewCollection>(cls,
                                           [](Self& s) { s.openWithNavigator("collectionNewController"); });
    addHomeAction<NavigateToPopularCollection>(
        cls, [](Self& s) { s.openWithNavigator("popularCollectionController"); });
    addHomeAction<NavigateToFavoriteCollection>(
        cls, [](Self& s) { s.pushScreen(TNVControllersCreator::favoritesCollectionController()); });
    addHomeAction<NavigateToSavedCollection>(
        cls, [](Self& s) { s.pushScreen(TNVControllersCreator::savedCollectionController()); });
    addHomeAction<NavigateToMorePage>(cls, [](Self& s) { s.openWall(); });
    addHomeAction<ChangeSelectedPageForLumora>(cls, [](Self& s) {
        // Page 0 becomes 1 and any other page becomes 0. Before a wall has been made the cast
        // gives null and nothing happens.
        if (auto wall = std::dynamic_pointer_cast<TNVWallScreen>(s.lumoraVC()))
            wall->setSelectedPageIndex(wall->selectedPageIndex() == 0 ? 1 : 0);
    });
    registerHomeScreenStatistics(cls);
}

std::shared_ptr<kit::ui::NavigationController> sharedNavigation(kit::ui::NavigationController* navigation) {
    if (!navigation) return nullptr;
    return std::static_pointer_cast<kit::ui::NavigationController>(navigation->shared_from_this());
}

}  // namespace

KIT_DEFINE_CLASS_WITH_METHODS(TNVViewController, "TNVViewController", registerHomeScreen)

TNVViewController::~TNVViewController() {
    // The delayed timeout was scheduled with this screen as its target, so it is withdrawn here.
    // Ignoring touches is application-wide and would outlive the screen if it went away during a
    // preload.
    kit::RunLoop::main().cancelPerforms(this);
    if (m_ignoringForWall) kit::ui::Application::sharedApplication().endIgnoringInteractionEvents();
}

void TNVViewController::viewDidLoad() {
    TNVBaseViewController::viewDidLoad();
    auto bounds = kit::ui::Screen::mainScreen().bounds();
    // The longer side makes the test independent of orientation: bounds of 736 by 414 and of 414
    // by 736 both give 736 and a left inset of 70, while 667 gives 50. Other sizes keep the insets
    // they have.
    double longerSide = std::max(bounds.size.width, bounds.size.height);
    if (longerSide == LargePhoneHeight || longerSide == LargestPhoneHeight) {
        double left = longerSide == LargestPhoneHeight ? LargestPhoneLeftInset : LargePhoneLeftInset;
        for (auto& view : buttonsToTransform()) {
            // Views in the list that are not buttons are skipped.
            if (auto button = kit::objectCast<kit::ui::Button>(view))
                button->setContentEdgeInsets({0, left, 0, 0});
        }
    }
    setupAudioSession();
}

void TNVViewController::setupAudioSession() {
    auto result = kit::AudioSession::sharedInstance()->setCategory(kit::AVAudioSessionCategoryPlayback);
    // A failure is only logged; the screen goes on loading.
    if (!result) kit::logf(AudioSessionInitErrorLine, result.error().toString().c_str());
}

// This and the methods below go through the class table instead of calling the body, so hooks on
// the action also run when a deep link or shortcut calls it.
void TNVViewController::navigateToRingtoneCollection() {
    kit::runtime::invoke<NavigateToRingtoneCollection>(*this, nullptr);
}
void TNVViewController::navigateToRingtoneMaker() {
    kit::runtime::invoke<NavigateToRingtoneMaker>(*this, nullptr);
}
void TNVViewController::navigateToSoundThemeMaker() {
    kit::runtime::invoke<NavigateToSoundThemeMaker>(*this, nullptr);
}
void TNVViewController::navigateToNewCollection() {
    kit::runtime::invoke<NavigateToNewCollection>(*this, nullptr);
}
void TNVViewController::navigateToPopularCollection() {
    kit::runtime::invoke<NavigateToPopularCollection>(*this, nullptr);
}
void TNVViewController::navigateToFavoriteCollection() {
    kit::runtime::invoke<NavigateToFavoriteCollection>(*this, nullptr);
}
void TNVViewController::navigateToSavedCollection() {
    kit::runtime::invoke<NavigateToSavedCollection>(*this, nullptr);
}
void TNVViewController::navigateToMorePage() {
    kit::runtime::invoke<NavigateToMorePage>(*this, nullptr);
}
void TNVViewController::changeSelectedPageForLumora() {
    kit::runtime::invoke<ChangeSelectedPageForLumora>(*this, nullptr);
}

void TNVViewController::openWithNavigator(const std::string& creationSelector) {
    auto clip = TNVNavigatorCirclip::currentClip();
    // The clip must have the navigation controller before it is asked to navigate. It is given
    // null when this screen is in no navigation stack.
    clip->setNavigationController(sharedNavigation(navigationController()));
    clip->navigateToControllerWithHUD(creationSelector);
}

void TNVViewController::openRingtoneMaker() {
    if (auto screen = makeScreenOfClassNamed(SourceScreenClassName)) pushScreen(screen);
}

// Without a screen or a navigation controller this does nothing, so callers may pass the result of
// a factory unchecked.
void TNVViewController::pushScreen(const std::shared_ptr<kit::ui::ViewController>& screen) {
    auto navigation = navigationController();
    if (screen && navigation) navigation->pushViewController(screen, true);
}

void TNVViewController::openWall() {
    if (m_ignoringForWall) return;  // a wall is already preloading; touches are off
    auto wall = makeInstanceConformingTo<TNVWallScreen>(WallClassName);
    if (!wall) {
        kit::logf(WallMissingLine, WallClassName);
        return;
    }
    // From here each begin needs exactly one end. The flag records the debt, and whoever clears
    // it, completion, timeout or destructor, makes the matching call.
    kit::ui::Application::sharedApplication().beginIgnoringInteractionEvents();
    m_ignoringForWall = true;
    m_lumoraVC = screenOf(wall);
    wall->setDelegate(weak_from_this());
    // Numbers this preload. The first wall gets 1; if it times out the count moves to 2, so its
    // late completion, still carrying 1, is ignored, and the next wall gets 3.
    const unsigned preload = ++m_wallPreload;
    std::weak_ptr<kit::Object> weak = weak_from_this();
    // The callbacks hold the screen weakly, so a pending preload does not keep it alive.
    kit::RunLoop::main().performAfterDelay(WallPreloadLimit, this, WallTimeoutSelector, [weak, preload] {
        if (auto self = weak.lock()) home(*self).wallPreloadTimedOut(preload);
    });
    // Started last: the flag, the number, m_lumoraVC and the timeout are all in place, so even a
    // completion that came at once would be handled properly.
    wall->preloadWithCompletion([weak, preload] {
        if (auto self = weak.lock()) home(*self).wallPreloaded(preload);
    });
}

void TNVViewController::wallPreloaded(unsigned preload) {
    if (preload != m_wallPreload || !m_ignoringForWall) return;  // timed out, or replaced
    kit::RunLoop::main().cancelPerforms(this, WallTimeoutSelector);
    // Pushed while touches are still off, so no home button can be tapped between the preload's
    // end and the push.
    pushScreen(m_lumoraVC);
    m_ignoringForWall = false;
    kit::ui::Application::sharedApplication().endIgnoringInteractionEvents();
}

void TNVViewController::wallPreloadTimedOut(unsigned preload) {
    // The flag is already down if the wall was pushed, and then there is nothing to undo.
    if (preload != m_wallPreload || !m_ignoringForWall) return;
    kit::logf(WallTimedOutLine, WallPreloadLimit);
    ++m_wallPreload;  // the late completion no longer matches
    m_ignoringForWall = false;
    kit::ui::Application::sharedApplication().endIgnoringInteractionEvents();
}

void TNVViewController::navigateToRingtoneCollectionWithTitle(const std::optional<std::string>& title) {
    navigateToRingtoneCollection();
    std::weak_ptr<kit::Object> weak = weak_from_this();
    // The browser is opened by the action above, and the title is applied 0.1 s later to whatever
    // is then on top. This perform has no target, so the destructor's cancel is not what guards
    // it; the weak pointer is.
    kit::RunLoop::main().performAfterDelay(OpenCollectionDelay, nullptr, {}, [weak, title] {
        if (auto self = weak.lock()) home(*self).openCollectionInBrowser(title);
    });
}

void TNVViewController::openCollectionInBrowser(const std::optional<std::string>& title) {
    auto navigation = navigationController();
    // The stack must not be empty, because back() is taken next.
    if (!navigation || navigation->viewControllers().empty()) return;
    auto top = navigation->viewControllers().back();
    const auto* browserClass = kit::runtime::classNamed(TNVControllersCreator::BrowserClassName);
    // If the top screen is not the browser by now, the title is dropped and the user stays where
    // the navigation left them.
    if (!browserClass || !top->isKindOfClass(*browserClass)) return;
    auto browser = std::dynamic_pointer_cast<TNVBrowserScreen>(top);
    if (!browser) return;
    // Goes back to the category folder first, so the title is opened from there and not from a
    // list the browser was showing before.
    browser->resetCurrentFolderWith(browser->categoryFolder());
    browser->openCollectionWithTitle(title);
}

}  // namespace tunavo
