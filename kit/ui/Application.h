// The application: its windows (key window, levels), state and lifecycle notifications, the nested
// ignoring of interaction events, the status bar, the network-activity flag, the icon badge, push
// registration, background tasks, and openURL:, which the application's code hooks. One instance for the
// process (sharedApplication); tests reset it. Main thread.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "kit/base/Error.h"
#include "kit/foundation/data/Value.h"
#include "kit/runtime/Hookable.h"
#include "kit/ui/Geometry.h"
#include "kit/ui/Responder.h"

namespace kit {
class Timer;
}

namespace kit::ui {

class Application;
class Window;
struct TraitCollection;
struct LocalNotification;
struct ShortcutItem;
struct UserActivity;
enum class BackgroundFetchResult;

using FetchCompletionHandler = std::function<void(BackgroundFetchResult)>;

// The application's delegate: launch, lifecycle and the ways the system hands work to the application.
// Optional calls have empty bodies; the ones with a completion handler complete with "no data".
class ApplicationDelegate {
public:
    virtual ~ApplicationDelegate() = default;
    virtual bool didFinishLaunchingWithOptions(Application&, const kit::Dictionary& /*options*/) {
        return true;
    }
    virtual void applicationWillResignActive(Application&) {}
    virtual void applicationDidEnterBackground(Application&) {}
    virtual void applicationWillEnterForeground(Application&) {}
    virtual void applicationDidBecomeActive(Application&) {}
    virtual void applicationWillTerminate(Application&) {}

