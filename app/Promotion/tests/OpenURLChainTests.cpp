// The open-URL call as the application patches it at launch (cross-promotion wrapper first, then the
// store-affiliate wrapper, then the kit's own call), and the in-app store sheet.
#include <atomic>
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

// The attribution service's click endpoint: records each request's target.
struct ClickServer {
    std::mutex mutex;
    std::vector<std::string> targets;
    // Declared last, so it starts after the mutex and the list exist and is destroyed before them;
    // its handler uses both.
    kit::testing::LoopbackServer server{[this](httplib::Server& s) {
        s.Get("/click", [this](const httplib::Request& request, httplib::Response& response) {
            std::lock_guard lock(mutex);
            targets.push_back(request.target);
            response.set_content("<p>ok</p>", "text/html");
        });
    }};
    // Takes the lock because requests may be recorded by the server while the test is polling.
    size_t count() {
        std::lock_guard lock(mutex);
        return targets.size();
    }
};

class OpenURLChain : public PromotionTest {
protected:
    // The base set-up has to come first, as launching installs the wrappers into the application
    // it prepares.
    void SetUp() override {
        PromotionTest::SetUp();
        launchPromotion();
    }
    kit::ManualClockScope clock;
};

TEST_F(OpenURLChain, AStoreLinkWithADataTagReportsTheClickAndOpensRewrittenWithoutIt) {
    ClickServer clicks;
    // The tag carries JSON with the click address and the event token. The address points to the
    // local server, so the click can be observed there.
    std::string json = "{\"adjust_url\":\"" + clicks.server.url("/click?z=9&campaign=spring") +
                       "\",\"adjust_click_event_token\":\"tok123\"}";
    std::string link =
        "https://itunes.apple.com/us/app/other/id555?mt=8&ct=tunavo_track&datatag=" + dataTag(json);
    NoticeRecorder plain(ALWillOpenURLWithoutStoreProductNotification);

    // The store link loses its name segment, mt and datatag, keeps its own ct and gains at. The
    // notice, by contrast, carries the link as the caller gave it.
    EXPECT_TRUE(app().openURL(link));

    EXPECT_EQ(app().openedURLs(),
              std::vector<std::string>{"https://itunes.apple.com/us/app/id555?at=8r5Tw0&ct=tunavo_track"});
    ASSERT_EQ(plain.notices.size(), 1u);
    EXPECT_EQ(plain.notices[0].userInfo.at(ALOpenURLInfoKey), kit::Value(link))
        << "the caller's URL, datatag included";
    auto events = journal(kit::services::AttributionService, "trackEvent");
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].field("eventToken"), kit::Value("tok123"));
    // The campaign "spring" from the click address is placed between a fixed prefix and
    // "_unknown"; the event and the click must carry the same name.
    EXPECT_EQ(events[0].field("callback.campaign_name"), kit::Value("Crosspromo__spring_unknown"));
    // The click is sent separately from opening the link, so the main loop has to run until the
    // server has seen it, with 10 as the limit.
    ASSERT_TRUE(kit::RunLoop::main().runUntil([&] { return clicks.count() == 1; }, 10));
    // The campaign value is replaced and z is kept, with campaign now in front.
    EXPECT_EQ(clicks.targets[0], "/click?campaign=Crosspromo__spring_unknown&z=9");
}

TEST_F(OpenURLChain, OtherURLsPassUnchangedWithBothLogLinesAndTheNotice) {
    for (std::string url : {"https://example.com/video", "mailto:someone@example.com"}) {
        kit::LogCapture log;
        NoticeRecorder plain(ALWillOpenURLWithoutStoreProductNotification);
        // Empties the list of opened URLs, which would otherwise still hold the first address in
        // the second round. The wrappers survive this, as the log lines below show.
        kit::ui::Application::reset();
        EXPECT_TRUE(app().openURL(url));
        EXPECT_EQ(app().openedURLs(), std::vector<std::string>{url});
        // One line comes from each check the wrapper makes, and a URL that fails both still goes
        // on to be opened.
        EXPECT_TRUE(log.contains("[AdjustCrossPromo] could not handle non itunes URL: " + url));
        EXPECT_TRUE(log.contains("[AdjustCrossPromo] doesn't have 'datatag' parameter for URL: " + url));
        ASSERT_EQ(plain.notices.size(), 1u);
        EXPECT_EQ(plain.notices[0].userInfo.at(ALOpenURLInfoKey), kit::Value(url));
    }
    EXPECT_TRUE(journal(kit::services::AttributionService, "trackEvent").empty());
}

