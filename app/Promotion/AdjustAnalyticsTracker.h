// The attribution event tracker: launch events (at start and on every return to the foreground), in-app
// purchase events and ad-click events fed by patches of the ad SDK's click tracking, each sent to the
// attribution SDK under its configured token. Class operations over one process-wide configuration; main
// thread.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "app/Promotion/AdjustAnalyticsConfig.h"
#include "kit/services/AdSdk.h"

namespace tunavo {

// Ad types as the click events name them.
enum class AdjustAdType { Unknown = 0, Banner = 1, Interstitial = 2, Native = 3 };

struct AdjustAnalyticsTracker {
    static void appDidLaunch(std::shared_ptr<AdjustAnalyticsConfig> config);
    static void appWillEnterForeground();
    static void configureAdsTracker();
    static void configureBannerTracker();
    static void trackClickForAdNetwork(const std::string& className, int adType);
    static void trackInAppWithProductId(const std::string& productId, double revenue,
                                        const std::string& currency, const std::string& transactionId);
    static void trackLaunch();
    static std::shared_ptr<AdjustAnalyticsConfig> config();
    // Tests: forgets the configuration; installed patches stay.
    static void resetForTesting();
};

// The click patches of the ad SDK's classes, each installed once per process.
struct AdAnalyticsTrackerAdjustClick {
    static void injectAdjustClick();
};
struct NativeAdAdjustClick {
    static void injectAdjustClick();
    static void trackClickForNativeAd(const kit::services::NativeAd& ad);
};
struct HtmlBannerCustomEventClickPatch {
    static void injectClickPatch();
};

}  // namespace tunavo
