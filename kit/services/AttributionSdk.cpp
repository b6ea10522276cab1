/*
 * Holds one process-wide configuration and turns starts, events and attribution replies into
 * journal entries. appDidLaunch journals the start and then stores the configuration. A reply is
 * posted to the main queue and looks the configuration up only when its task runs, so it goes to
 * the delegate in force then, not the one at posting time. The mutex guards the configuration
 * pointer alone.
 */
#include "kit/services/AttributionSdk.h"

#include <mutex>

#include "kit/base/Log.h"
#include "kit/foundation/loop/Queues.h"
#include "kit/services/Journal.h"

namespace kit::services {

namespace {
std::mutex g_attributionMutex;
std::shared_ptr<AttributionConfig> g_config;
}  // namespace

std::shared_ptr<AttributionConfig> AttributionConfig::create(std::string appToken, std::string environment) {
    return std::make_shared<AttributionConfig>(std::move(appToken), std::move(environment));
}

std::shared_ptr<AttributionEvent> AttributionEvent::create(std::optional<std::string> eventToken) {
    return std::make_shared<AttributionEvent>(std::move(eventToken));
}

void AttributionEvent::addCallbackParameter(std::string key, std::string value) {
    m_callback.emplace_back(std::move(key), std::move(value));
}

void AttributionEvent::setRevenue(double amount, std::string currency) {
    m_revenue = amount;
    m_currency = std::move(currency);
}

void AttributionSdk::appDidLaunch(std::shared_ptr<AttributionConfig> config) {
    if (!config) {
        // A null configuration leaves the one stored earlier, if any, in place.
        kit::log("AttributionSdk: started without a configuration; nothing is tracked");
        return;
    }
    Journal::shared().record(AttributionService, "start",
                             {{"appToken", config->appToken()}, {"environment", config->environment()}});
    std::lock_guard lock(g_attributionMutex);
    g_config = std::move(config);
}

void AttributionSdk::trackEvent(const AttributionEvent& event) {
    Fields fields{{"eventToken", optionalText(event.eventToken())}};
    // Parameters keep the order they were added in, and repeated keys are kept: adding "level"
    // twice gives two "callback.level" fields.
    for (const auto& [key, value] : event.callbackParameters()) fields.emplace_back("callback." + key, value);
    if (event.revenue()) fields.emplace_back("revenue", *event.revenue());
    if (event.currency()) fields.emplace_back("currency", *event.currency());
    if (event.transactionId()) fields.emplace_back("transactionId", *event.transactionId());
    Journal::shared().record(AttributionService, "trackEvent", std::move(fields));
}

void AttributionSdk::deliverAttribution(Attribution attribution) {
    kit::MainQueue::async([attribution = std::move(attribution)] {
        Journal::shared().record(AttributionService, "attribution",
                                 {{"trackerName", optionalText(attribution.trackerName)},
                                  {"campaign", optionalText(attribution.campaign)}});
        // The weak delegate becomes a strong pointer here, which keeps it alive until the call
        // below returns.
        auto delegate = config() ? config()->delegate() : nullptr;
        if (!delegate) {
            kit::log("AttributionSdk: an attribution arrived with no delegate to hear it");
            return;
        }
        // Called with the mutex free, so the delegate may itself call config() or reset() without
        // deadlock.
        delegate->attributionChanged(attribution);
    });
}

std::shared_ptr<AttributionConfig> AttributionSdk::config() {
    std::lock_guard lock(g_attributionMutex);
    // Returns a shared copy, so a caller's configuration outlives a later reset.
    return g_config;
}

void AttributionSdk::reset() {
    std::lock_guard lock(g_attributionMutex);
    g_config.reset();
}

}  // namespace kit::services