TEST_F(OpenURLChain, NoURLOpensNothingPostsNothingAndAnswersNo) {
    NoticeRecorder plain(ALWillOpenURLWithoutStoreProductNotification);
    // No value and empty text both answer false and open nothing, but they stop at different
    // points: the first posts no notice, while the second gets far enough to post one.
    EXPECT_FALSE(app().openURL(std::nullopt));
    // An empty affiliate link is no URL either, once rewritten.
    EXPECT_FALSE(app().openURL(std::string("")));
    EXPECT_TRUE(app().openedURLs().empty());
    EXPECT_EQ(plain.notices.size(), 1u) << "only the empty text was a URL call";
}

TEST_F(OpenURLChain, RepeatedActivationPatchesOnce) {
    // With the launch in SetUp this makes three activations. If each added another layer, the
    // single call below would log its line and post its notice more than once.
    launchPromotion();
    launchPromotion();
    NoticeRecorder plain(ALWillOpenURLWithoutStoreProductNotification);
    kit::LogCapture log;
    EXPECT_TRUE(app().openURL(std::string("https://example.com/")));
    EXPECT_EQ(plain.notices.size(), 1u);
    size_t lines = 0;
    for (const auto& line : log.lines())
        lines += line.find("could not handle non itunes URL") != std::string::npos;
    EXPECT_EQ(lines, 1u);
    EXPECT_EQ(app().openedURLs().size(), 1u);
}

// The store sheet on a system that has it: loaded from a local store server.
class StoreSheet : public OpenURLChain {
protected:
    // The server address is set before a link is opened, so loads go to the local server. An extra
    // screen is presented over the root, which lets the tests tell the topmost screen from the
    // root.
    void SetUp() override {
        OpenURLChain::SetUp();
        kit::services::StoreProductViewController::setStoreServerURL(store.url(""));
        top = kit::ui::ViewController::create();
        root->presentViewController(top, false);
    }
    kit::services::JournalEntry lastLoad() {
        auto loads = journal(kit::services::StoreSheetService, "loadProduct");
        // An empty journal gives an empty entry, since calling back() on an empty list is
        // undefined.
        return loads.empty() ? kit::services::JournalEntry{} : loads.back();
    }
    kit::testing::LoopbackServer store{[](httplib::Server& s) {
        s.Get("/lookup", [](const httplib::Request&, httplib::Response& response) {
            response.set_content("{}", "application/json");
        });
    }};
    std::shared_ptr<kit::ui::ViewController> top;
    // The sktag=1 parameter asks for the sheet. The link has no ct, so the tests see the default
    // value filled in.
    const std::string sheetLink = "https://itunes.apple.com/us/app/x/id555?sktag=1";
};