    // Background fetch started by the system.
    virtual void performFetchWithCompletionHandler(Application&, FetchCompletionHandler completion);
    // Pushes: the older callback, and the one with a fetch completion (which the system prefers; by default
    // it hands the payload to the older one and completes with "no data").
    virtual void didReceiveRemoteNotification(Application&, const kit::Dictionary& /*payload*/) {}
    virtual void didReceiveRemoteNotificationWithFetchCompletionHandler(Application&,
                                                                        const kit::Dictionary& payload,
                                                                        FetchCompletionHandler completion);
    virtual void didRegisterForRemoteNotificationsWithDeviceToken(Application&, const kit::Data& /*token*/) {}
    virtual void didFailToRegisterForRemoteNotificationsWithError(Application&, const kit::Error& /*error*/) {
    }
    virtual void didReceiveLocalNotification(Application&, const LocalNotification&) {}
    // A URL opened into the application. The newer call by default forwards to the older one.
    virtual bool openURL(Application&, const std::string& url,
                         const std::optional<std::string>& /*sourceApplication*/,
                         const kit::Value& /*annotation*/);
    virtual bool handleOpenURL(Application&, const std::string& /*url*/) { return false; }
    virtual void performActionForShortcutItem(Application&, const ShortcutItem&,
                                              std::function<void(bool)> completion);
    virtual bool continueUserActivity(Application&, const UserActivity&,
                                      std::function<void(const kit::Array&)> /*restorationHandler*/) {
        return false;
    }
};

enum class ApplicationState { Active = 0, Inactive = 1, Background = 2 };
enum class StatusBarStyle { Default = 0, LightContent = 1 };
enum class InterfaceOrientation {
    Unknown = 0,
    Portrait = 1,
    PortraitUpsideDown = 2,
    LandscapeRight = 3,
    LandscapeLeft = 4
};

// Notification names the application posts.
inline constexpr const char* ApplicationDidBecomeActiveNotification =
    "UIApplicationDidBecomeActiveNotification";
inline constexpr const char* ApplicationWillResignActiveNotification =
    "UIApplicationWillResignActiveNotification";
inline constexpr const char* ApplicationDidEnterBackgroundNotification =
    "UIApplicationDidEnterBackgroundNotification";
inline constexpr const char* ApplicationWillEnterForegroundNotification =
    "UIApplicationWillEnterForegroundNotification";
inline constexpr const char* ApplicationDidReceiveMemoryWarningNotification =
    "UIApplicationDidReceiveMemoryWarningNotification";
inline constexpr const char* ApplicationDidFinishLaunchingNotification =
    "UIApplicationDidFinishLaunchingNotification";
inline constexpr const char* ApplicationDidChangeStatusBarOrientationNotification =
    "UIApplicationDidChangeStatusBarOrientationNotification";

using BackgroundTaskIdentifier = uint64_t;
inline constexpr BackgroundTaskIdentifier BackgroundTaskInvalid = 0;

// Kinds of remote notification an application registers for (a bit mask).
enum UserNotificationType : unsigned {
    UserNotificationTypeBadge = 1,
    UserNotificationTypeSound = 2,
    UserNotificationTypeAlert = 4
};

// What the application asked of the push service, for tests and the simulated device.
struct PushRegistration {
    std::optional<unsigned> userNotificationSettingsTypes;  // through user-notification settings
    bool registeredForRemoteNotifications = false;          // the call that follows the settings
    std::optional<unsigned> remoteNotificationTypes;        // the older registration by types
};

// Background fetch: the minimum interval between fetches the system starts, and what a fetch reports.
inline constexpr double BackgroundFetchIntervalMinimum = 0;
inline constexpr double BackgroundFetchIntervalNever = -1;  // the system never starts a fetch
enum class BackgroundFetchResult { NewData = 0, NoData = 1, Failed = 2 };

// Keys of the launch options. A local notification, shortcut item and user activity travel in their
// dictionary form (toValue / fromValue below); the URL as its absolute string.
inline constexpr const char* LaunchOptionsURLKey = "UIApplicationLaunchOptionsURLKey";
inline constexpr const char* LaunchOptionsSourceApplicationKey =
    "UIApplicationLaunchOptionsSourceApplicationKey";
inline constexpr const char* LaunchOptionsLocalNotificationKey =
    "UIApplicationLaunchOptionsLocalNotificationKey";
inline constexpr const char* LaunchOptionsRemoteNotificationKey =
    "UIApplicationLaunchOptionsRemoteNotificationKey";
inline constexpr const char* LaunchOptionsShortcutItemKey = "UIApplicationLaunchOptionsShortcutItemKey";
// Holds a dictionary with the activity under LaunchOptionsUserActivityKey and its type under
// LaunchOptionsUserActivityTypeKey.
inline constexpr const char* LaunchOptionsUserActivityDictionaryKey =
    "UIApplicationLaunchOptionsUserActivityDictionaryKey";
inline constexpr const char* LaunchOptionsUserActivityKey = "UIApplicationLaunchOptionsUserActivityKey";
inline constexpr const char* LaunchOptionsUserActivityTypeKey =
    "UIApplicationLaunchOptionsUserActivityTypeKey";

// The activity type of a search result the user opened, and the user-info key of the item's identifier.
inline constexpr const char* SearchableItemActionType = "CSSearchableItemActionType";
inline constexpr const char* SearchableItemActivityIdentifier = "kCSSearchableItemActivityIdentifier";

// Something the user was doing that the system hands back to the application (a search result).
struct UserActivity {
    std::string activityType;
    kit::Dictionary userInfo;

    kit::Value toValue() const;
    static std::optional<UserActivity> fromValue(const kit::Value& value);
};

// A scheduled local notification: when it fires (seconds on the run loop's clock), what it shows, and the
// information handed back when it is opened.
struct LocalNotification {
    double fireDate = 0;
    std::optional<std::string> alertBody;
    kit::Dictionary userInfo;
    std::optional<std::string> timeZone;
    std::optional<std::string> soundName;

    kit::Value toValue() const;
    static std::optional<LocalNotification> fromValue(const kit::Value& value);
};
inline constexpr const char* LocalNotificationDefaultSoundName = "UILocalNotificationDefaultSoundName";

// A home-screen shortcut the application publishes.
struct ShortcutItem {
    std::string type;
    std::string localizedTitle;
    std::optional<std::string> localizedSubtitle;
    std::optional<std::string> iconTemplateImageName;
    kit::Dictionary userInfo;

