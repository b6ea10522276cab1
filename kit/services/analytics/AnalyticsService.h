// The analytics service's SDK stand-in: four reporting settings and a session started with an API key,
// page views of a navigation controller, named events with optional parameters and error reports. Every
// call is journaled under "analytics"; events that arrive before the session starts are accepted and
// journaled with "beforeSession" true. Page-view logging on the main thread; the rest from any thread.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>

namespace kit::ui {
class NavigationController;
}

namespace kit::services {

inline constexpr const char* AnalyticsServiceName = "analytics";

using AnalyticsParameters = std::map<std::string, std::string>;

class AnalyticsService {
public:
    static void setDebugLogging(bool enabled);
    static void setShowErrorsInLog(bool enabled);
    static void setSessionReportsOnClose(bool enabled);
    static void setSessionReportsOnPause(bool enabled);

    // Journal: "startSession" with "apiKey" and the four settings. A second start is journaled as
    // "startSessionIgnored"; the first key stays.
    static void startSession(const std::string& apiKey);
    static bool isSessionStarted();
    static std::optional<std::string> apiKey();

    // Journal: "logAllPageViews", then "pageView" with "screen" (the shown screen's class name) each time
    // the controller shows a screen. The controller is held weakly. Main thread.
    static void logAllPageViews(const std::shared_ptr<kit::ui::NavigationController>& controller);

    // Journal: "event" with "name", "beforeSession", then each parameter as "param.<name>" (none for an
    // absent dictionary).
    static void logEvent(const std::string& name,
                         const std::optional<AnalyticsParameters>& parameters = std::nullopt);
    // Journal: "error" with "identifier", "message", "exception", "beforeSession".
    static void logError(const std::string& identifier, const std::string& message,
                         const std::string& exception);

    // Tests: back to no session and the default settings.
    static void resetForTesting();
};

}  // namespace kit::services
