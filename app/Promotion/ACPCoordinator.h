// The cross-promotion link coordinator: recognises store links whose "datatag" carries an attribution link
// and a click token, reports the click (the attribution link with a chained campaign, loaded in a hidden
// web view, and a click event), and keeps the campaign this installation came through, as the
// attribution service reports it. Lives for the whole process (sharedInstance); main thread.
#pragma once

#include <memory>
#include <optional>
#include <set>
#include <string>

#include "kit/foundation/data/Value.h"
#include "kit/runtime/Object.h"
#include "kit/services/AttributionSdk.h"
#include "kit/ui/Application.h"
#include "kit/ui/WebView.h"

namespace tunavo {

inline constexpr const char* ACPCoordinatorDidReceiveCampaignNotification =
    "ACPCoordinatorDidReceiveCampaignNotification";
inline constexpr const char* ACPCampaignKey = "campaignKey";
inline constexpr const char* AdjustCachedCampaignKey = "AdjustCachedCampaignKey";

class ACPCoordinator : public kit::Object,
                       public kit::ui::WebViewDelegate,
                       public kit::services::AttributionDelegate {
    KIT_OBJECT(ACPCoordinator, kit::Object)
public:
    static std::shared_ptr<ACPCoordinator> sharedInstance();

    // Reports the click of an accepted URL; answers the URL unchanged on every path.
    std::string handleAdjustURL(const std::string& url);
    bool canHandleURL(const std::optional<std::string>& url);
    std::shared_ptr<kit::ui::WebView> webView();

    std::optional<bool> shouldStartLoadWithRequest(kit::ui::WebView&, const std::string& url,
                                                   kit::ui::WebViewNavigationType) override;
    void attributionChanged(const kit::services::Attribution& attribution) override;

    std::optional<std::string> extractDataContainerFromURL(const std::string& url) const;
    std::optional<kit::Value> infoDictionaryFromDataContainer(
        const std::optional<std::string>& container) const;
    std::optional<std::string> extractAdjustURLFromDataContainer(
        const std::optional<std::string>& container) const;
    std::optional<std::string> extractAdjustClickEventTokenFromDataContainer(
        const std::optional<std::string>& container) const;
    std::optional<std::string> extractURLCampaignFromAdjustURL(const std::optional<std::string>& url) const;
    std::string outgoingCampaignWithURLCampaign(const std::optional<std::string>& urlCampaign,
                                                const std::optional<std::string>& recognizedCampaign) const;
    // The attribution link with "campaign" set and its query sorted and escaped; scheme, host, port and
    // path kept. Unchanged without a link or a campaign; none when the result is not a URL.
    std::optional<std::string> updateAdjustURL(const std::optional<std::string>& url,
                                               const std::optional<std::string>& campaign) const;
    std::string campaignWithURLCampaign(const std::optional<std::string>& urlCampaign,
                                        const std::optional<std::string>& recognizedCampaign) const;
    std::optional<std::string> cleanCampaignFromInputCampaign(
        const std::optional<std::string>& campaign) const;
    void trackClickWithEventToken(const std::string& token, const std::string& outgoingCampaign);

    bool verboseLoggingEnabled() const { return m_verboseLoggingEnabled; }
    void setVerboseLoggingEnabled(bool enabled) { m_verboseLoggingEnabled = enabled; }
    const std::optional<std::string>& recognizedCampaign() const { return m_recognizedCampaign; }
    // The click tasks still running.
    const std::set<kit::ui::BackgroundTaskIdentifier>& backgroundTasks() const { return m_backgroundTasks; }

    static constexpr double ClickTaskDuration = 90;
    // Tests: a fresh coordinator (reads the stored campaign again) at the next sharedInstance.
    static void resetForTesting();

protected:
    ACPCoordinator();

private:
    void clearWebviewCookies();
    void performBackgroundRequestWithURL(const std::string& url);
    void restoreAdjustCampaign();
    void saveAdjustCampaign();
    void finishBackgroundTask(kit::ui::BackgroundTaskIdentifier identifier);
    void reportClick(const std::string& url);

    bool m_verboseLoggingEnabled = true;
    std::shared_ptr<kit::ui::WebView> m_webView;
    std::optional<std::string> m_recognizedCampaign;
    std::set<kit::ui::BackgroundTaskIdentifier> m_backgroundTasks;
};

// Installs the cross-promotion wrapper of the application's open-URL call, once per process.
struct UIApplicationAdjustCrossPromo {
    static void injectAdjustCrossPromo();
    static void acp_replaceMethodImplementation();
};

}  // namespace tunavo
