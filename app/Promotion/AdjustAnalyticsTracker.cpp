/*
 * Turns launches, purchases and ad clicks into attribution events, using one process-wide
 * configuration that appDidLaunch stores. Launch and purchase calls come straight from the app,
 * while clicks arrive through replaced methods of the ad SDK, which report the adapter class and
 * then let the SDK's own handling run. A click must first match a network in the map, and every
 * kind of event then needs its token; failing either, nothing is sent. The replacements stay
 * installed for the life of the process, but they read the configuration at the time of each
 * click.
 */
#include "app/Promotion/AdjustAnalyticsTracker.h"

#include <array>
#include <charconv>
#include <mutex>

#include "app/Promotion/AdjustAdNetworkMapper.h"
#include "app/Promotion/ORNRuntime.h"
#include "kit/base/Log.h"
#include "kit/services/AttributionSdk.h"

namespace tunavo {

namespace {
using kit::services::AttributionEvent;
using kit::services::AttributionSdk;

// Indexed by the numeric value of AdjustAdType, so the order here must follow the enum: 1 is
// "banner", 3 is "native".
constexpr std::array<const char*, 4> AdTypeTexts = {"unknown", "banner", "interstitial", "native"};
constexpr const char* LaunchLog = "AdjustAnalytics [Launch]";
constexpr const char* InAppLog =
    "AdjustAnalytics [InApp] amount:%f currency:%s productId:%s transactionId:%s";
constexpr const char* ClickLog = "AdjustAnalytics [Click] adType:%s networkKey:%s";

// Returns a reference to the slot itself, so that assigning to the result or resetting it changes
// the shared configuration.
std::shared_ptr<AdjustAnalyticsConfig>& currentConfig() {
    static std::shared_ptr<AdjustAnalyticsConfig> config;
    return config;
}

// The shortest text that reads back as the same number ("0.99", "5").
std::string numberText(double value) {
    // The shortest round-trip form of a double takes at most 24 characters, so 32 are enough; the
    // "%g" fallback would lose digits beyond six.
    std::array<char, 32> buffer{};
    auto [end, error] = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value);
    return error == std::errc() ? std::string(buffer.data(), end) : kit::format("%g", value);
}

// An event goes out only with its token: the service cannot file one without it.
std::shared_ptr<AttributionEvent> eventWithToken(const std::optional<std::string>& token, const char* kind) {
    // An empty token counts as absent. Callers must test the result for null before adding
    // parameters.
    if (!token || token->empty()) {
        kit::logf("AdjustAnalytics: no %s event token is configured; the event is not sent", kind);
        return nullptr;
    }
    return AttributionEvent::create(*token);
}
}  // namespace

std::shared_ptr<AdjustAnalyticsConfig> AdjustAnalyticsTracker::config() {
    return currentConfig();
}

void AdjustAnalyticsTracker::resetForTesting() {
    currentConfig().reset();
}

// The configuration is stored before anything reads it, since trackLaunch takes its token from
// there. Click patches are installed only when a click token is present; launching again without
// one leaves earlier patches in place, but their clicks then stop at the token check.
void AdjustAnalyticsTracker::appDidLaunch(std::shared_ptr<AdjustAnalyticsConfig> config) {
    currentConfig() = std::move(config);
    if (currentConfig() && currentConfig()->clickEventToken()) configureAdsTracker();
    trackLaunch();
}

void AdjustAnalyticsTracker::appWillEnterForeground() {
    trackLaunch();
}

void AdjustAnalyticsTracker::configureAdsTracker() {
    AdAnalyticsTrackerAdjustClick::injectAdjustClick();
    NativeAdAdjustClick::injectAdjustClick();
    configureBannerTracker();
}

void AdjustAnalyticsTracker::configureBannerTracker() {
    HtmlBannerCustomEventClickPatch::injectClickPatch();
}

void AdjustAnalyticsTracker::trackLaunch() {
    auto config = currentConfig();
    // With no configuration the expression yields an empty optional, which eventWithToken treats
    // like a missing token, so no separate null check is needed.
    auto event = eventWithToken(config ? config->launchEventToken() : std::nullopt, "launch");
    if (!event) return;
    AttributionSdk::trackEvent(*event);
    kit::log(LaunchLog);
}

// The revenue travels twice: as the event's own revenue with its currency, and as the text
// parameter "amount", where 0.99 becomes "0.99".
void AdjustAnalyticsTracker::trackInAppWithProductId(const std::string& productId, double revenue,
                                                     const std::string& currency,
                                                     const std::string& transactionId) {
    auto config = currentConfig();
    auto event = eventWithToken(config ? config->inAppEventToken() : std::nullopt, "in-app");
    if (!event) return;
    event->setRevenue(revenue, currency);
    event->setTransactionId(transactionId);
    event->addCallbackParameter("assetName", productId);
    event->addCallbackParameter("store_currency", currency);
    event->addCallbackParameter("amount", numberText(revenue));
    AttributionSdk::trackEvent(*event);
    kit::logf(InAppLog, revenue, currency.c_str(), productId.c_str(), transactionId.c_str());
}