TEST_F(StoreSheet, AnAppLinkThatAsksForItOpensTheSheetOnTheTopScreenAndNothingOutside) {
    NoticeRecorder willShow(ALWillShowStoreProductNotification);
    auto manager = ALAffiliateManager::sharedManager();

    EXPECT_TRUE(app().openURL(sheetLink));
    EXPECT_TRUE(app().openedURLs().empty());
    // The sheet has to be presented by the topmost screen and be the same object the manager
    // holds.
    EXPECT_EQ(top->presentedViewController(), manager->productViewController());
    EXPECT_TRUE(manager->isLoadingStoreProduct());
    EXPECT_TRUE(app().isNetworkActivityIndicatorVisible());
    ASSERT_EQ(willShow.notices.size(), 1u);
    EXPECT_EQ(willShow.notices[0].userInfo.at(ALOpenURLInfoKey), kit::Value(sheetLink));
    auto load = lastLoad();
    // The item comes from the path segment id555 without its "id", and the affiliate values match
    // those a rewritten link would carry.
    EXPECT_EQ(load.field("id"), kit::Value("555"));
    EXPECT_EQ(load.field("at"), kit::Value("8r5Tw0"));
    EXPECT_EQ(load.field("ct"), kit::Value("wrapper_tnv"));

    // This second call comes while the first load is still running. It answers false, and the
    // check at the end shows that its link was not opened outside either.
    EXPECT_FALSE(app().openURL(std::string("https://itunes.apple.com/us/app/y/id9?sktag=1")))
        << "one sheet at a time";
    EXPECT_TRUE(kit::RunLoop::main().runUntil([&] { return !manager->isLoadingStoreProduct(); }, 10));
    // The activity indicator goes off together with the end of loading, not with the closing of
    // the sheet.
    EXPECT_FALSE(app().isNetworkActivityIndicatorVisible());
    EXPECT_TRUE(app().openedURLs().empty());
}

TEST_F(StoreSheet, WithoutTheSwitchTheRewrittenLinkOpens) {
    // sktag=0 counts as not asking for the sheet, and the parameter itself does not appear in the
    // link that is opened.
    EXPECT_TRUE(app().openURL(std::string("https://itunes.apple.com/us/app/x/id555?sktag=0")));
    EXPECT_EQ(app().openedURLs(),
              std::vector<std::string>{"https://itunes.apple.com/us/app/id555?at=8r5Tw0&ct=wrapper_tnv"});
    EXPECT_EQ(top->presentedViewController(), nullptr);
}

TEST_F(StoreSheet, AFailedLoadIsLoggedAndTheSheetStays) {
    // Takes away the server that SetUp configured, so this load has nowhere to go and fails.
    kit::services::StoreProductViewController::setStoreServerURL(std::nullopt);
    kit::LogCapture log;
    EXPECT_TRUE(app().openURL(sheetLink));
    kit::RunLoop::main().runFor(0.5);
    EXPECT_TRUE(log.contains("Error SKErrorDomain 0: no store server or no item with User Info"));
    // A failed load ends the indicator but not the presentation, so presenting and loading are
    // separate states.
    EXPECT_TRUE(ALAffiliateManager::sharedManager()->isPresentingStoreProduct());
    EXPECT_FALSE(app().isNetworkActivityIndicatorVisible());
}

TEST_F(StoreSheet, BackgroundingClosesTheSheetWithoutAnimationThenPostsDidHide) {
    NoticeRecorder didHide(ALDidHideStoreProductNotification);
    auto manager = ALAffiliateManager::sharedManager();
    ASSERT_TRUE(app().openURL(sheetLink));
    kit::RunLoop::main().runFor(1);
    // The loop is not run between this change and the checks, so closing, clearing the manager's
    // state and posting the notice must all happen within the call.
    app().setApplicationState(kit::ui::ApplicationState::Background);
    EXPECT_EQ(top->presentedViewController(), nullptr) << "no animation: gone at once";
    EXPECT_EQ(manager->productViewController(), nullptr);
    EXPECT_FALSE(manager->isPresentingStoreProduct());
    ASSERT_EQ(didHide.notices.size(), 1u);
    // The notice still carries the original link, although the sheet is already gone.
    EXPECT_EQ(didHide.notices[0].userInfo.at(ALOpenURLInfoKey), kit::Value(sheetLink));

    app().setApplicationState(kit::ui::ApplicationState::Active);
    EXPECT_TRUE(app().openURL(sheetLink)) << "a closed sheet lets the next one in";
}

