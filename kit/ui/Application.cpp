/*
 * Keeps the process-wide application object and plays the system's part towards its delegate.
 * launch stores the delegate and makes the state active; setApplicationState carries later
 * changes, pairing delegate calls with notifications and starting the background timer that ends
 * in expireBackgroundTasks. Windows are held as plain pointers in order of showing, and windows()
 * derives the front-to-back order from that list for input, memory warnings and trait changes.
 * Background tasks and installed schemes sit behind a mutex, while the remaining state has no lock
 * and belongs to the main thread. The last part turns launch-option structs into dictionaries and
 * back.
 */
#include "kit/ui/Application.h"

#include <algorithm>
#include <cctype>
#include <mutex>

#include "kit/base/Log.h"
#include "kit/base/Thread.h"
#include "kit/foundation/loop/NotificationCenter.h"
#include "kit/foundation/loop/RunLoop.h"
#include "kit/runtime/Class.h"
#include "kit/ui/Availability.h"
#include "kit/ui/Screen.h"
#include "kit/ui/TouchSequence.h"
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
std::once_flag g_applicationCreated;

std::string lowercasedScheme(std::string scheme) {
    for (char& c : scheme) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return scheme;
}
}  // namespace

Application& Application::sharedApplication() {
    KIT_ASSERT_MAIN_THREAD();
    return sharedApplicationFromAnyThread();
}

Application& Application::sharedApplicationFromAnyThread() {
    std::call_once(g_applicationCreated, [] { g_application = Application::create(); });
    return *g_application;
}

void Application::reset() {
    auto& app = sharedApplication();
    app.m_delegate.reset();
    app.m_keyWindow = nullptr;
    app.m_state = ApplicationState::Active;
    app.m_ignoring = 0;
    ++app.m_resets;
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
    {
        std::lock_guard lock(app.m_threadSharedMutex);
        // m_lastBackgroundTask keeps counting across a reset, so an identifier left from before
        // cannot end a task begun afterwards.
        app.m_backgroundTasks.clear();
        app.m_installedSchemes.clear();
    }
    // Stopped so that a countdown from before the reset cannot cut a later stay in the background
    // short.
    if (app.m_expiryTimer) app.m_expiryTimer->invalidate();
    app.m_expiryTimer.reset();
}

std::vector<Window*> Application::windows() const {
    // Front first: a higher level, then among equal levels the one shown last.
    std::vector<Window*> sorted(m_windows.rbegin(), m_windows.rend());
    // The sort must be stable to keep the reversed order within a level. With A shown at level 0,
    // then B at 1, then C at 0, the reversed list is C, B, A and the result B, C, A.
    std::stable_sort(sorted.begin(), sorted.end(),
                     [](Window* a, Window* b) { return a->windowLevel() > b->windowLevel(); });
    return sorted;
}

void Application::addWindow(Window* window) {
    m_windows.push_back(window);
}

// The key window is cleared too because both places hold unowned pointers, which would dangle once
// the window is gone. No other window becomes key in its place.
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
    // Set before the callbacks, so keyWindow() already gives the new window while the old one
    // resigns. A window that is already key has only been moved in the order and gets no callback.
    m_keyWindow = window;
    if (previous == window) return;
    if (previous) previous->resignKeyWindow();
    window->becomeKeyWindow();
}

void Application::attemptRotationToDeviceOrientation() {
    ++m_rotationAttempts;
}

Window* Application::frontWindow() const {
    for (Window* w : windows())
        if (!w->isHidden()) return w;
    return nullptr;
}

// The state is put to inactive first because setApplicationState returns early on an equal state
// and the object starts out active; without this the did-become-active step would be skipped. The
// delegate's answer is returned but does not stop the launch, and having no delegate counts as
// true.
bool Application::launch(std::shared_ptr<ApplicationDelegate> delegate, const kit::Dictionary& options) {
    m_delegate = std::move(delegate);
    m_state = ApplicationState::Inactive;
    bool launched = m_delegate ? m_delegate->didFinishLaunchingWithOptions(*this, options) : true;
    kit::NotificationCenter::defaultCenter().post(ApplicationDidFinishLaunchingNotification, this);
    setApplicationState(ApplicationState::Active);
    return launched;
}

