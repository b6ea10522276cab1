/*
 * Hooks the application's URL opening and reports clicks on store links that carry a data
 * container in their query. The container is Base64 of a JSON object that may hold an attribution
 * link and an event token. A click combines the campaign in that link with the last recognized
 * one, loads the link with the new campaign in a web view of its own, and tracks an event under
 * the same campaign. The recognized campaign comes from attribution callbacks and is kept in the
 * user defaults, so it outlives the process.
 */
#include "app/Promotion/ACPCoordinator.h"

#include <unicode/regex.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <mutex>
#include <vector>

#include "app/Promotion/ACPHelper.h"
#include "app/Promotion/ORNRuntime.h"
#include "kit/base/Exception.h"
#include "kit/base/Log.h"
#include "kit/foundation/data/JSON.h"
#include "kit/foundation/data/UserDefaults.h"
#include "kit/foundation/loop/NotificationCenter.h"
#include "kit/foundation/loop/Queues.h"
#include "kit/foundation/system/Url.h"
#include "kit/net/HttpCookieStorage.h"
#include "kit/runtime/Class.h"

namespace tunavo {

KIT_DEFINE_CLASS(ACPCoordinator, "ACPCoordinator")

namespace {
constexpr const char* DataContainerParameter = "datatag";
constexpr const char* AdjustURLMember = "adjust_url";
constexpr const char* ClickTokenMember = "adjust_click_event_token";
constexpr const char* CampaignParameter = "campaign";
constexpr const char* CampaignCallbackParameter = "campaign_name";
constexpr const char* CrossPromoPrefix = "Crosspromo";
constexpr const char* CampaignSeparator = "__";
// Three word characters between the first two carets, then a run of word characters closed by
// three carets: "^abc^spring^^^" matches, "^ab^spring^^^" does not.
constexpr const char* CaretPattern = "\\^\\w{3}\\^\\w+\\^{3}";
constexpr const char* UnknownCampaign = "unknown";
constexpr const char* OrganicTracker = "Organic";
constexpr const char* OrganicCampaign = "organic";
// Unreserved characters stay; in names the brackets and the dot stay as well.
constexpr kit::CharacterSet ValueAllowed = kit::CharacterSet::alphanumerics().adding("-._~");
constexpr kit::CharacterSet NameAllowed = ValueAllowed.adding("[]");

// Returns a reference, so that sharedInstance can fill the one slot and resetForTesting can empty
// it.
std::shared_ptr<ACPCoordinator>& sharedCoordinatorSlot() {
    static std::shared_ptr<ACPCoordinator> coordinator;
    return coordinator;
}

const char* orNull(const std::optional<std::string>& text) {
    return text ? text->c_str() : "(null)";
}

// The first match of the ICU pattern in the text, or none.
std::optional<std::string> firstMatch(const std::string& pattern, const std::string& text) {
    // ICU functions do nothing when handed a failed status, so it has to start as U_ZERO_ERROR;
    // one check after construction then covers the pattern as well.
    UErrorCode status = U_ZERO_ERROR;
    // The matcher reads the input in place: it must outlive the matcher.
    const icu::UnicodeString input = icu::UnicodeString::fromUTF8(text);
    icu::RegexMatcher matcher(icu::UnicodeString::fromUTF8(pattern), input, 0, status);
    if (U_FAILURE(status)) {
        ACPLog("campaign pattern %s could not be built: %s", pattern.c_str(), u_errorName(status));
        return std::nullopt;
    }
    // find searches anywhere in the text, so characters before or after the match do not prevent
    // it.
    if (!matcher.find(status) || U_FAILURE(status)) return std::nullopt;
    std::string match;
    matcher.group(status).toUTF8String(match);
    return match;
}

// Throws when the container's JSON is, say, an array; in reportClick this happens at the first
// extraction, so neither the request nor the event goes out.
std::optional<std::string> stringMember(const kit::Value& info, const char* member) {
    if (!info.dictionary())
        throw kit::Exception("NSInvalidArgumentException", "the data container is not a JSON object");
    return info[member].asString();
}
}  // namespace

std::shared_ptr<ACPCoordinator> ACPCoordinator::sharedInstance() {
    auto& coordinator = sharedCoordinatorSlot();
    // The check and the creation take no lock, so first calls must not race on different threads.
    if (!coordinator) coordinator = ACPCoordinator::create();
    return coordinator;
}

void ACPCoordinator::resetForTesting() {
    // The next sharedInstance call builds a new coordinator, whose constructor reads the campaign
    // from the user defaults again.
    sharedCoordinatorSlot().reset();
}

ACPCoordinator::ACPCoordinator() {
    restoreAdjustCampaign();
}

// Both conditions are evaluated even when the first fails, so the log names each reason for a
// refusal.
bool ACPCoordinator::canHandleURL(const std::optional<std::string>& url) {
    bool itunes = ACPHelper::isValidItunesURL(url);
    if (!itunes) ACPLog("could not handle non itunes URL: %s", orNull(url));
    auto parameters = ACPHelper::parametersFromURL(url);
    bool tagged = parameters && parameters->contains(DataContainerParameter);
    if (!tagged) ACPLog("doesn't have 'datatag' parameter for URL: %s", orNull(url));
    return itunes && tagged;
}

// A std::exception from the reporting is logged and goes no further, so the caller gets its URL
// back whether or not the click was reported.
std::string ACPCoordinator::handleAdjustURL(const std::string& url) {
    try {
        reportClick(url);
    } catch (const std::exception& exception) {
        ACPLog("exception: %s", exception.what());
    }
    return url;
}

void ACPCoordinator::reportClick(const std::string& url) {
    ACPLog("incoming URL: %s", url.c_str());
    auto container = extractDataContainerFromURL(url);
    if (!container) return;
    auto adjustURL = extractAdjustURLFromDataContainer(container);
    ACPLog("detected adjust URL: %s", orNull(adjustURL));
    auto urlCampaign = extractURLCampaignFromAdjustURL(adjustURL);
    ACPLog("incoming campaign: %s", orNull(urlCampaign));
    // Always yields text: with neither a link campaign nor a recognized one it is
    // "Crosspromo___unknown", the third underscore following the empty link campaign. The link and
    // the event below both carry this value.
    std::string outgoing = outgoingCampaignWithURLCampaign(urlCampaign, m_recognizedCampaign);
    ACPLog("outgoing campaign: %s", outgoing.c_str());
    // Without an attribution link this stays empty and no request is made.
    auto outgoingURL = updateAdjustURL(adjustURL, outgoing);
    ACPLog("outgoing URL: %s", orNull(outgoingURL));
    if (outgoingURL) performBackgroundRequestWithURL(*outgoingURL);
    // The click is worth reporting even when the container had no attribution link.
    if (auto token = extractAdjustClickEventTokenFromDataContainer(container)) {
        trackClickWithEventToken(*token, outgoing);
    } else {
        ACPLog("could not find 'adjust_click_event_token param' in 'datatag' body");
    }
}

std::shared_ptr<kit::ui::WebView> ACPCoordinator::webView() {
    if (!m_webView) {
        m_webView = kit::ui::WebView::create();
        // shared_from_this needs an object already owned by a shared_ptr, so this cannot move into
        // the constructor; the view is made on first use instead.
        m_webView->setDelegate(std::static_pointer_cast<ACPCoordinator>(shared_from_this()));
    }
    return m_webView;
}

void ACPCoordinator::clearWebviewCookies() {
    // Empties the whole shared storage, including cookies that other parts of the application have
    // set.
    kit::HttpCookieStorage::sharedStorage().deleteAllCookies();
}

void ACPCoordinator::performBackgroundRequestWithURL(const std::string& url) {
    // Cookies go before the load starts, so that the request does not carry those of an earlier
    // click.
    clearWebviewCookies();
    webView()->loadRequest(url);
}

std::optional<bool> ACPCoordinator::shouldStartLoadWithRequest(kit::ui::WebView&, const std::string& url,
                                                               kit::ui::WebViewNavigationType) {
    // Answers false for a store address, so the background load ends there when the attribution
    // link leads on to the store.
    return !ACPHelper::isValidItunesURL(url);
}

void ACPCoordinator::restoreAdjustCampaign() {
    m_recognizedCampaign = kit::UserDefaults::standardUserDefaults().stringForKey(AdjustCachedCampaignKey);
}

void ACPCoordinator::saveAdjustCampaign() {
    auto defaults = kit::UserDefaults::standardUserDefaults();
    // With no campaign the key is removed, so a later restore does not bring back an outdated one.
    // Failures are only logged, and the value in memory stays in use.
    if (m_recognizedCampaign) {
        if (auto saved = defaults.setObject(*m_recognizedCampaign, AdjustCachedCampaignKey); !saved)
            kit::logf("ACPCoordinator: the campaign could not be saved: %s",
                      saved.error().toString().c_str());
    } else {
        defaults.removeObjectForKey(AdjustCachedCampaignKey);
    }
    if (!defaults.synchronize()) kit::log("ACPCoordinator: the user defaults could not be written");
}

void ACPCoordinator::finishBackgroundTask(kit::ui::BackgroundTaskIdentifier identifier) {
    // The expiry handler and the timer both come here with the same identifier. Only the first
    // finds it in the set, so endBackgroundTask is called once per task.
    if (m_backgroundTasks.erase(identifier) == 0) return;
    kit::ui::Application::sharedApplication().endBackgroundTask(identifier);
}

// Each click keeps its own background task, ended by its own expiry or its own 90-second check.
void ACPCoordinator::trackClickWithEventToken(const std::string& token, const std::string& outgoingCampaign) {
    auto& app = kit::ui::Application::sharedApplication();
    // The handler has to exist before the identifier does, so both share this holder, which is
    // filled when beginBackgroundTaskWithExpirationHandler returns.
    auto task = std::make_shared<kit::ui::BackgroundTaskIdentifier>(kit::ui::BackgroundTaskInvalid);
    // A weak reference keeps the pending timer from prolonging the coordinator's life.
    std::weak_ptr<ACPCoordinator> weak = std::static_pointer_cast<ACPCoordinator>(shared_from_this());
    auto finish = [weak, task] {
        if (auto self = weak.lock()) self->finishBackgroundTask(*task);
    };
    *task = app.beginBackgroundTaskWithExpirationHandler(finish);
    m_backgroundTasks.insert(*task);
    kit::MainQueue::after(ClickTaskDuration, finish);
    auto event = kit::services::AttributionEvent::create(token);
    event->addCallbackParameter(CampaignCallbackParameter, outgoingCampaign);
    kit::services::AttributionSdk::trackEvent(*event);
}

// Reduces a recognized campaign to the part worth passing on: "promo__^abc^spring^^^" becomes
// "^abc^spring^^^", while text without such a part is returned as it is.
std::optional<std::string> ACPCoordinator::cleanCampaignFromInputCampaign(
    const std::optional<std::string>& campaign) const {
    if (!campaign) return std::nullopt;
    const std::string separated = std::string(CampaignSeparator).append(CaretPattern);
    // Has to be tested first: a campaign with the prefix also matches the shorter pattern below,
    // which would strip the "Crosspromo" that campaignWithURLCampaign looks for.
    if (firstMatch(std::string(CrossPromoPrefix).append(separated), *campaign)) return campaign;
    if (auto match = firstMatch(separated, *campaign))
        return match->substr(std::char_traits<char>::length(CampaignSeparator));
    return campaign;
}

// Puts the link's campaign in front of the recognized one. With link campaign "C", a recognized
// "spring" gives "Crosspromo__C_spring", and a recognized "Crosspromo__B_A" gives
// "Crosspromo__C_A_B".
std::string ACPCoordinator::campaignWithURLCampaign(
    const std::optional<std::string>& urlCampaign,
    const std::optional<std::string>& recognizedCampaign) const {
    const std::string marker = std::string(CrossPromoPrefix) + CampaignSeparator;
    std::string recognized = recognizedCampaign.value_or(UnknownCampaign);
    std::optional<std::string> first;
    std::optional<std::string> previous;
    if (size_t found = recognized.find(marker); found != std::string::npos) {
        std::vector<std::string> parts;
        std::string rest = recognized.substr(found + marker.size());
        size_t start = 0;
        // Splits at each single underscore; the piece after the last one is added below the loop,
        // so there is always at least one part.
        for (size_t end; (end = rest.find('_', start)) != std::string::npos; start = end + 1)
            parts.push_back(rest.substr(start, end - start));
        parts.push_back(rest.substr(start));
        // Parts after the second are dropped, so the text does not grow with every further
        // promotion. With a single part both values stay unset.
        if (parts.size() >= 2) {
            first = parts[0];
            previous = parts[1];
        }
    } else {
        previous = recognized;
    }
    // A part that is missing is written as empty text.
    std::string campaign = marker + urlCampaign.value_or("") + "_" + previous.value_or("");
    if (first) campaign += "_" + *first;
    return campaign;
}

std::string ACPCoordinator::outgoingCampaignWithURLCampaign(
    const std::optional<std::string>& urlCampaign,
    const std::optional<std::string>& recognizedCampaign) const {
    return campaignWithURLCampaign(urlCampaign, cleanCampaignFromInputCampaign(recognizedCampaign));
}

// Sets the campaign parameter and rebuilds the link, keeping the other parameters: the query
// "b=2&a=1&campaign=old" with campaign "new" becomes "a=1&b=2&campaign=new". A link without scheme
// or host comes back unchanged.
std::optional<std::string> ACPCoordinator::updateAdjustURL(const std::optional<std::string>& url,
                                                           const std::optional<std::string>& campaign) const {
    if (!url || !campaign) return url;
    auto parsed = kit::Url::parse(*url);
    if (!parsed || !parsed->scheme() || !parsed->host()) {
        ACPLog("exception: the attribution link %s has no scheme or host", url->c_str());
        return url;
    }
    auto parameters = ACPHelper::parametersFromURL(*url).value_or(std::map<std::string, std::string>{});
    parameters[CampaignParameter] = *campaign;
    std::string query;
    for (const auto& [name, value] : parameters) {  // std::map: sorted by name, byte order
        if (!query.empty()) query += '&';
        // Escaping keeps a campaign's own characters from breaking the query: a caret is written
        // as %5E and an ampersand as %26.
        query += kit::addingPercentEscapes(name, NameAllowed) + "=" +
                 kit::addingPercentEscapes(value, ValueAllowed);
    }
    std::string rebuilt = *parsed->scheme() + "://" + *parsed->host();
    if (parsed->port()) rebuilt += ":" + std::to_string(*parsed->port());
    rebuilt += parsed->rawPath() + "?" + query;
    // An empty result makes reportClick skip the request, though the event is still tracked.
    if (!kit::Url::parse(rebuilt)) return std::nullopt;
    return rebuilt;
}

std::optional<std::string> ACPCoordinator::extractDataContainerFromURL(const std::string& url) const {
    auto parameters = ACPHelper::parametersFromURL(url);
    if (!parameters || !parameters->contains(DataContainerParameter)) return std::nullopt;
    // The text is still Base64 here; infoDictionaryFromDataContainer decodes it.
    return parameters->at(DataContainerParameter);
}

// Bad Base64 and bad JSON both give no value, so callers cannot tell them apart. Each extraction
// below decodes the container anew.
std::optional<kit::Value> ACPCoordinator::infoDictionaryFromDataContainer(
    const std::optional<std::string>& container) const {
    auto data = ACPHelper::dataFromBase64DecodedString(container);
    if (!data) return std::nullopt;
    auto info = kit::JSON::parse(*data);
    if (!info) return std::nullopt;
    return *info;
}

std::optional<std::string> ACPCoordinator::extractAdjustURLFromDataContainer(
    const std::optional<std::string>& container) const {
    auto info = infoDictionaryFromDataContainer(container);
    if (!info) return std::nullopt;
    auto text = stringMember(*info, AdjustURLMember);
    // A link that does not parse counts as missing, so the click can still be tracked by its
    // token.
    if (!text || !kit::Url::parse(*text)) return std::nullopt;
    return text;
}

std::optional<std::string> ACPCoordinator::extractAdjustClickEventTokenFromDataContainer(
    const std::optional<std::string>& container) const {
    auto info = infoDictionaryFromDataContainer(container);
    if (!info) return std::nullopt;
    return stringMember(*info, ClickTokenMember);
}

// No value, for a missing link or a link without the parameter, later becomes empty text in the
// outgoing campaign.
std::optional<std::string> ACPCoordinator::extractURLCampaignFromAdjustURL(
    const std::optional<std::string>& url) const {
    if (!url) return std::nullopt;
    auto parameters = ACPHelper::parametersFromURL(*url);
    if (!parameters || !parameters->contains(CampaignParameter)) return std::nullopt;
    return parameters->at(CampaignParameter);
}

void ACPCoordinator::attributionChanged(const kit::services::Attribution& attribution) {
    // The comparison is exact and case-sensitive. For the organic tracker the fixed name replaces
    // whatever campaign the attribution carries.
    m_recognizedCampaign = attribution.trackerName == OrganicTracker
                               ? std::optional<std::string>(OrganicCampaign)
                               : attribution.campaign;
    // Saved before the notification, so observers that read the user defaults find the new
    // campaign. An attribution without a campaign clears the stored one and posts nothing.
    saveAdjustCampaign();
    if (m_recognizedCampaign)
        kit::NotificationCenter::defaultCenter().post(ACPCoordinatorDidReceiveCampaignNotification, this,
                                                      {{ACPCampaignKey, *m_recognizedCampaign}});
}

void UIApplicationAdjustCrossPromo::injectAdjustCrossPromo() {
    static std::once_flag once;
    // A second replacement would wrap the first and report each click twice.
    std::call_once(once, &UIApplicationAdjustCrossPromo::acp_replaceMethodImplementation);
}

// Reports qualifying clicks, then hands every URL on unchanged.
void UIApplicationAdjustCrossPromo::acp_replaceMethodImplementation() {
    // The block needs the former implementation, which is known only once the replacement returns,
    // so it captures this holder and the last step fills it. Injection therefore belongs before
    // the first URL is opened.
    auto previous = std::make_shared<kit::ui::OpenURL::Imp>();
    auto replaced = replaceMethodImplementationWithBlock<kit::ui::OpenURL>(
        kit::ui::Application::staticClass(),
        [previous](kit::ui::Application& app, const std::optional<std::string>& url) {
            auto coordinator = ACPCoordinator::sharedInstance();
            // The returned URL is ignored; the former implementation gets the original argument,
            // whether or not the click was reported.
            if (coordinator->canHandleURL(url)) coordinator->handleAdjustURL(*url);
            return (*previous)(app, url);
        });
    if (replaced) *previous = *replaced;
}

}  // namespace tunavo
