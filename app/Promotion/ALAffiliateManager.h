// The store-affiliate component's single instance: installs the open-URL and store-sheet patches, decides
// between the in-app store sheet and a rewritten store link, presents and closes the sheet, and rewrites
// links with the user's storefront, the affiliate token and a campaign. Lives for the whole process
// (sharedManager); main thread.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "kit/foundation/data/Value.h"
#include "kit/foundation/loop/Subscription.h"
#include "kit/runtime/Object.h"
#include "kit/services/StoreProductViewController.h"
#include "kit/ui/ViewController.h"
#include "kit/ui/Window.h"

namespace tunavo {

inline constexpr const char* ALWillShowStoreProductNotification = "ALWillShowStoreProductNotification";
inline constexpr const char* ALDidHideStoreProductNotification = "ALDidHideStoreProductNotification";
inline constexpr const char* ALWillOpenURLWithoutStoreProductNotification =
    "ALWillOpenURLWithoutStoreProductNotification";
inline constexpr const char* ALOpenURLInfoKey = "ALOpenURLInfoKey";
inline constexpr const char* ALAffiliateToken = "8r5Tw0";

class ALAffiliateManager : public kit::Object, public kit::services::StoreProductViewControllerDelegate {
    KIT_OBJECT(ALAffiliateManager, kit::Object)
public:
    static std::shared_ptr<ALAffiliateManager> sharedManager();

    // Keeps the window and installs both patches (each once per process).
    void activateForWindow(std::shared_ptr<kit::ui::Window> window);
    // "wrapper_" and the bundle's cobrand token ("unknown" without one).
    std::string campaignToken() const;
    kit::Dictionary affiliateParametersWithItunesID(const std::string& itunesID) const;
    void applicationDidEnterBackground();
    bool isAffiliateSupportedOS() const;
    bool canShowStoreProductForURL(const std::string& url) const;
    // The "sktag" parameter read as a boolean: leading blanks, one sign and zeros are not significant;
    // then 1-9, Y, y, T or t is true.
    bool isEnabledStoreKitForURL(const std::string& url) const;
    std::optional<std::map<std::string, std::string>> parametersFromURL(
        const std::optional<std::string>& url) const;
    std::shared_ptr<kit::ui::ViewController> topMostController() const;
    bool showStoreProductForURL(const std::string& url);
    std::optional<std::string> affiliatedURLWithURL(const std::optional<std::string>& url) const;
    std::optional<std::string> extractITunesIDFromURL(const std::string& url) const;
    void showLoading();
    void hideLoading();
    void productViewControllerDidFinish(kit::services::StoreProductViewController& controller) override;
    void productViewControllerDidFinish(kit::services::StoreProductViewController& controller, bool animated);
    std::optional<std::string> extractCampaignTokenFromLink(const std::string& link) const;

    bool isPresentingStoreProduct() const { return m_isPresentingStoreProduct; }
    bool isLoadingStoreProduct() const { return m_isLoadingStoreProduct; }
    bool isActivatedAffiliate() const { return m_isActivatedAffiliate; }
    std::shared_ptr<kit::services::StoreProductViewController> productViewController() const {
        return m_productViewController;
    }
    std::shared_ptr<kit::ui::Window> mainWindow() const { return m_mainWindow; }
    const std::optional<std::string>& targetURL() const { return m_targetURL; }
    const std::optional<std::vector<std::string>>& validCampaignsArray() const { return m_validCampaigns; }
    void setValidCampaignsArray(std::optional<std::vector<std::string>> campaigns) {
        m_validCampaigns = std::move(campaigns);
    }

    // Tests: forgets the window, the sheet and the campaigns; the patches stay installed.
    static void resetForTesting();

protected:
    ALAffiliateManager();

private:
    void postWithURL(const char* name, const std::optional<std::string>& url) const;
    bool m_isPresentingStoreProduct = false;
    bool m_isLoadingStoreProduct = false;
    bool m_isActivatedAffiliate = false;
    std::shared_ptr<kit::services::StoreProductViewController> m_productViewController;
    std::shared_ptr<kit::ui::Window> m_mainWindow;
    std::optional<std::string> m_targetURL;
    std::optional<std::vector<std::string>> m_validCampaigns;
    kit::Subscription m_backgroundObserver;
};

}  // namespace tunavo