    kit::Value toValue() const;
    static std::optional<ShortcutItem> fromValue(const kit::Value& value);
};

class Application : public Responder {
    KIT_OBJECT(Application, Responder)
public:
    static Application& sharedApplication();
    // The same application from any thread, for the calls that say they may be made from any thread
    // (background tasks, canOpenURL).
    static Application& sharedApplicationFromAnyThread();
    // Tests: forgets windows and state.
    static void reset();

    // Windows in front-to-back order of level (then of showing).
    std::vector<Window*> windows() const;
    Window* keyWindow() const { return m_keyWindow; }
    void addWindow(Window* window);
    void removeWindow(Window* window);
    void makeKey(Window* window);
    // Asks the system to re-read the screens' supported orientations (counted; the kit keeps the device
    // in the status bar's orientation).
    void attemptRotationToDeviceOrientation();
    int rotationAttempts() const { return m_rotationAttempts; }
    // The front-most visible window (the one input goes to).
    Window* frontWindow() const;

    // The entry: keeps the delegate, tells it the launch finished, becomes active. The caller then runs
    // the main run loop (the platform's main function does both).
    bool launch(std::shared_ptr<ApplicationDelegate> delegate, const kit::Dictionary& options = {});
    std::shared_ptr<ApplicationDelegate> delegate() const { return m_delegate; }

    ApplicationState applicationState() const { return m_state; }
    // Moves the state, telling the delegate and posting the lifecycle notifications in the platform's
    // order (to the background: will-resign-active, did-enter-background; back: will-enter-foreground,
    // did-become-active).
    void setApplicationState(ApplicationState state);

    // Nested: events are ignored until every begin has its end.
    void beginIgnoringInteractionEvents() { ++m_ignoring; }
    void endIgnoringInteractionEvents();
    bool isIgnoringInteractionEvents() const { return m_ignoring > 0; }
    // Counts the resets, so that an end of ignoring scheduled before one is not taken from a begin after it.
    uint64_t resetCount() const { return m_resets; }

    bool isStatusBarHidden() const { return m_statusBarHidden; }
    void setStatusBarHidden(bool hidden) { m_statusBarHidden = hidden; }
    StatusBarStyle statusBarStyle() const { return m_statusBarStyle; }
    void setStatusBarStyle(StatusBarStyle style) { m_statusBarStyle = style; }
    InterfaceOrientation statusBarOrientation() const { return m_orientation; }
    // The system's memory warning: posts the notification and tells every screen in the windows (roots,
    // their children and the screens they present).
    void simulateMemoryWarning();
    // A trait change of the device (tests and the simulated device post it): every window's root screen
    // hears it and passes it to its children and presented screens.
    void changeTraitCollection(const TraitCollection& traits);
    // Posts the orientation-change notification when it changes.
    void setStatusBarOrientation(InterfaceOrientation orientation);
    Rect statusBarFrame() const;
    bool isNetworkActivityIndicatorVisible() const { return m_networkActivity; }
    void setNetworkActivityIndicatorVisible(bool visible) { m_networkActivity = visible; }

    int64_t applicationIconBadgeNumber() const { return m_badge; }
    void setApplicationIconBadgeNumber(int64_t number) { m_badge = number; }

    // Push registration. Systems from 8.0 on offer user-notification settings; older ones only the
    // registration by types.
    bool offersUserNotificationSettings() const;
    void registerUserNotificationSettings(unsigned types);
    void registerForRemoteNotifications();
    void registerForRemoteNotificationTypes(unsigned types);
    const PushRegistration& pushRegistration() const { return m_push; }

    // Background tasks: work that asks for time to finish after the application leaves the foreground.
    // Once in the background, the device gives them BackgroundTimeLimit seconds of the run loop's clock,
    // then runs the expiry handlers of those still running (on the main thread) and ends (and logs) any a
    // handler left. Begin, end and the list may be used from any thread.
    BackgroundTaskIdentifier beginBackgroundTaskWithExpirationHandler(std::function<void()> handler);
    void endBackgroundTask(BackgroundTaskIdentifier identifier);
    std::vector<BackgroundTaskIdentifier> runningBackgroundTasks() const;
    static constexpr double BackgroundTimeLimit = 180;