TEST_F(StoreSheet, UserClosingTheSheetAnimatesAndThenPostsDidHide) {
    NoticeRecorder didHide(ALDidHideStoreProductNotification);
    ASSERT_TRUE(app().openURL(sheetLink));
    kit::RunLoop::main().runFor(1);
    ALAffiliateManager::sharedManager()->productViewController()->finish();
    // Until the loop runs again the sheet counts as presented, and no notice is posted. Code that
    // waits for the notice can therefore rely on the closing being over.
    EXPECT_TRUE(didHide.notices.empty());
    EXPECT_TRUE(ALAffiliateManager::sharedManager()->isPresentingStoreProduct());
    kit::RunLoop::main().runFor(1);
    EXPECT_EQ(didHide.notices.size(), 1u);
    EXPECT_FALSE(ALAffiliateManager::sharedManager()->isPresentingStoreProduct());
}

TEST_F(StoreSheet, BeforeTheSheetsSystemLinksOpenAndOtherSheetsGetOnlyTheIdentifier) {
    // The sheet comes with system 8.0; the system before it opens the rewritten link instead.
    struct Case {
        const char* system;
        bool sheet;
    };
    for (Case c : {Case{"7.9", false}, Case{"8.0", true}}) {
        kit::Device::current().setSystemVersion(c.system);
        EXPECT_TRUE(app().openURL(sheetLink));
        // The list is not cleared between rounds. System 7.9 adds the rewritten link, and the list
        // staying at that one entry under 8.0 shows that the sheet opened instead of a second
        // link.
        EXPECT_EQ(app().openedURLs(),
                  std::vector<std::string>{"https://itunes.apple.com/us/app/id555?at=8r5Tw0&ct=wrapper_tnv"})
            << c.system;
        EXPECT_EQ(top->presentedViewController() != nullptr, c.sheet) << c.system;
    }
    auto manager = ALAffiliateManager::sharedManager();
    // Lets the load started under 8.0 finish before the version changes again and the journal is
    // read.
    EXPECT_TRUE(kit::RunLoop::main().runUntil([&] { return !manager->isLoadingStoreProduct(); }, 10));

    kit::Device::current().setSystemVersion("7.1");

    auto other = kit::services::StoreProductViewController::create();
    // On this older system, loading a sheet directly keeps just the identifier: at and extra are
    // both dropped.
    other->loadProductWithParameters({{"id", "77"}, {"at", "theirs"}, {"extra", 1}}, nullptr);
    // Compares the whole set of fields, so a parameter that slipped through would fail the test;
    // class is recorded beside the parameters.
    EXPECT_EQ(lastLoad().fields,
              (kit::services::Fields{{"class", "SKStoreProductViewController"}, {"id", "77"}}));
}

TEST_F(StoreSheet, TheSocialSheetAndIdentifierlessParametersPassUnchanged) {
    kit::Dictionary theirs{{"id", "12"}, {"at", "social"}, {"ct", "social"}};
    // The social sheet keeps the caller's at and ct, as its class is exempt from the rewriting the
    // last case below shows.
    kit::services::SocialStoreProductViewController::create()->loadProductWithParameters(theirs, nullptr);
    EXPECT_EQ(lastLoad().field("at"), kit::Value("social"));
    EXPECT_EQ(lastLoad().field("class"),
              kit::Value(kit::services::SocialStoreProductViewController::ClassName));

    // Without an id there is no item to attribute, so even the unknown key "other" is passed on.
    kit::Dictionary noItem{{"at", "x"}, {"other", "y"}};
    kit::services::StoreProductViewController::create()->loadProductWithParameters(noItem, nullptr);
    EXPECT_EQ(
        lastLoad().fields,
        (kit::services::Fields{{"class", "SKStoreProductViewController"}, {"at", "x"}, {"other", "y"}}));

    // With an id on the ordinary sheet, the parameters are rebuilt: id 5 stays, at and ct are
    // filled in and extra disappears.
    kit::services::StoreProductViewController::create()->loadProductWithParameters(
        {{"id", "5"}, {"extra", 1}}, nullptr);
    EXPECT_EQ(lastLoad().fields, (kit::services::Fields{{"class", "SKStoreProductViewController"},
                                                        {"at", "8r5Tw0"},
                                                        {"ct", "wrapper_tnv"},
                                                        {"id", "5"}}));
}

}  // namespace
