/*
 * Serves a store link in one of two ways: as a product sheet over the topmost settled screen, or
 * as a rewritten affiliate URL handed back to the caller. A presenting flag admits one sheet at a
 * time, from the moment it is shown until its dismissal has completed, and a separate loading flag
 * covers the product request. The delegate's call and the move to the background both close the
 * sheet through the same two-argument method. The link being shown is remembered so that the
 * opening and closing notifications can both carry it.
 */
#include "app/Promotion/ALAffiliateManager.h"

#include <algorithm>

#include "app/Promotion/ALAffiliateLink.h"
#include "app/Promotion/ALAffiliatePatches.h"
#include "app/Promotion/LinkText.h"
#include "kit/base/Log.h"
#include "kit/foundation/loop/NotificationCenter.h"
#include "kit/foundation/system/Bundle.h"
#include "kit/foundation/system/Url.h"
#include "kit/runtime/Class.h"
#include "kit/ui/Application.h"
#include "kit/ui/Availability.h"

namespace tunavo {

KIT_DEFINE_CLASS(ALAffiliateManager, "ALAffiliateManager")

namespace {
constexpr const char* CobrandTokenKey = "ORNAppCobrandToken";
constexpr const char* CampaignTokenFormat = "wrapper_%s";
constexpr const char* UnknownCobrand = "unknown";
constexpr const char* AffiliateSupportedSystem = "8.0";
constexpr const char* StoreKitParameter = "sktag";
constexpr const char* CampaignPrefix = "ct=";
constexpr const char* AppIdMarker = "id";
constexpr const char* LoadErrorFormat = "Error %s with User Info %s.";

// Never destroyed, as the platform's shared instances: the manager holds the main window, whose screens,
// were they let go while the process exits, would reach for other shared instances already gone.
std::shared_ptr<ALAffiliateManager>& sharedManagerSlot() {
    static auto* manager = new std::shared_ptr<ALAffiliateManager>();
    return *manager;
}

// The platform's reading of a text as a boolean.
bool textBoolValue(const std::string& text) {
    // Traced examples: " -007" loses the blank, the sign and two zeros, stops at "7" and is true;
    // "0" runs out of characters and is false; "no" stops at "n" and is false.
    size_t i = text.find_first_not_of(" \t\n\r");
    if (i == std::string::npos) return false;
    if (text[i] == '+' || text[i] == '-') ++i;
    while (i < text.size() && text[i] == '0') ++i;
    if (i >= text.size()) return false;
    char c = text[i];
    return (c >= '1' && c <= '9') || c == 'Y' || c == 'y' || c == 'T' || c == 't';
}

bool isInTransition(const kit::ui::ViewController& controller) {
    return controller.isBeingPresented() || controller.isBeingDismissed() ||
           controller.isMovingToParentViewController() || controller.isMovingFromParentViewController();
}
}  // namespace

std::shared_ptr<ALAffiliateManager> ALAffiliateManager::sharedManager() {
    auto& manager = sharedManagerSlot();
    if (!manager) manager = ALAffiliateManager::create();
    return manager;
}

ALAffiliateManager::ALAffiliateManager() {
    // The handler holds a bare this, so the subscription is kept as a member and must not outlive
    // the manager.
    m_backgroundObserver = kit::NotificationCenter::defaultCenter().addObserver(
        kit::UIApplicationDidEnterBackgroundNotification, nullptr,
        [this](const kit::Notification&) { applicationDidEnterBackground(); });
}

void ALAffiliateManager::resetForTesting() {
    auto& manager = sharedManagerSlot();
    if (!manager) return;
    // The fields are cleared in place instead of replacing the instance, so the background
    // observer and anyone holding the manager keep a valid object. The activated flag is left
    // alone because the patches stay installed.
    manager->m_mainWindow.reset();
    manager->m_productViewController.reset();
    manager->m_isPresentingStoreProduct = false;
    manager->m_isLoadingStoreProduct = false;
    manager->m_targetURL.reset();
    manager->m_validCampaigns.reset();
}

void ALAffiliateManager::activateForWindow(std::shared_ptr<kit::ui::Window> window) {
    // The window is stored before the patches go in, since topMostController starts from its root
    // and finds no presenter without it. A later call replaces the window.
    m_mainWindow = std::move(window);
    UIApplicationALAffiliateLink::al_activateAffiliation();
    SKStoreProductViewControllerAffiliateLink::al_activateAffiliation();
    m_isActivatedAffiliate = true;
}

std::string ALAffiliateManager::campaignToken() const {
    auto bundle = kit::Bundle::main();
    auto token = bundle ? bundle->infoValue(CobrandTokenKey).asString() : std::nullopt;
    // An empty token counts as a missing one, giving "wrapper_unknown"; a token "abc" gives
    // "wrapper_abc".
    return kit::format(CampaignTokenFormat, token && !token->empty() ? token->c_str() : UnknownCobrand);
}

kit::Dictionary ALAffiliateManager::affiliateParametersWithItunesID(const std::string& itunesID) const {
    using namespace kit::services;
    // Below the supported system version the sheet gets the item identifier alone, without token
    // or campaign.
    if (!isAffiliateSupportedOS()) return {{StoreProductParameterITunesItemIdentifier, itunesID}};
    return {{StoreProductParameterITunesItemIdentifier, itunesID},
            {StoreProductParameterAffiliateToken, ALAffiliateToken},
            {StoreProductParameterCampaignToken, campaignToken()}};
}

void ALAffiliateManager::applicationDidEnterBackground() {
    // The local pointer keeps the sheet alive through the call, which resets the member holding
    // it. The dismissal is not animated because the application is leaving the screen.
    if (auto sheet = m_productViewController) productViewControllerDidFinish(*sheet, false);
}

bool ALAffiliateManager::isAffiliateSupportedOS() const {
    return kit::ui::systemVersionAtLeast(AffiliateSupportedSystem);
}

bool ALAffiliateManager::canShowStoreProductForURL(const std::string& url) const {
    // All four conditions must hold, so a valid app link without a true "sktag" parameter still
    // answers false.
    return isAffiliateSupportedOS() && ALAffiliateLink::isValidAppLink(url) && extractITunesIDFromURL(url) &&
           isEnabledStoreKitForURL(url);
}

bool ALAffiliateManager::isEnabledStoreKitForURL(const std::string& url) const {
    auto parameters = parametersFromURL(url);
    // The key is tested first because at() throws on a missing one.
    if (!parameters || !parameters->contains(StoreKitParameter)) return false;
    return textBoolValue(parameters->at(StoreKitParameter));
}

std::optional<std::map<std::string, std::string>> ALAffiliateManager::parametersFromURL(
    const std::optional<std::string>& url) const {
    return linktext::parametersFromURL(url);
}

// From the window's root along the presented screens, stopping before one that is still moving.
std::shared_ptr<kit::ui::ViewController> ALAffiliateManager::topMostController() const {
    auto current = m_mainWindow ? m_mainWindow->rootViewController() : nullptr;
    if (!current) return nullptr;
    while (auto next = current->presentedViewController()) {
        if (isInTransition(*next)) break;
        current = next;
    }
    // The loop tests only the presented screens, so the root gets its own test here. A null answer
    // makes showStoreProductForURL return false.
    return isInTransition(*current) ? nullptr : current;
}

bool ALAffiliateManager::showStoreProductForURL(const std::string& url) {
    // The flag stays up until the dismissal completes, so a link arriving while the old sheet is
    // still closing is refused too.
    if (m_isPresentingStoreProduct) return false;
    auto presenter = topMostController();
    if (!presenter) return false;
    m_targetURL = url;
    auto itunesID = extractITunesIDFromURL(url);
    if (!itunesID) return false;
    auto sheet = kit::services::StoreProductViewController::create();
    sheet->setDelegate(std::static_pointer_cast<ALAffiliateManager>(shared_from_this()));
    showLoading();
    // Raised before the load starts, so a handler that runs at once still leaves the flag down at
    // the end.
    m_isLoadingStoreProduct = true;
    // A weak pointer keeps a pending load from extending the manager's life; the handler does
    // nothing once the manager is gone.
    std::weak_ptr<ALAffiliateManager> weak = std::static_pointer_cast<ALAffiliateManager>(shared_from_this());
    sheet->loadProductWithParameters(
        affiliateParametersWithItunesID(*itunesID), [weak](bool, std::optional<kit::Error> error) {
            auto self = weak.lock();
            if (!self) return;
            self->hideLoading();
            self->m_isLoadingStoreProduct = false;
            // A failed load is only logged here; the sheet stays up until it is closed in the
            // usual way.
            if (error) kit::logf(LoadErrorFormat, error->toString().c_str(), error->description.c_str());
        });
    // Set before the notification is posted, so an observer asking whether a sheet is being
    // presented gets true.
    m_isPresentingStoreProduct = true;
    postWithURL(ALWillShowStoreProductNotification, m_targetURL);
    presenter->presentViewController(sheet, true);
    // Kept so that the move to the background can find the sheet and close it.
    m_productViewController = sheet;
    return true;
}

std::optional<std::string> ALAffiliateManager::affiliatedURLWithURL(
    const std::optional<std::string>& url) const {
    if (!url) return std::nullopt;
    // A campaign already in the link survives only if it is on the valid list; otherwise the
    // bundle's own campaign replaces it.
    std::string campaign = extractCampaignTokenFromLink(*url).value_or(campaignToken());
    std::string rewritten = ALAffiliateLink::affiliateLink(*url, ALAffiliateToken, campaign);
    if (!kit::Url::parse(rewritten)) {
        kit::logf("ALAffiliateManager: the rewritten link \"%s\" is not a URL", rewritten.c_str());
        return std::nullopt;
    }
    return rewritten;
}

std::optional<std::string> ALAffiliateManager::extractITunesIDFromURL(const std::string& url) const {
    auto appId = ALAffiliateLink::extractAppIdFromLink(url);
    if (!appId) return std::nullopt;
    // The marker is stripped wherever it occurs: "id42" becomes "42", and a bare "id" becomes
    // empty and counts as no identifier.
    std::string itunesID = linktext::removingAll(*appId, AppIdMarker);
    if (itunesID.empty()) return std::nullopt;
    return itunesID;
}

void ALAffiliateManager::showLoading() {
    kit::ui::Application::sharedApplication().setNetworkActivityIndicatorVisible(true);
}

void ALAffiliateManager::hideLoading() {
    kit::ui::Application::sharedApplication().setNetworkActivityIndicatorVisible(false);
}

void ALAffiliateManager::productViewControllerDidFinish(
    kit::services::StoreProductViewController& controller) {
    productViewControllerDidFinish(controller, true);
}

void ALAffiliateManager::productViewControllerDidFinish(kit::services::StoreProductViewController& controller,
                                                        bool animated) {
    // Closing during a load turns the indicator off at once; the loading flag itself is lowered by
    // the load's handler.
    if (m_isLoadingStoreProduct) hideLoading();
    std::weak_ptr<ALAffiliateManager> weak = std::static_pointer_cast<ALAffiliateManager>(shared_from_this());
    auto finished = [weak] {
        auto self = weak.lock();
        if (!self) return;
        // The flag drops before the notification goes out, so an observer of the closing can open
        // another sheet straight away.
        self->m_isPresentingStoreProduct = false;
        self->postWithURL(ALDidHideStoreProductNotification, self->m_targetURL);
    };
    if (auto* presenter = controller.presentingViewController()) {
        presenter->dismissViewControllerAnimated(animated, finished);
    } else {
        kit::log("ALAffiliateManager: the store sheet has no presenting screen; it is taken as closed");
        // With nothing to dismiss, the completion is run by hand; otherwise the presenting flag
        // would stay up and later sheets would be refused.
        finished();
    }
    // Let go without waiting for the animation, so a move to the background during the dismissal
    // does not close the sheet a second time.
    m_productViewController.reset();
}

std::optional<std::string> ALAffiliateManager::extractCampaignTokenFromLink(const std::string& link) const {
    if (!m_validCampaigns) return std::nullopt;
    for (const auto& element : linktext::split(linktext::afterLastQuestionMark(link), '&')) {
        // With "spring" as the only valid campaign, "mt=8&ct=other&ct=spring" skips the first
        // element, rejects "other" and answers "spring". An unlisted value does not end the
        // search.
        if (!element.starts_with(CampaignPrefix)) continue;
        std::string value = linktext::removingAll(element, CampaignPrefix);
        if (std::find(m_validCampaigns->begin(), m_validCampaigns->end(), value) != m_validCampaigns->end())
            return value;
    }
    return std::nullopt;
}

void ALAffiliateManager::postWithURL(const char* name, const std::optional<std::string>& url) const {
    kit::Dictionary info;
    // Without a URL the key is left out altogether, so observers must expect it to be absent.
    if (url) info[ALOpenURLInfoKey] = *url;
    kit::NotificationCenter::defaultCenter().post(name, nullptr, std::move(info));
}

}  // namespace tunavo
