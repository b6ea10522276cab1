// The wrapper of the in-app messaging library: picks the library's keys by configuration type, starts and
// restores its session, watches its data updates, parks a request for the starting messages until the
// library has started, and activates the spots "StartingAds" and "RateApp". The library calls back from
// its own threads; every callback is brought to the main queue before it touches the wrapper's state, so
// state changes and completions happen on the main thread only. One instance for the process; main thread.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "kit/foundation/data/Value.h"
#include "kit/runtime/Object.h"
#include "kit/services/analytics/KX3Config.h"
#include "kit/services/analytics/KX3StateObserver.h"

namespace kit::ui {
class Window;
}

namespace tunavo {

inline constexpr const char* KXPStartingAdsSpot = "StartingAds";
inline constexpr const char* KXPRateAppSpot = "RateApp";

class KXPBrevanto : public kit::Object {
    KIT_OBJECT(KXPBrevanto, kit::Object)
public:
    // Receives whether a message was shown to its end. Runs on the main thread.
    using Completion = std::function<void(bool shown)>;

    static std::shared_ptr<KXPBrevanto> sharedInstance();
    // The messaging service's host ("name" or "name:port"); the addresses are "http://<host>/" for content
    // and "http://<host>/frontend" for services. Configuration of the executable.
    static void setServiceHost(std::string host);
    static std::string serviceHost();

    void startSessionWithConfigurationType(uint32_t type);
    void restoreSessionWithConfigurationType(uint32_t type);
    // The older generation's session: nothing of that generation is part of the application.
    void startSessionForKX2GWithConfigurationType(uint32_t) {}
    void restoreSessionForKX2G() {}
    void startSessionForKX3GWithConfigurationType(uint32_t type);
    void restoreSessionForKX3GWithConfigurationType(uint32_t type);

    std::optional<kit::Dictionary> configForFreeKX2WithConfigurationType(uint32_t type);
    kit::Dictionary adjustKX2ConfigWithDefaultValues(kit::Dictionary config);
    kit::Dictionary configForFreeKX2();
    kit::Dictionary configForPaidKX2();
    std::optional<kit::Dictionary> configForFreeWithInAppKX2() { return std::nullopt; }

    // Null for a type without a key set.
    std::shared_ptr<kit::services::KX3Config> configForKX3WithConfigurationType(uint32_t type);
    void adjustConfigWithURLs(kit::services::KX3Config& config);
    std::shared_ptr<kit::services::KX3Config> configForFreeKX3();
    std::shared_ptr<kit::services::KX3Config> configForFreeWithInAppKX3();
    std::shared_ptr<kit::services::KX3Config> configForPaidKX3();

    // The completion may be empty; it is never called then.
    void showRateReviewWithCompletion(Completion completion);
    void showStartingAdsWithCompletion(Completion completion);
    void showKX3GStartingAds();
    void showKX2GStartingAds();
    void brevantoWillStartSession() {}
    void brevantoDidFinishSessionWithSuccess(bool, bool) {}

    std::shared_ptr<kit::ui::Window> mainWindow() const { return m_mainWindow.lock(); }
    void setMainWindow(std::weak_ptr<kit::ui::Window> window) { m_mainWindow = std::move(window); }
    bool kx3GStarted() const { return m_kx3GStarted; }
    bool shouldShowKX3G() const { return m_shouldShowKX3G; }
    const Completion& startingAdsCompletion() const { return m_startingAdsCompletion; }
    const std::shared_ptr<kit::services::KX3StateObserver>& kx3StateObserver() const {
        return m_kx3StateObserver;
    }
    uint32_t lastConfigurationType() const { return m_lastConfigurationType; }

    // Tests: a fresh wrapper at the next sharedInstance, the default host.
    static void resetForTesting();

protected:
    KXPBrevanto() = default;

private:
    void didStartUpdate();
    void didFinishUpdate();
    void didFailUpdate();
    void activateStartingAdsSpot(Completion completion);
    // Wraps a did-start/finish/fail step: on the main queue, and only while the observer it came through
    // is still this session's.
    kit::services::KX3StateObserver::Block onMain(
        void (KXPBrevanto::*step)(), const std::shared_ptr<kit::services::KX3StateObserver>& observer);

    std::weak_ptr<kit::ui::Window> m_mainWindow;
    bool m_kx3GStarted = false;
    bool m_shouldShowKX3G = false;
    Completion m_startingAdsCompletion;
    std::shared_ptr<kit::services::KX3StateObserver> m_kx3StateObserver;
    uint32_t m_lastConfigurationType = 0;
};

}  // namespace tunavo
