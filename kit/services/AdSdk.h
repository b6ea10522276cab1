// The ad SDK's click tracking stand-in: the three hookable operations through which its clicks pass (the
// analytics tracker's click for an ad configuration, the native ad's click, and the HTML banner's switch
// for automatic click tracking). Each own body records in the journal under "ads". Main thread.
#pragma once

#include <memory>
#include <string>

#include "kit/runtime/Hookable.h"
#include "kit/runtime/Object.h"

namespace kit::services {

inline constexpr const char* AdsService = "ads";

enum class AdConfigurationType { Banner = 0, Interstitial = 1, Native = 2 };

struct AdConfiguration {
    AdConfigurationType adType = AdConfigurationType::Banner;
    std::string customEventClass;  // the class name of the network's custom event
};

class AdAnalyticsTracker : public kit::Object {
    KIT_OBJECT(AdAnalyticsTracker, kit::Object)
public:
    static std::shared_ptr<AdAnalyticsTracker> sharedTracker();
    // Hookable: records the click.
    void trackClickForConfiguration(const AdConfiguration& configuration);
    static constexpr const char* ClassName = "AdAnalyticsTracker";

protected:
    AdAnalyticsTracker() = default;
};

using TrackClickForConfiguration =
    kit::runtime::Op<AdAnalyticsTracker, "trackClickForConfiguration:", void(const AdConfiguration&)>;

class NativeAd : public kit::Object {
    KIT_OBJECT(NativeAd, kit::Object)
public:
    const std::string& adapterClassName() const { return m_adapterClassName; }
    bool hasTrackedClick() const { return m_tracked; }
    // Hookable: records the first click and marks it tracked; later clicks are not recorded.
    void trackClick();
    static constexpr const char* ClassName = "NativeAd";

protected:
    explicit NativeAd(std::string adapterClassName) : m_adapterClassName(std::move(adapterClassName)) {}

private:
    friend struct AdSdkMethods;
    std::string m_adapterClassName;
    bool m_tracked = false;
};

using NativeAdTrackClick = kit::runtime::Op<NativeAd, "trackClick", void()>;

class HtmlBannerCustomEvent : public kit::Object {
    KIT_OBJECT(HtmlBannerCustomEvent, kit::Object)
public:
    // Hookable: whether the SDK tracks the banner's clicks itself; no on its own.
    bool enableAutomaticImpressionAndClickTracking();
    // Input: the user taps the banner. When automatic tracking is on, the click goes to the analytics
    // tracker as a banner of this custom event class; otherwise it is only recorded.
    void click();
    static constexpr const char* ClassName = "HtmlBannerCustomEvent";

protected:
    HtmlBannerCustomEvent() = default;
};

using EnableAutomaticImpressionAndClickTracking =
    kit::runtime::Op<HtmlBannerCustomEvent, "enableAutomaticImpressionAndClickTracking", bool()>;

}  // namespace kit::services