    // Hookable: the application's code replaces it. The kit's own implementation records the URL as
    // opened outside the application and answers true; without a URL it answers false.
    bool openURL(const std::optional<std::string>& url);
    const std::vector<std::string>& openedURLs() const { return m_openedURLs; }
    // Whether a URL can be opened: http and https always, another scheme when an application that
    // answers it is installed (any thread). The device and tests mark applications installed by scheme
    // ("tunavo" for "tunavo://..."); schemes compare without regard to case.
    bool canOpenURL(const std::string& url) const;
    void setApplicationInstalledForScheme(const std::string& scheme, bool installed);

    // Background fetch interval (BackgroundFetchIntervalNever until the application sets one).
    void setMinimumBackgroundFetchInterval(double interval) { m_fetchInterval = interval; }
    double minimumBackgroundFetchInterval() const { return m_fetchInterval; }

    // Local notifications the application scheduled and that have not fired or been cancelled.
    void scheduleLocalNotification(LocalNotification notification) {
        m_localNotifications.push_back(std::move(notification));
    }
    void cancelAllLocalNotifications() { m_localNotifications.clear(); }
    const std::vector<LocalNotification>& scheduledLocalNotifications() const { return m_localNotifications; }

    // Home-screen shortcuts (systems from 9.0 on show them).
    void setShortcutItems(std::vector<ShortcutItem> items) { m_shortcutItems = std::move(items); }
    const std::vector<ShortcutItem>& shortcutItems() const { return m_shortcutItems; }

    // The system's side, for tests and the simulated device: each hands its event to the delegate.
    // A background fetch (whatever the fetch interval); a push (the callback with fetch completion); the
    // push service's answer to the registration; a local notification that fires while the application
    // runs; a URL opened from another application; a shortcut chosen on the home screen; a search result.
    void performBackgroundFetch(FetchCompletionHandler completion);
    void receiveRemoteNotification(const kit::Dictionary& payload, FetchCompletionHandler completion);
    void completeRemoteRegistration(const kit::Data& token);
    void failRemoteRegistration(const kit::Error& error);
    void receiveLocalNotification(const LocalNotification& notification);
    bool openURLFromApplication(const std::string& url,
                                const std::optional<std::string>& sourceApplication = {});
    void performShortcutItem(const ShortcutItem& item, std::function<void(bool)> completion = {});
    bool continueUserActivity(const UserActivity& activity);

protected:
    Application() = default;

private:
    friend struct ApplicationMethods;
    double m_fetchInterval = BackgroundFetchIntervalNever;
    std::vector<LocalNotification> m_localNotifications;
    std::vector<ShortcutItem> m_shortcutItems;
    std::shared_ptr<ApplicationDelegate> m_delegate;
    std::vector<Window*> m_windows;
    Window* m_keyWindow = nullptr;
    ApplicationState m_state = ApplicationState::Active;
    int m_ignoring = 0;
    uint64_t m_resets = 0;
    bool m_statusBarHidden = false;
    StatusBarStyle m_statusBarStyle = StatusBarStyle::Default;
    InterfaceOrientation m_orientation = InterfaceOrientation::Portrait;
    bool m_networkActivity = false;
    std::vector<std::string> m_openedURLs;
    int64_t m_badge = 0;
    int m_rotationAttempts = 0;
    PushRegistration m_push;
    mutable std::mutex m_threadSharedMutex;  // guards the background tasks and the installed schemes
    std::map<BackgroundTaskIdentifier, std::function<void()>> m_backgroundTasks;
    BackgroundTaskIdentifier m_lastBackgroundTask = BackgroundTaskInvalid;
    std::set<std::string> m_installedSchemes;
    std::shared_ptr<kit::Timer> m_expiryTimer;
    void expireBackgroundTasks();
};

using OpenURL = kit::runtime::Op<Application, "openURL:", bool(const std::optional<std::string>&)>;

}  // namespace kit::ui
