/*
 * The settings and the session's key are process-wide and guarded by one mutex, while reports go
 * straight to the journal. The setters change only the settings, and startSession copies them into
 * its entry, so a setting must be made before the start to show there. Reports are journaled with
 * or without a session; events, errors and page views look at the key to mark whether they came
 * before it.
 */
#include "kit/services/analytics/AnalyticsService.h"

#include <mutex>

#include "kit/base/Log.h"
#include "kit/services/Journal.h"
#include "kit/ui/NavigationController.h"

namespace kit::services {

namespace {

// The initial values here are also what resetForTesting goes back to.
struct AnalyticsSettings {
    bool debugLogging = true;
    bool showErrorsInLog = true;
    bool sessionReportsOnClose = false;
    bool sessionReportsOnPause = false;
};

std::mutex g_analyticsMutex;
AnalyticsSettings g_settings;
// Having a value is what marks the session as started, so even an empty key starts one.
std::optional<std::string> g_apiKey;

bool sessionStarted() {
    std::lock_guard lock(g_analyticsMutex);
    return g_apiKey.has_value();
}

// The pointer to member lets the four setters share one locked write.
void setSetting(bool AnalyticsSettings::*member, bool enabled) {
    std::lock_guard lock(g_analyticsMutex);
    g_settings.*member = enabled;
}

}  // namespace

void AnalyticsService::setDebugLogging(bool enabled) {
    setSetting(&AnalyticsSettings::debugLogging, enabled);
}
void AnalyticsService::setShowErrorsInLog(bool enabled) {
    setSetting(&AnalyticsSettings::showErrorsInLog, enabled);
}
void AnalyticsService::setSessionReportsOnClose(bool enabled) {
    setSetting(&AnalyticsSettings::sessionReportsOnClose, enabled);
}
void AnalyticsService::setSessionReportsOnPause(bool enabled) {
    setSetting(&AnalyticsSettings::sessionReportsOnPause, enabled);
}

void AnalyticsService::startSession(const std::string& apiKey) {
    AnalyticsSettings settings;
    {
        std::lock_guard lock(g_analyticsMutex);
        // The check and the assignment below are under the same lock, so of two racing starts
        // exactly one sets the key and the other is journaled as ignored.
        if (g_apiKey) {
            kit::logf("AnalyticsService: a session is already running with key %s; %s ignored",
                      g_apiKey->c_str(), apiKey.c_str());
            Journal::shared().record(AnalyticsServiceName, "startSessionIgnored", {{"apiKey", apiKey}});
            return;
        }
        g_apiKey = apiKey;
        // Copied under the lock so that the entry shows the settings as they were when the key was
        // set, and can be journaled after the lock is released.
        settings = g_settings;
    }
    Journal::shared().record(AnalyticsServiceName, "startSession",
                             {{"apiKey", apiKey},
                              {"debugLogging", settings.debugLogging},
                              {"showErrorsInLog", settings.showErrorsInLog},
                              {"sessionReportsOnClose", settings.sessionReportsOnClose},
                              {"sessionReportsOnPause", settings.sessionReportsOnPause}});
}

bool AnalyticsService::isSessionStarted() {
    return sessionStarted();
}

std::optional<std::string> AnalyticsService::apiKey() {
    std::lock_guard lock(g_analyticsMutex);
    return g_apiKey;
}

void AnalyticsService::logAllPageViews(const std::shared_ptr<kit::ui::NavigationController>& controller) {
    // Without a controller there is nothing to observe, so the request is logged but not
    // journaled.
    if (!controller) {
        kit::log("AnalyticsService: page views asked for without a navigation controller; nothing is logged");
        return;
    }
    Journal::shared().record(AnalyticsServiceName, "logAllPageViews",
                             {{"controller", controller->className()}});
    // The observer captures nothing, so it does not keep the controller alive. It checks for the
    // session at each showing: a screen shown before startSession has "beforeSession" true, and
    // one shown after it false, under the same observer.
    controller->addDidShowObserver([](kit::ui::ViewController& shown, bool) {
        Journal::shared().record(AnalyticsServiceName, "pageView",
                                 {{"screen", shown.className()}, {"beforeSession", !sessionStarted()}});
    });
}

void AnalyticsService::logEvent(const std::string& name,
                                const std::optional<AnalyticsParameters>& parameters) {
    // The call's own fields come first. The prefix keeps a parameter called "name" apart from the
    // event's name, as "param.name".
    Fields fields{{"name", name}, {"beforeSession", !sessionStarted()}};
    if (parameters) {
        // The map gives the parameters in key order, not in the order the caller added them. An
        // empty map leaves the same entry as an absent one.
        for (const auto& [key, value] : *parameters) fields.emplace_back(ParameterFieldPrefix + key, value);
    }
    Journal::shared().record(AnalyticsServiceName, "event", std::move(fields));
}

void AnalyticsService::logError(const std::string& identifier, const std::string& message,
                                const std::string& exception) {
    Journal::shared().record(AnalyticsServiceName, "error",
                             {{"identifier", identifier},
                              {"message", message},
                              {"exception", exception},
                              {"beforeSession", !sessionStarted()}});
}

// Page-view observers already added stay in place and mark their next entries as before the
// session. The journal is not cleared.
void AnalyticsService::resetForTesting() {
    std::lock_guard lock(g_analyticsMutex);
    g_settings = AnalyticsSettings{};
    g_apiKey.reset();
}

}  // namespace kit::services
