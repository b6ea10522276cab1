#include "kit/ui/Application.h"

#include <algorithm>

#include "kit/base/Log.h"
#include "kit/base/Thread.h"
#include "kit/foundation/loop/NotificationCenter.h"
#include "kit/foundation/loop/RunLoop.h"
#include "kit/runtime/Class.h"
#include "kit/ui/Availability.h"
#include "kit/ui/KitClasses.h"
#include "kit/ui/Screen.h"
#include "kit/ui/ViewController.h"
#include "kit/ui/Window.h"

namespace kit::ui {

struct ApplicationMethods {
    static void registerMethods(const kit::runtime::Class& cls) {
        kit::runtime::addMethod<OpenURL>(cls, [](Application& app, const std::optional<std::string>& url) {
            if (!url) return false;
            app.m_openedURLs.push_back(*url);
            kit::logf("Application: opens %s outside the application", url->c_str());
            return true;
        });
    }
};

KIT_DEFINE_CLASS_WITH_METHODS(Application, "UIApplication", &ApplicationMethods::registerMethods)

namespace {
constexpr double StatusBarHeight = 20;
constexpr const char* UserNotificationSettingsSystem = "8.0";
std::shared_ptr<Application> g_application;
}  // namespace

Application& Application::sharedApplication() {
    KIT_ASSERT_MAIN_THREAD();
    if (!g_application) {
        g_application = std::make_shared<Application>();
        registerKitClasses();
    }
    return *g_application;
}

void Application::reset() {
    auto& app = sharedApplication();
    app.m_delegate.reset();
    app.m_keyWindow = nullptr;
    app.m_state = ApplicationState::Active;
    app.m_ignoring = 0;
    app.m_statusBarHidden = false;
    app.m_statusBarStyle = StatusBarStyle::Default;
    app.m_orientation = InterfaceOrientation::Portrait;
    app.m_networkActivity = false;
    app.m_openedURLs.clear();
    app.m_badge = 0;
    app.m_rotationAttempts = 0;
    app.m_fetchInterval = BackgroundFetchIntervalNever;
    app.m_localNotifications.clear();
    app.m_shortcutItems.clear();
    app.m_push = {};
    app.m_backgroundTasks.clear();
    if (app.m_expiryTimer) app.m_expiryTimer->invalidate();
    app.m_expiryTimer.reset();
}

std::vector<Window*> Application::windows() const {
    // Front first: a higher level, then among equal levels the one shown last.
    std::vector<Window*> sorted(m_windows.rbegin(), m_windows.rend());
    std::stable_sort(sorted.begin(), sorted.end(),
                     [](Window* a, Window* b) { return a->windowLevel() > b->windowLevel(); });
    return sorted;
}

void Application::addWindow(Window* window) { m_windows.push_back(window); }

void Application::removeWindow(Window* window) {
    std::erase(m_windows, window);
    if (m_keyWindow == window) m_keyWindow = nullptr;
}

void Application::makeKey(Window* window) {
    if (std::find(m_windows.begin(), m_windows.end(), window) == m_windows.end()) addWindow(window);
    // A window shown again comes to the front of its level.
    std::erase(m_windows, window);
    m_windows.push_back(window);
    Window* previous = m_keyWindow;
    m_keyWindow = window;
    if (previous == window) return;
    if (previous) previous->resignKeyWindow();
    window->becomeKeyWindow();
}

void Application::attemptRotationToDeviceOrientation() { ++m_rotationAttempts; }

Window* Application::frontWindow() const {
    for (Window* w : windows())
        if (!w->isHidden()) return w;
    return nullptr;
}

bool Application::launch(std::shared_ptr<ApplicationDelegate> delegate, const kit::Dictionary& options) {
    m_delegate = std::move(delegate);
    m_state = ApplicationState::Inactive;
    bool launched = m_delegate ? m_delegate->didFinishLaunchingWithOptions(*this, options) : true;
    kit::NotificationCenter::defaultCenter().post(ApplicationDidFinishLaunchingNotification, this);
    setApplicationState(ApplicationState::Active);
    return launched;
}

void Application::setApplicationState(ApplicationState state) {
    if (state == m_state) return;
    auto& center = kit::NotificationCenter::defaultCenter();
    auto keep = m_delegate;
    ApplicationState from = m_state;
    if (from == ApplicationState::Active) {
        m_state = ApplicationState::Inactive;
        if (keep) keep->applicationWillResignActive(*this);
        center.post(ApplicationWillResignActiveNotification, this);
    }
    if (state == ApplicationState::Background) {
        m_state = ApplicationState::Background;
        if (keep) keep->applicationDidEnterBackground(*this);
        center.post(ApplicationDidEnterBackgroundNotification, this);
        m_expiryTimer = kit::Timer::scheduled(BackgroundTimeLimit, false, [](kit::Timer&) {
            sharedApplication().expireBackgroundTasks();
        });
        return;
    }
    if (from == ApplicationState::Background) {
        if (m_expiryTimer) m_expiryTimer->invalidate();
        m_expiryTimer.reset();
        m_state = ApplicationState::Inactive;
        if (keep) keep->applicationWillEnterForeground(*this);
        center.post(ApplicationWillEnterForegroundNotification, this);
    }
    m_state = state;
    if (state == ApplicationState::Active) {
        if (keep) keep->applicationDidBecomeActive(*this);
        center.post(ApplicationDidBecomeActiveNotification, this);
    }
}

namespace {
void warnScreens(ViewController& controller) {
    controller.didReceiveMemoryWarning();
    for (auto& child : std::vector(controller.childViewControllers())) warnScreens(*child);
    if (auto presented = controller.presentedViewController()) warnScreens(*presented);
}
}  // namespace

void Application::simulateMemoryWarning() {
    kit::NotificationCenter::defaultCenter().post(ApplicationDidReceiveMemoryWarningNotification, this);
    for (Window* window : windows())
        if (auto root = window->rootViewController()) warnScreens(*root);
}

void Application::changeTraitCollection(const TraitCollection& traits) {
    for (Window* window : windows())
        if (auto root = window->rootViewController()) root->changeTraitCollection(traits);
}

void Application::setStatusBarOrientation(InterfaceOrientation orientation) {
    if (orientation == m_orientation) return;
    m_orientation = orientation;
    kit::NotificationCenter::defaultCenter().post(ApplicationDidChangeStatusBarOrientationNotification, this);
}

void Application::endIgnoringInteractionEvents() {
    if (m_ignoring == 0) {
        kit::log("Application: endIgnoringInteractionEvents without a begin");
        return;
    }
    --m_ignoring;
}

Rect Application::statusBarFrame() const {
    if (m_statusBarHidden) return {};
    return {0, 0, Screen::mainScreen().bounds().width(), StatusBarHeight};
}

bool Application::openURL(const std::optional<std::string>& url) { return kit::runtime::invoke<OpenURL>(*this, url); }

bool Application::offersUserNotificationSettings() const { return systemVersionAtLeast(UserNotificationSettingsSystem); }

void Application::registerUserNotificationSettings(unsigned types) {
    if (!offersUserNotificationSettings()) {
        kit::log("Application: user-notification settings are not offered on this system");
        return;
    }
    m_push.userNotificationSettingsTypes = types;
}

void Application::registerForRemoteNotifications() {
    if (!offersUserNotificationSettings()) {
        kit::log("Application: registerForRemoteNotifications is not offered on this system");
        return;
    }
    m_push.registeredForRemoteNotifications = true;
}

void Application::registerForRemoteNotificationTypes(unsigned types) { m_push.remoteNotificationTypes = types; }

BackgroundTaskIdentifier Application::beginBackgroundTaskWithExpirationHandler(std::function<void()> handler) {
    BackgroundTaskIdentifier identifier = ++m_lastBackgroundTask;
    m_backgroundTasks.emplace(identifier, std::move(handler));
    return identifier;
}

void Application::endBackgroundTask(BackgroundTaskIdentifier identifier) {
    if (m_backgroundTasks.erase(identifier) == 0)
        kit::logf("Application: endBackgroundTask of %llu, which is not running",
                  static_cast<unsigned long long>(identifier));
}

std::vector<BackgroundTaskIdentifier> Application::runningBackgroundTasks() const {
    std::vector<BackgroundTaskIdentifier> running;
    for (const auto& entry : m_backgroundTasks) running.push_back(entry.first);
    return running;
}

// The time in the background is over: each task still running hears its expiry handler, which should end
// it; the device ends what is left and says so.
void Application::expireBackgroundTasks() {
    m_expiryTimer.reset();
    if (m_state != ApplicationState::Background) return;
    for (auto identifier : runningBackgroundTasks()) {
        auto found = m_backgroundTasks.find(identifier);
        if (found == m_backgroundTasks.end()) continue;
        auto handler = found->second;
        if (handler) handler();
    }
    for (auto identifier : runningBackgroundTasks()) {
        kit::logf("Application: background task %llu was not ended before its time ran out",
                  static_cast<unsigned long long>(identifier));
        m_backgroundTasks.erase(identifier);
    }
}

}  // namespace kit::ui
