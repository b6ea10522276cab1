#include "kit/ui/Application.h"

#include <algorithm>

#include "kit/base/Log.h"
#include "kit/base/Thread.h"
#include "kit/foundation/loop/NotificationCenter.h"
#include "kit/runtime/Class.h"
#include "kit/ui/KitClasses.h"
#include "kit/ui/Screen.h"
#include "kit/ui/ViewController.h"
#include "kit/ui/Window.h"

namespace kit::ui {

struct ApplicationMethods {
    static void registerMethods(const kit::runtime::Class& cls) {
        kit::runtime::addMethod<OpenURL>(cls, [](Application& app, const std::string& url) {
            app.m_openedURLs.push_back(url);
            kit::logf("Application: no application opens %s", url.c_str());
            return false;
        });
    }
};

KIT_DEFINE_CLASS_WITH_METHODS(Application, "UIApplication", &ApplicationMethods::registerMethods)

namespace {
constexpr double StatusBarHeight = 20;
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
    m_keyWindow = window;
}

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
        return;
    }
    if (from == ApplicationState::Background) {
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

bool Application::openURL(const std::string& url) { return kit::runtime::invoke<OpenURL>(*this, url); }

}  // namespace kit::ui
