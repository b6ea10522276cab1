/*
 * Each call becomes one journal entry, and the only state is a process-wide atomic flag that start
 * sets, newPeriodOfUse copies into its entry and resetForTesting clears.
 */
#include "kit/services/analytics/FirstAttributionService.h"

#include <atomic>

#include "kit/services/Journal.h"

namespace kit::services {

namespace {
std::atomic<bool> g_firstAttributionStarted{false};
}

void FirstAttributionService::start(const std::string& advertiserId, const std::string& conversionKey) {
    // A repeated start is not refused: the flag stays set and another entry is written.
    g_firstAttributionStarted = true;
    Journal::shared().record(FirstAttributionServiceName, "start",
                             {{"advertiserId", advertiserId}, {"conversionKey", conversionKey}});
}

void FirstAttributionService::newPeriodOfUse() {
    Journal::shared().record(FirstAttributionServiceName, "newPeriodOfUse",
                             {{"started", g_firstAttributionStarted.load()}});
}

void FirstAttributionService::openedURL(const std::string& url,
                                        const std::optional<std::string>& sourceApplication) {
    // The flag is not consulted here, so a URL opened before start is journaled in the same way.
    Journal::shared().record(
        FirstAttributionServiceName, "openURL",
        {{"url", url},
         {"sourceApplication", sourceApplication ? kit::Value(*sourceApplication) : kit::Value()}});
}

bool FirstAttributionService::isStarted() {
    return g_firstAttributionStarted;
}

void FirstAttributionService::resetForTesting() {
    g_firstAttributionStarted = false;
}

}  // namespace kit::services