// Leaving active, leaving the background and entering the target are separate steps, so a jump
// passes through inactive. Active to background gives will-resign-active, then
// did-enter-background; background to active gives will-enter-foreground, then did-become-active;
// inactive to background has no resign step. Each step sets m_state before the delegate and the
// observers hear of it, so they read the new value.
void Application::setApplicationState(ApplicationState state) {
    if (state == m_state) return;
    auto& center = kit::NotificationCenter::defaultCenter();
    // Holds the delegate through the whole change, since a callback may reset or replace
    // m_delegate.
    auto keep = m_delegate;
    ApplicationState from = m_state;
    if (from == ApplicationState::Active) {
        m_state = ApplicationState::Inactive;
        // A finger still down when the application stops being active is taken away.
        TouchSequence::cancelAll();
        if (keep) keep->applicationWillResignActive(*this);
        center.post(ApplicationWillResignActiveNotification, this);
    }
    if (state == ApplicationState::Background) {
        m_state = ApplicationState::Background;
        TouchSequence::cancelAll();
        if (keep) keep->applicationDidEnterBackground(*this);
        center.post(ApplicationDidEnterBackgroundNotification, this);
        m_expiryTimer = kit::Timer::scheduled(
            BackgroundTimeLimit, false, [](kit::Timer&) { sharedApplication().expireBackgroundTasks(); });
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
// Goes depth first: the controller, its children, then what it presents. The child list is copied
// because a controller may change it while handling the warning.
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

// The count stops at zero; if an unmatched end took it to -1, the next begin would only bring it
// back to 0 and events would not be ignored.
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

bool Application::openURL(const std::optional<std::string>& url) {
    // Dispatched by the runtime so that a replacement installed for OpenURL runs; the body
    // registered in ApplicationMethods is the kit's own answer.
    return kit::runtime::invoke<OpenURL>(*this, url);
}

bool Application::offersUserNotificationSettings() const {
    return systemVersionAtLeast(UserNotificationSettingsSystem);
}

void Application::registerUserNotificationSettings(unsigned types) {
    if (!offersUserNotificationSettings()) {
        kit::log("Application: user-notification settings are not offered on this system");
        return;
    }
    // The optional separates "never asked" from "asked with 0", which is stored too. On systems
    // below 8.0 it stays unset.
    m_push.userNotificationSettingsTypes = types;
}

void Application::registerForRemoteNotifications() {
    if (!offersUserNotificationSettings()) {
        kit::log("Application: registerForRemoteNotifications is not offered on this system");
        return;
    }
    m_push.registeredForRemoteNotifications = true;
}

void Application::registerForRemoteNotificationTypes(unsigned types) {
    m_push.remoteNotificationTypes = types;
}

BackgroundTaskIdentifier Application::beginBackgroundTaskWithExpirationHandler(
    std::function<void()> handler) {
    std::lock_guard lock(m_threadSharedMutex);
    // Counts up before use, so the first identifier is 1 and 0 stays free for
    // BackgroundTaskInvalid.
    BackgroundTaskIdentifier identifier = ++m_lastBackgroundTask;
    m_backgroundTasks.emplace(identifier, std::move(handler));
    return identifier;
}

void Application::endBackgroundTask(BackgroundTaskIdentifier identifier) {
    std::function<void()> ended;  // let go outside the lock: what the handler holds may end tasks too
    {
        std::lock_guard lock(m_threadSharedMutex);
        auto found = m_backgroundTasks.find(identifier);
        if (found != m_backgroundTasks.end()) {
            // On the return below the lock is released first and ended is destroyed after it,
            // since locals go in reverse order.
            ended = std::move(found->second);
            m_backgroundTasks.erase(found);
            return;
        }
    }
    kit::logf("Application: endBackgroundTask of %llu, which is not running",
              static_cast<unsigned long long>(identifier));
}

std::vector<BackgroundTaskIdentifier> Application::runningBackgroundTasks() const {
    std::lock_guard lock(m_threadSharedMutex);
    std::vector<BackgroundTaskIdentifier> running;
    for (const auto& entry : m_backgroundTasks) running.push_back(entry.first);
    return running;
}

bool Application::canOpenURL(const std::string& url) const {
    // The scheme alone decides, so an address that only names an application ("tunavo://", no host)
    // counts too.
    const size_t colon = url.find(':');
    if (colon == 0 || colon == std::string::npos || !std::isalpha(static_cast<unsigned char>(url[0])))
        return false;
    for (size_t i = 1; i < colon; ++i) {
        const char c = url[i];
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '+' && c != '-' && c != '.') return false;
    }
    std::string scheme = lowercasedScheme(url.substr(0, colon));
    if (scheme == "http" || scheme == "https") return true;
    std::lock_guard lock(m_threadSharedMutex);
    return m_installedSchemes.contains(scheme);
}

// The scheme must come without its colon: an entry "tunavo:" would not match the "tunavo" that
// canOpenURL cuts from an address.
void Application::setApplicationInstalledForScheme(const std::string& scheme, bool installed) {
    std::lock_guard lock(m_threadSharedMutex);
    if (installed) {
        m_installedSchemes.insert(lowercasedScheme(scheme));
    } else {
        m_installedSchemes.erase(lowercasedScheme(scheme));
    }
}

// The time in the background is over: each task still running hears its expiry handler, which should end
// it; the device ends what is left and says so.
void Application::expireBackgroundTasks() {
    m_expiryTimer.reset();
    if (m_state != ApplicationState::Background) return;
    // Walks a snapshot, so handlers may begin or end tasks during the loop. Each identifier is
    // looked up again, and one that an earlier handler ended is skipped.
    for (auto identifier : runningBackgroundTasks()) {
        std::function<void()> handler;
        {
            std::lock_guard lock(m_threadSharedMutex);
            auto found = m_backgroundTasks.find(identifier);
            if (found == m_backgroundTasks.end()) continue;
            // Copied, not moved: the entry stays until endBackgroundTask removes it, so a task its
            // handler does not end is still found below.
            handler = found->second;
        }
        if (handler) handler();  // without the lock: handlers end their tasks, from this thread or another
    }
    std::map<BackgroundTaskIdentifier, std::function<void()>> left;
    {
        std::lock_guard lock(m_threadSharedMutex);
        // Swapping empties the shared map under the lock, and the handlers are destroyed with left
        // after it is released. A task begun by one of the handlers and still running is swept up
        // here too, without its own handler being called.
        left.swap(m_backgroundTasks);
    }
    for (const auto& entry : left) {
        kit::logf("Application: background task %llu was not ended before its time ran out",
                  static_cast<unsigned long long>(entry.first));
    }
}

// --- The delegate's defaults -------------------------------------------------------------------------------

void ApplicationDelegate::performFetchWithCompletionHandler(Application&, FetchCompletionHandler completion) {
    // Completes even though nothing was fetched, so the side that started the fetch gets its
    // answer. An override takes over that duty.
    if (completion) completion(BackgroundFetchResult::NoData);
}

void ApplicationDelegate::didReceiveRemoteNotificationWithFetchCompletionHandler(
    Application& application, const kit::Dictionary& payload, FetchCompletionHandler completion) {
    // This is a virtual call, so a delegate that overrides just the older callback still receives
    // the payload.
    didReceiveRemoteNotification(application, payload);
    if (completion) completion(BackgroundFetchResult::NoData);
}

bool ApplicationDelegate::openURL(Application& application, const std::string& url,
                                  const std::optional<std::string>&, const kit::Value&) {
    return handleOpenURL(application, url);
}

void ApplicationDelegate::performActionForShortcutItem(Application&, const ShortcutItem&,
                                                       std::function<void(bool)> completion) {
    if (completion) completion(false);
}

// --- The system's side -------------------------------------------------------------------------------------

void Application::performBackgroundFetch(FetchCompletionHandler completion) {
    // keep holds the delegate while it runs, even if the call replaces m_delegate. The completion
    // is either handed over with the call or answered here, so this method does not answer it
    // twice.
    if (auto keep = m_delegate)
        keep->performFetchWithCompletionHandler(*this, std::move(completion));
    else if (completion)
        completion(BackgroundFetchResult::NoData);
}

void Application::receiveRemoteNotification(const kit::Dictionary& payload,
                                            FetchCompletionHandler completion) {
    if (auto keep = m_delegate)
        keep->didReceiveRemoteNotificationWithFetchCompletionHandler(*this, payload, std::move(completion));
    else if (completion)
        completion(BackgroundFetchResult::NoData);
}

void Application::completeRemoteRegistration(const kit::Data& token) {
    if (auto keep = m_delegate) keep->didRegisterForRemoteNotificationsWithDeviceToken(*this, token);
}

void Application::failRemoteRegistration(const kit::Error& error) {
    if (auto keep = m_delegate) keep->didFailToRegisterForRemoteNotificationsWithError(*this, error);
}

void Application::receiveLocalNotification(const LocalNotification& notification) {
    if (auto keep = m_delegate) keep->didReceiveLocalNotification(*this, notification);
}

bool Application::openURLFromApplication(const std::string& url,
                                         const std::optional<std::string>& sourceApplication) {
    auto keep = m_delegate;
    return keep && keep->openURL(*this, url, sourceApplication, kit::Value());
}

void Application::performShortcutItem(const ShortcutItem& item, std::function<void(bool)> completion) {
    if (auto keep = m_delegate)
        keep->performActionForShortcutItem(*this, item, std::move(completion));
    else if (completion)
        completion(false);
}

bool Application::continueUserActivity(const UserActivity& activity) {
    auto keep = m_delegate;
    // The restoration handler passed on is empty, so a delegate must test it before calling; an
    // empty std::function throws.
    return keep && keep->continueUserActivity(*this, activity, {});
}

// --- Dictionary forms of what launch options carry
// -----------------------------------------------------------

namespace {
constexpr const char* TypeKey = "type";
constexpr const char* UserInfoKey = "userInfo";
constexpr const char* TitleKey = "localizedTitle";
constexpr const char* SubtitleKey = "localizedSubtitle";
constexpr const char* IconKey = "iconTemplateImageName";
constexpr const char* FireDateKey = "fireDate";
constexpr const char* AlertBodyKey = "alertBody";
constexpr const char* TimeZoneKey = "timeZone";
constexpr const char* SoundNameKey = "soundName";

void putOptional(kit::Dictionary& dictionary, const char* key, const std::optional<std::string>& value) {
    if (value) dictionary[key] = *value;
}

// Falls back to an empty dictionary, so absent user info does not make the whole conversion fail.
kit::Dictionary userInfoOf(const kit::Value& value) {
    const kit::Dictionary* info = value[UserInfoKey].dictionary();
    return info ? *info : kit::Dictionary{};
}
}  // namespace

kit::Value UserActivity::toValue() const {
    return kit::Dictionary{{TypeKey, activityType}, {UserInfoKey, userInfo}};
}

std::optional<UserActivity> UserActivity::fromValue(const kit::Value& value) {
    auto type = value[TypeKey].asString();
    if (!type) return std::nullopt;
    return UserActivity{*type, userInfoOf(value)};
}

kit::Value ShortcutItem::toValue() const {
    kit::Dictionary d{{TypeKey, type}, {TitleKey, localizedTitle}, {UserInfoKey, userInfo}};
    putOptional(d, SubtitleKey, localizedSubtitle);
    putOptional(d, IconKey, iconTemplateImageName);
    return d;
}

std::optional<ShortcutItem> ShortcutItem::fromValue(const kit::Value& value) {
    auto type = value[TypeKey].asString();
    if (!type) return std::nullopt;
    return ShortcutItem{*type, value[TitleKey].asString().value_or(""), value[SubtitleKey].asString(),
                        value[IconKey].asString(), userInfoOf(value)};
}

kit::Value LocalNotification::toValue() const {
    kit::Dictionary d{{FireDateKey, fireDate}, {UserInfoKey, userInfo}};
    putOptional(d, AlertBodyKey, alertBody);
    putOptional(d, TimeZoneKey, timeZone);
    putOptional(d, SoundNameKey, soundName);
    return d;
}

std::optional<LocalNotification> LocalNotification::fromValue(const kit::Value& value) {
    // The fire date is required and the texts are not. A date of 0 is accepted, since the test is
    // on the optional and not on the number.
    auto fireDate = value[FireDateKey].asReal();
    if (!fireDate) return std::nullopt;
    // The order follows the members of LocalNotification, where userInfo stands between the alert
    // body and the time zone; two optional strings swapped here would still compile.
    return LocalNotification{*fireDate, value[AlertBodyKey].asString(), userInfoOf(value),
                             value[TimeZoneKey].asString(), value[SoundNameKey].asString()};
}
}  // namespace kit::ui