// The map lookup comes first, so clicks from adapters that are not listed end silently, without
// the log about a missing token.
void AdjustAnalyticsTracker::trackClickForAdNetwork(const std::string& className, int adType) {
    auto network = AdjustAdNetworkMapper::networkKeyForClassName(className);
    if (!network) return;
    auto config = currentConfig();
    auto event = eventWithToken(config ? config->clickEventToken() : std::nullopt, "click");
    if (!event) return;
    // Guards the array index, because the type arrives as a plain int. A value such as 7 still
    // sends the event, but without "adType", and the log shows "(null)".
    bool knownType = adType >= 0 && adType < static_cast<int>(AdTypeTexts.size());
    event->addCallbackParameter("adNetwork", *network);
    if (knownType) event->addCallbackParameter("adType", AdTypeTexts[static_cast<size_t>(adType)]);
    AttributionSdk::trackEvent(*event);
    kit::logf(ClickLog, knownType ? AdTypeTexts[static_cast<size_t>(adType)] : "(null)", network->c_str());
}

void AdAnalyticsTrackerAdjustClick::injectAdjustClick() {
    using kit::services::AdAnalyticsTracker;
    using kit::services::TrackClickForConfiguration;
    static std::once_flag once;
    std::call_once(once, [] {
        // Nothing is replaced when the SDK's class does not implement the method. The once flag is
        // used up all the same, so later calls do not try again.
        if (!kit::runtime::implements<TrackClickForConfiguration>(AdAnalyticsTracker::staticClass())) return;
        auto previous = std::make_shared<TrackClickForConfiguration::Imp>();
        auto replaced = replaceMethodImplementationWithBlock<TrackClickForConfiguration>(
            AdAnalyticsTracker::staticClass(),
            [previous](AdAnalyticsTracker& tracker, const kit::services::AdConfiguration& configuration) {
                // Configuration types other than banner and interstitial keep this value and are
                // reported as "unknown".
                AdjustAdType type = AdjustAdType::Unknown;
                if (configuration.adType == kit::services::AdConfigurationType::Banner)
                    type = AdjustAdType::Banner;
                if (configuration.adType == kit::services::AdConfigurationType::Interstitial)
                    type = AdjustAdType::Interstitial;
                // Reported under the custom event class, the name that the network map is searched
                // for.
                AdjustAnalyticsTracker::trackClickForAdNetwork(configuration.customEventClass,
                                                               static_cast<int>(type));
                (*previous)(tracker, configuration);
            });
        if (replaced) *previous = *replaced;
    });
}

void NativeAdAdjustClick::injectAdjustClick() {
    using kit::services::NativeAd;
    using kit::services::NativeAdTrackClick;
    static std::once_flag once;
    std::call_once(once, [] {
        if (!kit::runtime::implements<NativeAdTrackClick>(NativeAd::staticClass())) return;
        auto previous = std::make_shared<NativeAdTrackClick::Imp>();
        auto replaced = replaceMethodImplementationWithBlock<NativeAdTrackClick>(
            NativeAd::staticClass(), [previous](NativeAd& ad) {
                // Repeated clicks on the same ad are not reported again. The flag is read before
                // the SDK's handler runs, so it shows the state in which the click found the ad.
                if (!ad.hasTrackedClick()) trackClickForNativeAd(ad);
                (*previous)(ad);
            });
        if (replaced) *previous = *replaced;
    });
}

void NativeAdAdjustClick::trackClickForNativeAd(const kit::services::NativeAd& ad) {
    AdjustAnalyticsTracker::trackClickForAdNetwork(ad.adapterClassName(),
                                                   static_cast<int>(AdjustAdType::Native));
}

// HTML banners then send their clicks through the SDK's click tracking, and so through the tracker patch.
void HtmlBannerCustomEventClickPatch::injectClickPatch() {
    using kit::services::EnableAutomaticImpressionAndClickTracking;
    static std::once_flag once;
    std::call_once(once, [] {
        // Unlike the other patches, this one keeps no previous implementation: the answer is a
        // constant true and the method's former body is no longer consulted.
        replaceMethodImplementationWithBlock<EnableAutomaticImpressionAndClickTracking>(
            kit::services::HtmlBannerCustomEvent::staticClass(),
            [](kit::services::HtmlBannerCustomEvent&) { return true; });
    });
}

}  // namespace tunavo
