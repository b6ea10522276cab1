// The attribution event tracker: launch and in-app events, and the ad-click patches that only a click
// token switches on.
#include "app/Promotion/AdjustAdNetworkMapper.h"
#include "app/Promotion/tests/PromotionFixture.h"
#include "kit/base/Log.h"
#include "kit/services/AdSdk.h"

using namespace tunavo;
using tunavo::testing::PromotionTest;

namespace {

using kit::services::AttributionService;

class AttributionTracker : public PromotionTest {
protected:
    // Picks only the trackEvent entries of the attribution service, so the counts in the tests are
    // not disturbed by other calls in the journal.
    static std::vector<kit::services::JournalEntry> events() {
        return journal(AttributionService, "trackEvent");
    }
};

TEST_F(AttributionTracker, LaunchEventsGoOutOnlyOnceTheTokenIsKnown) {
    kit::LogCapture log;
    AdjustAnalyticsTracker::appWillEnterForeground();
    EXPECT_TRUE(events().empty()) << "a foreground return before the launch call has no token";

    AdjustAnalyticsTracker::appDidLaunch(
        AdjustAnalyticsConfig::configWithClickEventToken(std::nullopt, std::nullopt, "ab12cd"));
    // Uses the token that appDidLaunch was given. The launch sends one event and this return to
    // the foreground another, which makes the two expected below.
    AdjustAnalyticsTracker::appWillEnterForeground();
    auto sent = events();
    ASSERT_EQ(sent.size(), 2u);
    // The whole field set is compared, so an additional field would fail the test as well.
    for (const auto& event : sent) EXPECT_EQ(event.fields, (kit::services::Fields{{"eventToken", "ab12cd"}}));
    size_t lines = 0;
    // Adds 1 for each line that is exactly this text. The capture spans the early foreground
    // return too, so a total of 2 also shows that nothing was logged for it.
    for (const auto& line : log.lines()) lines += line == "AdjustAnalytics [Launch]";
    EXPECT_EQ(lines, 2u);
}

TEST_F(AttributionTracker, InAppEventsCarryRevenueAndOrderedParameters) {
    // Only the in-app token is set, so the launch leaves the journal empty and the purchase below
    // is the single entry.
    AdjustAnalyticsTracker::appDidLaunch(
        AdjustAnalyticsConfig::configWithClickEventToken(std::nullopt, "inapp1", std::nullopt));
    EXPECT_TRUE(events().empty()) << "no launch token, no launch event";
    kit::LogCapture log;
    AdjustAnalyticsTracker::trackInAppWithProductId("pack", 0.99, "EUR", "T-1");
    auto sent = events();
    ASSERT_EQ(sent.size(), 1u);
    // The price goes out twice: as the text "0.99" in the callback parameters and as the number
    // 0.99 in revenue. The log line prints the same amount with six decimals, 0.990000.
    EXPECT_EQ(sent[0].fields, (kit::services::Fields{{"eventToken", "inapp1"},
                                                     {"callback.assetName", "pack"},
                                                     {"callback.store_currency", "EUR"},
                                                     {"callback.amount", "0.99"},
                                                     {"revenue", 0.99},
                                                     {"currency", "EUR"},
                                                     {"transactionId", "T-1"}}));
    EXPECT_TRUE(log.contains(
        "AdjustAnalytics [InApp] amount:0.990000 currency:EUR productId:pack transactionId:T-1"));
}

// The patches are process-wide and installed once: the states before and after the click token are
// checked in one sequence. The state before can be seen only in a process where no earlier test gave a
// click token (the tests run in any order).
TEST_F(AttributionTracker, AdClickPatchesNeedAClickTokenAndAreInstalledOnce) {
    using namespace kit::services;
    auto banner = HtmlBannerCustomEvent::create();
    // True when an earlier test in this process has already installed the patches. The expectation
    // that they are absent is then skipped, because it could not hold.
    const bool installedBefore = banner->enableAutomaticImpressionAndClickTracking();
    AdjustAnalyticsTracker::appDidLaunch(
        AdjustAnalyticsConfig::configWithClickEventToken(std::nullopt, std::nullopt, "launch"));
    if (!installedBefore)
        EXPECT_FALSE(banner->enableAutomaticImpressionAndClickTracking())
            << "no click token: the ad SDK is untouched";
    // This configuration has no click token, so the click adds no event whether or not the patches
    // are in place.
    banner->click();
    ASSERT_EQ(events().size(), 1u) << "only the launch";

    // Three launches ask for the patches three times. If each request added another layer, one
    // click would send three events. The reset afterwards removes the launches' own events,
    // leaving only the click to be counted.
    for (int launch = 0; launch < 3; ++launch)
        AdjustAnalyticsTracker::appDidLaunch(
            AdjustAnalyticsConfig::configWithClickEventToken("click1", std::nullopt, "launch"));
    kit::services::Journal::shared().reset();

    banner->click();
    auto sent = events();
    ASSERT_EQ(sent.size(), 1u) << "one event however often the patches were asked for";
    EXPECT_EQ(
        sent[0].fields,
        (Fields{{"eventToken", "click1"}, {"callback.adNetwork", "html"}, {"callback.adType", "banner"}}));
    // The patch adds its event to the SDK's method and does not replace it: the click still
    // reaches the ad service exactly once.
    EXPECT_EQ(journal(AdsService, "trackClick").size(), 1u) << "the SDK's own tracking still runs";

    kit::services::Journal::shared().reset();
    auto nativeAd = NativeAd::create("FacebookNativeAdAdapter");
    nativeAd->trackClick();
    // A second click on the same native ad sends nothing more, hence one event for two calls.
    nativeAd->trackClick();
    sent = events();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].field("callback.adType"), kit::Value("native"));
    EXPECT_EQ(sent[0].field("callback.adNetwork"), kit::Value("facebook"));

    kit::services::Journal::shared().reset();
    kit::LogCapture log;
    AdAnalyticsTracker::sharedTracker()->trackClickForConfiguration(
        {AdConfigurationType::Interstitial, "UnknownCustomEvent"});
    // A class name with no known network is dropped silently, with neither an event nor a log
    // line. The known name below goes through the same call and does send, so the silence comes
    // from the name.
    EXPECT_TRUE(events().empty());
    EXPECT_TRUE(log.lines().empty());
    AdAnalyticsTracker::sharedTracker()->trackClickForConfiguration(
        {AdConfigurationType::Interstitial, "AdMobInterstitialCustomEvent"});
    ASSERT_EQ(events().size(), 1u);
    EXPECT_EQ(events()[0].field("callback.adType"), kit::Value("interstitial"));
}

TEST_F(AttributionTracker, AnAdTypeOutsideTheTableLeavesTheTypeOut) {
    AdjustAnalyticsTracker::appDidLaunch(
        AdjustAnalyticsConfig::configWithClickEventToken("click1", std::nullopt, std::nullopt));
    kit::LogCapture log;
    // Type 0 is in the table and maps to "unknown"; 7 and -1 fall outside it on either side. Those
    // two events are still sent, without the type field, and the log shows the type as (null). No
    // launch token is set, so the three events are all clicks.
    for (int type : {0, 7, -1})
        AdjustAnalyticsTracker::trackClickForAdNetwork("AdMobBannerCustomEvent", type);
    auto sent = events();
    ASSERT_EQ(sent.size(), 3u);
    EXPECT_EQ(sent[0].field("callback.adType"), kit::Value("unknown"));
    EXPECT_FALSE(sent[1].hasField("callback.adType"));
    EXPECT_FALSE(sent[2].hasField("callback.adType"));
    EXPECT_TRUE(log.contains("AdjustAnalytics [Click] adType:(null) networkKey:admob"));
    EXPECT_EQ(AdjustAdNetworkMapper::networkKeyForClassName("FacebookBannerCustomEvent"), "facebook");
}

}  // namespace
