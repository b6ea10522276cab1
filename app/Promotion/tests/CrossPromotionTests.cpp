// The cross-promotion coordinator: the chained campaign, the rebuilt attribution link, malformed data
// containers, the hidden web view's requests, the click's background task and the attribution it learns.
#include <mutex>

#include "app/Promotion/tests/PromotionFixture.h"
#include "kit/base/Log.h"
#include "kit/foundation/loop/ManualClockScope.h"
#include "kit/foundation/loop/RunLoop.h"
#include "kit/net/tests/LoopbackServer.h"

using namespace tunavo;
using tunavo::testing::NoticeRecorder;
using tunavo::testing::PromotionTest;

namespace {

class CrossPromotion : public PromotionTest {
protected:
    // The promotion is launched after the base fixture is ready and before each test body, so the
    // tests can open links at once.
    void SetUp() override {
        PromotionTest::SetUp();
        launchPromotion();
    }
    static std::shared_ptr<ACPCoordinator> coordinator() { return ACPCoordinator::sharedInstance(); }
    // Packs the JSON into the datatag parameter of a store link. The tests hand such links to
    // app().openURL, and the coordinator acts on what the container holds.
    std::string storeLink(const std::string& json) const {
        return "https://itunes.apple.com/us/app/other/id555?datatag=" + dataTag(json);
    }
    kit::ManualClockScope clock;
};

TEST_F(CrossPromotion, TheOutgoingCampaignChainsTheInstallationsOwn) {
    struct Case {
        std::optional<std::string> link;
        std::optional<std::string> recognized;
        std::string expected;
    };
    // The outgoing name is "Crosspromo__", the link's campaign, "_" and what is kept of the
    // installation's own. A plain name such as organic is kept whole. One that already has the
    // prefix gives its first two parts in swapped order: A_B_C yields B_A, and C is dropped.
    // Without a second part nothing follows L_. In another name, the stretch from the first ^
    // through ^^^ is kept and the text around it dropped. A missing link leaves its place empty,
    // which gives three underscores in a row.
    const Case cases[] = {
        {"L", "organic", "Crosspromo__L_organic"},
        {"L", "Crosspromo__A_B", "Crosspromo__L_B_A"},
        {"L", "Crosspromo__A_B_C", "Crosspromo__L_B_A"},
        {"L", "banner__^abc^word^^^tail", "Crosspromo__L_^abc^word^^^"},
        {"L", "Crosspromo__^abc^word^^^", "Crosspromo__L_"},
        {"L", std::nullopt, "Crosspromo__L_unknown"},
        // Missing parts are written as empty text.
        {"L", "Crosspromo__solo", "Crosspromo__L_"},
        {std::nullopt, "organic", "Crosspromo___organic"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(coordinator()->outgoingCampaignWithURLCampaign(c.link, c.recognized), c.expected)
            << c.link.value_or("(none)") << " " << c.recognized.value_or("(none)");
}

TEST_F(CrossPromotion, TheRebuiltLinkKeepsItsPortAndSortsAndEscapesItsQuery) {
    // The user, password and fragment disappear while port 8080 stays. The names sort as a[],
    // campaign, z, and campaign=old gives way to the new value. In that value ^ becomes %5E and :
    // becomes %3A; the name a%5B%5D comes out unescaped, while %2F in its value stays escaped.
    auto rebuilt = coordinator()->updateAdjustURL(
        std::string("http://user:pw@127.0.0.1:8080/a/b?z=1&a%5B%5D=x%2Fy&campaign=old#frag"),
        std::string("Crosspromo__L_^a:b"));
    EXPECT_EQ(rebuilt, "http://127.0.0.1:8080/a/b?a[]=x%2Fy&campaign=Crosspromo__L_%5Ea%3Ab&z=1");
    // Without a new campaign no query is added, and without a link there is no result at all.
    EXPECT_EQ(coordinator()->updateAdjustURL(std::string("https://h.example/p"), std::nullopt),
              "https://h.example/p");
    EXPECT_EQ(coordinator()->updateAdjustURL(std::nullopt, std::string("c")), std::nullopt);
}

TEST_F(CrossPromotion, BadDataContainersReportNothingAndSayWhy) {
    std::string goodURL = "http://127.0.0.1:1/click";
    struct Case {
        const char* name;
        std::string datatag;  // as it stands in the query
        std::string logged;
    };
    // A whole container whose Base64 needs fill, left unescaped in the query.
    std::string json = "{\"adjust_url\":\"" + goodURL + "\",\"adjust_click_event_token\":\"t\"}";
    while (!kit::crypto::Base64::encode(json).ends_with("=")) json += ' ';
    // Spaces after the closing brace leave the JSON's meaning alone. At most one is added: a
    // length divisible by three encodes without "=", and one more byte brings two of them.
    std::string padded = kit::crypto::Base64::encode(json);
    const Case cases[] = {
        {"not Base64", "not.base64", "could not find 'adjust_click_event_token param' in 'datatag' body"},
        {"unescaped fill", padded, "could not find 'adjust_click_event_token param' in 'datatag' body"},
        {"not JSON", dataTag("hello"), "could not find 'adjust_click_event_token param' in 'datatag' body"},
        {"JSON array", dataTag("[1,2]"), "exception: "},
    };
    for (const auto& c : cases) {
        kit::LogCapture log;
        // A bad container does not stop the link itself: openURL still succeeds, and only the
        // tracking is left out.
        EXPECT_TRUE(app().openURL("https://itunes.apple.com/us/app/x/id5?datatag=" + c.datatag)) << c.name;
        EXPECT_TRUE(log.contains(c.logged)) << c.name;
        // The array case is excused from this line, since it ends in the logged exception instead.
        EXPECT_TRUE(log.contains("outgoing URL: (null)") || c.logged == "exception: ") << c.name;
        EXPECT_FALSE(coordinator()->webView()->isLoading()) << c.name;
    }
    // Checked after the loop, so it covers all four containers together.
    EXPECT_TRUE(journal(kit::services::AttributionService, "trackEvent").empty());

    kit::LogCapture log;
    // The reverse of a token without a link: here the link is valid and the token missing. The
    // message is the same as for an unreadable container, but the hidden view does start loading.
    app().openURL(storeLink("{\"adjust_url\":\"" + goodURL + "?campaign=c\"}"));
    EXPECT_TRUE(log.contains("could not find 'adjust_click_event_token param' in 'datatag' body"));
    EXPECT_TRUE(coordinator()->webView()->isLoading()) << "the link is still loaded without a token";
    EXPECT_TRUE(journal(kit::services::AttributionService, "trackEvent").empty());
}

TEST_F(CrossPromotion, AClickTokenWithoutALinkStillSendsTheClick) {
    app().openURL(storeLink("{\"adjust_click_event_token\":\"tok\"}"));
    auto events = journal(kit::services::AttributionService, "trackEvent");
    ASSERT_EQ(events.size(), 1u);
    // The empty link and the missing recognized campaign follow the rules of the chaining table:
    // nothing between the underscores, then "unknown".
    EXPECT_EQ(events[0].field("callback.campaign_name"), kit::Value("Crosspromo___unknown"));
    EXPECT_FALSE(coordinator()->webView()->isLoading());
}

TEST_F(CrossPromotion, TheHiddenViewFollowsRedirectsStopsAtTheStoreAndForgetsCookies) {
    // The server's handlers run on its own threads while the test reads the lists on the main one,
    // so every access takes this lock.
    std::mutex mutex;
    std::vector<std::string> cookies;
    std::vector<std::string> hops;
    kit::testing::LoopbackServer server([&](httplib::Server& s) {
        s.Get("/click", [&](const httplib::Request& request, httplib::Response& response) {
            std::lock_guard lock(mutex);
            // get_header_value gives empty text when the header is absent. The cookie set in this
            // response would therefore show up as "clicked=1" at the second click if it had been
            // kept.
            cookies.push_back(request.get_header_value("Cookie"));
            response.set_header("Set-Cookie", "clicked=1; Path=/");
            response.set_redirect("/hop", 302);
        });
        s.Get("/hop", [&](const httplib::Request&, httplib::Response& response) {
            std::lock_guard lock(mutex);
            hops.push_back("hop");
            response.set_redirect("itms-apps://itunes.apple.com/app/id555", 302);
        });
    });
    std::string json = "{\"adjust_url\":\"" + server.url("/click") + "\",\"adjust_click_event_token\":\"t\"}";
    // Two clicks are needed, since the first can never carry a cookie from an earlier one. Both
    // must reach /hop, which gives the two hops expected at the end.
    for (int click = 1; click <= 2; ++click) {
        kit::LogCapture log;
        app().openURL(storeLink(json));
        ASSERT_TRUE(
            kit::RunLoop::main().runUntil([&] { return !coordinator()->webView()->isLoading(); }, 10));
        EXPECT_TRUE(log.contains("Frame load interrupted")) << "the store page is refused";
    }
    std::lock_guard lock(mutex);
    EXPECT_EQ(cookies, (std::vector<std::string>{"", ""}))
        << "each click starts without the previous cookies";
    EXPECT_EQ(hops.size(), 2u);
}

TEST_F(CrossPromotion, EachClickEndsItsOwnBackgroundTask) {
    std::string json = "{\"adjust_click_event_token\":\"t\"}";
    app().openURL(storeLink(json));
    // The second click comes at second 30, so its 90 seconds end at 120 and the first click's at
    // 90. The checks below fall at 89.5, 90.5, 119.5 and 120.5, half a second to either side of
    // each end.
    kit::RunLoop::main().runFor(30);
    app().openURL(storeLink(json));
    EXPECT_EQ(app().runningBackgroundTasks().size(), 2u);
    kit::RunLoop::main().runFor(59.5);
    EXPECT_EQ(app().runningBackgroundTasks().size(), 2u) << "the first click's 90 seconds are not over";
    kit::RunLoop::main().runFor(1);
    EXPECT_EQ(app().runningBackgroundTasks().size(), 1u) << "the first click's 90 seconds are over";
    // The coordinator's own list shrinks together with the application's, so no finished task
    // stays behind in it.
    EXPECT_EQ(coordinator()->backgroundTasks().size(), 1u);
    kit::RunLoop::main().runFor(29);
    EXPECT_EQ(app().runningBackgroundTasks().size(), 1u);
    kit::RunLoop::main().runFor(1);
    EXPECT_TRUE(app().runningBackgroundTasks().empty());

    // In the background the device's expiry ends the task through its handler.
    app().openURL(storeLink(json));
    kit::LogCapture log;
    app().setApplicationState(kit::ui::ApplicationState::Background);
    EXPECT_EQ(app().runningBackgroundTasks().size(), 1u);
    kit::RunLoop::main().runFor(kit::ui::Application::BackgroundTimeLimit + 1);
    EXPECT_TRUE(app().runningBackgroundTasks().empty());
    EXPECT_FALSE(log.contains("was not ended"));
}

TEST_F(CrossPromotion, TheAttributionIsSavedAndAnnounced) {
    auto config = kit::services::AttributionConfig::create("app", "sandbox");
    config->setDelegate(coordinator());
    kit::services::AttributionSdk::appDidLaunch(config);
    NoticeRecorder received(ACPCoordinatorDidReceiveCampaignNotification);
    auto defaults = kit::UserDefaults::standardUserDefaults();

    // For the Organic network the campaign text is ignored, and the lower-case word "organic" is
    // both stored and announced.
    kit::services::AttributionSdk::deliverAttribution({"Organic", "ignored"});
    // Gives the main loop time to deliver the attribution before the results are read.
    kit::RunLoop::main().runFor(0.1);
    EXPECT_EQ(defaults.stringForKey(AdjustCachedCampaignKey), "organic");
    ASSERT_EQ(received.notices.size(), 1u);
    EXPECT_EQ(received.notices[0].userInfo.at(ACPCampaignKey), kit::Value("organic"));

    kit::services::AttributionSdk::deliverAttribution({"Network", "spring"});
    kit::RunLoop::main().runFor(0.1);
    EXPECT_EQ(defaults.stringForKey(AdjustCachedCampaignKey), "spring");
    // Drops the coordinator, so the next one can know "spring" only from user defaults. The
    // configuration then needs the new coordinator as its delegate, which is why setDelegate is
    // called again.
    ACPCoordinator::resetForTesting();
    EXPECT_EQ(coordinator()->recognizedCampaign(), "spring") << "restored at the next launch";
    config->setDelegate(coordinator());

    kit::services::AttributionSdk::deliverAttribution({"Network", std::nullopt});
    kit::RunLoop::main().runFor(0.1);
    EXPECT_EQ(defaults.objectForKey(AdjustCachedCampaignKey), kit::Value());
    // An attribution without a campaign clears the stored value but announces nothing: the count
    // stays at the two earlier notices.
    EXPECT_EQ(received.notices.size(), 2u);
}

}  // namespace
