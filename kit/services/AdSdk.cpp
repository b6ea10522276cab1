/*
 * Routes three ad operations through the runtime: each public member only invokes its operation,
 * and the body registered for it on the class does the work. The bodies are registered by the
 * functions handed to the class definition macros. A banner click asks the tracking switch,
 * journals the answer, and goes on to the shared tracker only when the answer is true. Native ad
 * clicks take their own path and do not reach the tracker.
 */
#include "kit/services/AdSdk.h"

#include "kit/runtime/Class.h"
#include "kit/services/Journal.h"

namespace kit::services {

struct AdSdkMethods {
    static void tracker(const kit::runtime::Class& cls) {
        kit::runtime::addMethod<TrackClickForConfiguration>(
            cls, [](AdAnalyticsTracker&, const AdConfiguration& configuration) {
                // The type is journaled as its enum number, so Banner reads 0 and Native 2;
                // reordering the enum would change the entries.
                Journal::shared().record(AdsService, "trackClick",
                                         {{"adType", static_cast<int>(configuration.adType)},
                                          {"customEventClass", configuration.customEventClass}});
            });
    }
    static void nativeAd(const kit::runtime::Class& cls) {
        kit::runtime::addMethod<NativeAdTrackClick>(cls, [](NativeAd& ad) {
            // Nothing here clears the flag, so two clicks on one ad leave one entry.
            if (ad.m_tracked) return;
            ad.m_tracked = true;
            Journal::shared().record(AdsService, "nativeClick", {{"adapter", ad.m_adapterClassName}});
        });
    }
    static void banner(const kit::runtime::Class& cls) {
        kit::runtime::addMethod<EnableAutomaticImpressionAndClickTracking>(
            cls, [](HtmlBannerCustomEvent&) { return false; });
    }
};

KIT_DEFINE_CLASS_WITH_METHODS(AdAnalyticsTracker, AdAnalyticsTracker::ClassName, &AdSdkMethods::tracker)
KIT_DEFINE_CLASS_WITH_METHODS(NativeAd, NativeAd::ClassName, &AdSdkMethods::nativeAd)
KIT_DEFINE_CLASS_WITH_METHODS(HtmlBannerCustomEvent, HtmlBannerCustomEvent::ClassName, &AdSdkMethods::banner)

std::shared_ptr<AdAnalyticsTracker> AdAnalyticsTracker::sharedTracker() {
    static auto tracker = AdAnalyticsTracker::create();
    return tracker;
}

void AdAnalyticsTracker::trackClickForConfiguration(const AdConfiguration& configuration) {
    kit::runtime::invoke<TrackClickForConfiguration>(*this, configuration);
}

void NativeAd::trackClick() {
    kit::runtime::invoke<NativeAdTrackClick>(*this);
}

bool HtmlBannerCustomEvent::enableAutomaticImpressionAndClickTracking() {
    return kit::runtime::invoke<EnableAutomaticImpressionAndClickTracking>(*this);
}

void HtmlBannerCustomEvent::click() {
    // Asked once and kept, so that the entry and the branch below agree even if a hook would
    // answer differently the second time.
    bool automatic = enableAutomaticImpressionAndClickTracking();
    Journal::shared().record(AdsService, "bannerClick", {{"automaticTracking", automatic}});
    if (automatic)
        AdAnalyticsTracker::sharedTracker()->trackClickForConfiguration(
            {AdConfigurationType::Banner, objectClass().name()});
}

}  // namespace kit::services
