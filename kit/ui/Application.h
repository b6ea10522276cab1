// The application: its windows (key window, levels), state and lifecycle notifications, the nested
// ignoring of interaction events, the status bar and the network-activity flag, and openURL:, which the
// application's code hooks. One instance for the process (sharedApplication); tests reset it. Main thread.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "kit/foundation/data/Value.h"
#include "kit/runtime/Hookable.h"
#include "kit/ui/Geometry.h"
#include "kit/ui/Responder.h"

namespace kit::ui {

class Application;
class Window;
struct TraitCollection;

// The application's delegate: launch and lifecycle calls. Optional calls have empty bodies.
class ApplicationDelegate {
public:
    virtual ~ApplicationDelegate() = default;
    virtual bool didFinishLaunchingWithOptions(Application&, const kit::Dictionary& /*options*/) { return true; }
    virtual void applicationWillResignActive(Application&) {}
    virtual void applicationDidEnterBackground(Application&) {}
    virtual void applicationWillEnterForeground(Application&) {}
    virtual void applicationDidBecomeActive(Application&) {}
    virtual void applicationWillTerminate(Application&) {}
};

enum class ApplicationState { Active = 0, Inactive = 1, Background = 2 };
enum class StatusBarStyle { Default = 0, LightContent = 1 };
enum class InterfaceOrientation { Unknown = 0, Portrait = 1, PortraitUpsideDown = 2, LandscapeRight = 3, LandscapeLeft = 4 };

// Notification names the application posts.
inline constexpr const char* ApplicationDidBecomeActiveNotification = "UIApplicationDidBecomeActiveNotification";
inline constexpr const char* ApplicationWillResignActiveNotification = "UIApplicationWillResignActiveNotification";
inline constexpr const char* ApplicationDidEnterBackgroundNotification = "UIApplicationDidEnterBackgroundNotification";
inline constexpr const char* ApplicationWillEnterForegroundNotification = "UIApplicationWillEnterForegroundNotification";
inline constexpr const char* ApplicationDidReceiveMemoryWarningNotification =
    "UIApplicationDidReceiveMemoryWarningNotification";
inline constexpr const char* ApplicationDidFinishLaunchingNotification = "UIApplicationDidFinishLaunchingNotification";
inline constexpr const char* ApplicationDidChangeStatusBarOrientationNotification =
    "UIApplicationDidChangeStatusBarOrientationNotification";

class Application : public Responder {
    KIT_OBJECT(Application, Responder)
public:
    static Application& sharedApplication();
    // Tests: forgets windows and state.
    static void reset();

    // Windows in front-to-back order of level (then of showing).
    std::vector<Window*> windows() const;
    Window* keyWindow() const { return m_keyWindow; }
    void addWindow(Window* window);
    void removeWindow(Window* window);
    void makeKey(Window* window);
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

    // Hookable: the application's code replaces it. The kit's own implementation records the URL and
    // answers false (no other application is installed).
    bool openURL(const std::string& url);
    const std::vector<std::string>& openedURLs() const { return m_openedURLs; }

    Application() = default;

private:
    friend struct ApplicationMethods;
    std::shared_ptr<ApplicationDelegate> m_delegate;
    std::vector<Window*> m_windows;
    Window* m_keyWindow = nullptr;
    ApplicationState m_state = ApplicationState::Active;
    int m_ignoring = 0;
    bool m_statusBarHidden = false;
    StatusBarStyle m_statusBarStyle = StatusBarStyle::Default;
    InterfaceOrientation m_orientation = InterfaceOrientation::Portrait;
    bool m_networkActivity = false;
    std::vector<std::string> m_openedURLs;
};

struct OpenURL : kit::runtime::Operation<Application, bool(const std::string&)> {
    static constexpr std::string_view selector = "openURL:";
};

}  // namespace kit::ui
