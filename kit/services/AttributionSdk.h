// The attribution service's SDK stand-in: a configuration (app token, environment, weak delegate), its
// start, events (token, callback parameters in order, revenue and currency, transaction id) and their
// tracking, each recorded in the journal under "attribution". A test driver hands an attribution
// (tracker name, campaign) to the configuration's delegate on the main thread, as the service's reply.
// Calls come on the main thread; deliverAttribution may come from any thread.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "kit/base/Weak.h"

namespace kit::services {

inline constexpr const char* AttributionService = "attribution";

struct Attribution {
    std::optional<std::string> trackerName;
    std::optional<std::string> campaign;
};

class AttributionDelegate {
public:
    virtual ~AttributionDelegate() = default;
    virtual void attributionChanged(const Attribution& attribution) = 0;
};

class AttributionConfig {
public:
    static std::shared_ptr<AttributionConfig> create(std::string appToken, std::string environment);
    const std::string& appToken() const { return m_appToken; }
    const std::string& environment() const { return m_environment; }
    void setDelegate(kit::Weak<AttributionDelegate> delegate) { m_delegate = std::move(delegate); }
    std::shared_ptr<AttributionDelegate> delegate() const { return m_delegate.lock(); }

    AttributionConfig(std::string appToken, std::string environment)
        : m_appToken(std::move(appToken)), m_environment(std::move(environment)) {}

private:
    std::string m_appToken;
    std::string m_environment;
    kit::Weak<AttributionDelegate> m_delegate;
};

class AttributionEvent {
public:
    static std::shared_ptr<AttributionEvent> create(std::optional<std::string> eventToken);
    const std::optional<std::string>& eventToken() const { return m_token; }
    void addCallbackParameter(std::string key, std::string value);
    const std::vector<std::pair<std::string, std::string>>& callbackParameters() const { return m_callback; }
    void setRevenue(double amount, std::string currency);
    std::optional<double> revenue() const { return m_revenue; }
    const std::optional<std::string>& currency() const { return m_currency; }
    void setTransactionId(std::string transactionId) { m_transactionId = std::move(transactionId); }
    const std::optional<std::string>& transactionId() const { return m_transactionId; }

    explicit AttributionEvent(std::optional<std::string> token) : m_token(std::move(token)) {}

private:
    std::optional<std::string> m_token;
    std::vector<std::pair<std::string, std::string>> m_callback;
    std::optional<double> m_revenue;
    std::optional<std::string> m_currency;
    std::optional<std::string> m_transactionId;
};

class AttributionSdk {
public:
    // Starts the SDK with the configuration (journal: "start").
    static void appDidLaunch(std::shared_ptr<AttributionConfig> config);
    // Journal: "trackEvent" with "eventToken" (Null when the event has none), then each callback
    // parameter as "callback.<key>", then "revenue", "currency" and "transactionId" when set.
    static void trackEvent(const AttributionEvent& event);
    // Test driver: the service's reply. Posted to the main queue, where the delegate of the started
    // configuration hears it (journal: "attribution").
    static void deliverAttribution(Attribution attribution);
    static std::shared_ptr<AttributionConfig> config();
    static void reset();
};

}  // namespace kit::services
