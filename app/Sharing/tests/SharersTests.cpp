// The application's sharers on the social SDK, the compose sheet's account and the sharing framework:
// Facebook's logins, its feed post and Open Graph action and their order; Twitter's authorisation, check
// and logout flag; the server sharer's credential and its double notice.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "app/Sharing/FacebookSharer.h"
#include "app/Sharing/RLYTwitter.h"
#include "app/Sharing/RLYUs.h"
#include "app/Sharing/TNVSharingSettings.h"
#include "kit/base/Log.h"
#include "kit/foundation/data/UserDefaults.h"
#include "kit/foundation/loop/ManualClockScope.h"
#include "kit/foundation/loop/NotificationCenter.h"
#include "kit/foundation/loop/RunLoop.h"
#include "kit/foundation/system/Bundle.h"
#include "kit/foundation/system/Sandbox.h"
#include "kit/net/Reachability.h"
#include "kit/services/Journal.h"
#include "kit/services/analytics/SocialNetworkSdk.h"
#include "kit/services/sharing/AccountStore.h"
#include "kit/services/sharing/ActivityIndicator.h"
#include "kit/services/sharing/SharingServices.h"
#include "kit/services/sharing/SocialNetworkLogin.h"
#include "kit/ui/AlertView.h"
#include "kit/ui/Application.h"
#include "tests/support/TestFiles.h"

namespace tunavo {
namespace {

using kit::services::AccountStore;
using kit::services::Journal;
using kit::services::SocialLoginManager;
using kit::services::SocialNetworkServiceName;
using kit::services::sharing::ServiceStateChangedNotification;
using kit::services::sharing::SharingServices;

// SetUp puts these three into the bundle information, and the expected feed link, action and Open
// Graph fields are built from them, so a changed value moves both sides of a comparison together.
constexpr const char* Site = "http://site.example";
constexpr const char* ShortLink = "http://sho.rt/tunavo";
constexpr const char* FacebookPage = "https://facebook.example/tunavo";

// The Facebook sharer, journal, account store, defaults and reachability are shared by the whole
// process, so the fixture resets them on both sides of a test. A test calls a sharer, lets the
// main run loop deliver the answers, then compares the journal of social calls, the notices and
// the top alert.
class SharersTest : public ::testing::Test {
protected:
    // The home folder is switched first, so the resets after it already run against this test's
    // own temporary folder.
    void SetUp() override {
        kit::Sandbox::setHome(m_home.path());
        kit::UserDefaults::resetForTesting();
        Journal::shared().reset();
        kit::services::resetSocialNetworkForTesting();
        AccountStore::resetForTesting();
        SharingServices::resetForTesting();
        FacebookSharer::shareFacebookSharer()->resetForTesting();
        // Being online is the starting point; a test for the offline path switches the status
        // itself before calling the sharer.
        kit::Reachability::setInternetStatus(kit::NetworkStatus::ReachableViaWiFi);
        auto bundle = kit::Bundle::main();
        bundle->setInfoValue(TNVSharingSettings::MakerSiteInfoKey, kit::Value(Site));
        bundle->setInfoValue(TNVSharingSettings::ProductShortLinkInfoKey, kit::Value(ShortLink));
        bundle->setInfoValue(TNVSharingSettings::FacebookPageInfoKey, kit::Value(FacebookPage));
    }
    void TearDown() override {
        // An alert a test leaves up (offline, sorry) would be the next test's top alert.
        while (auto* top = kit::ui::AlertView::topAlert()) {
            // The loop ends only when no alert is left, so each dismissal is given run-loop time
            // to finish before the top alert is asked for again.
            top->dismissWithClickedButtonIndex(0, false);
            run(0.5);
        }
        // A successful share leaves the indicator showing its "Posted" text, so it has to be
        // hidden here or the next test would start with it visible.
        kit::services::sharing::ActivityIndicator::currentIndicator()->hide();
        FacebookSharer::shareFacebookSharer()->resetForTesting();
        kit::services::resetSocialNetworkForTesting();
        AccountStore::resetForTesting();
        // The offline share test ends with the network still marked unreachable; this puts it back
        // for whatever runs next.
        kit::Reachability::setInternetStatus(kit::NetworkStatus::ReachableViaWiFi);
        kit::ui::Application::reset();
        auto bundle = kit::Bundle::main();
        for (const char* key :
             {TNVSharingSettings::MakerSiteInfoKey, TNVSharingSettings::ProductShortLinkInfoKey,
              TNVSharingSettings::FacebookPageInfoKey})
            bundle->setInfoValue(key, kit::Value());
        kit::UserDefaults::resetForTesting();
        Journal::shared().reset();
    }
    void run(double seconds = 0.1) { kit::RunLoop::main().runFor(seconds); }
    // Counts the notices posted for one sender: a sharer instance for Facebook, the class object
    // for Twitter and the server sharer. The observer and the caller share the number, and the
    // subscription is kept by the fixture, so counting goes on until the test ends.
    std::shared_ptr<int> counter(const std::string& name, const void* object) {
        auto count = std::make_shared<int>(0);
        m_subscriptions.push_back(kit::NotificationCenter::defaultCenter().addObserver(
            name, object, [count](const kit::Notification&) { ++*count; }));
        return count;
    }
    // Flattens the journal into one text per call, in recorded order. An entry "logIn" whose kind
    // is "read" becomes "logIn read", while one without a kind, such as "logOut", stays as it is.
    // A kind must be text, because its value is dereferenced unchecked.
    std::vector<std::string> socialCalls() {
        std::vector<std::string> calls;
        for (const auto& entry : Journal::shared().entries(SocialNetworkServiceName)) {
            calls.push_back(entry.call +
                            (entry.hasField("kind") ? " " + *entry.field("kind").asString() : ""));
        }
        return calls;
    }
    // Builds the item the Facebook tests share. The optional info ends up in the feed's caption,
    // and nullopt is passed on as it is, to cover an item without an artist.
    static std::shared_ptr<kit::services::sharing::ShareItem> item(std::optional<std::string> info) {
        auto shared =
            kit::services::sharing::ShareItem::itemWithURL(*kit::Url::parse("http://srv/s/c7"), "Bell");
        shared->setText("Hear my ringtone");
        shared->setCustomValue(std::move(info), FacebookSharer::InfoKey);
        return shared;
    }

    // Declared first, so the manual clock is in place before the other members are built and is
    // released only after the subscriptions and the folder are gone.
    kit::ManualClockScope m_clock;
    kit::testing::TemporaryFolder m_home{"app-sharers"};
    std::vector<kit::Subscription> m_subscriptions;
};

TEST_F(SharersTest, FacebookAuthorizeLogsInOnceAndAnswersYesOnceLoggedIn) {
    auto sharer = FacebookSharer::shareFacebookSharer();
    auto changed = counter(ServiceStateChangedNotification, sharer.get());
    // The answer is no even though this login will succeed, because the outcome arrives only
    // through the run loop. Callers learn of it from the state-changed notice.
    EXPECT_FALSE(sharer->authorize());
    EXPECT_FALSE(sharer->authorize());  // still pending: logs out first and starts again
    EXPECT_EQ(socialCalls(), (std::vector<std::string>{"logIn read", "logOut", "logIn read"}));
    run();
    // The count runs on through the whole test: two after the restarted login, and three at the
    // end, so the authorize call on a logged-in sharer and the logout add just one between them.
    EXPECT_EQ(*changed, 2);
    EXPECT_TRUE(sharer->isAuthorized());
    EXPECT_FALSE(sharer->isWaitingForAuthorization());

    Journal::shared().reset();
    EXPECT_TRUE(sharer->authorize());
    run();
    EXPECT_TRUE(socialCalls().empty()) << "a logged-in sharer starts nothing";

    sharer->logout();
    // No run-loop time passes between the logout and this check, so the notice has to be posted
    // before logout returns.
    EXPECT_EQ(*changed, 3);
    EXPECT_FALSE(sharer->isAuthorized());
}

TEST_F(SharersTest, FacebookReadLoginCancelledOrFailed) {
    struct Case {
        SocialLoginManager::Outcome outcome;
        int notices;
        bool errorLogged;
    };
    // A cancelled login still tells observers once and logs no error; a failed one is logged and
    // posts nothing. Both must end the waiting state, since authorize on a sharer that still waits
    // logs out and starts again.
    const Case cases[] = {{SocialLoginManager::Outcome::Cancelled, 1, false},
                          {SocialLoginManager::Outcome::Error, 0, true}};
    for (const Case& c : cases) {
        auto sharer = FacebookSharer::shareFacebookSharer();
        sharer->resetForTesting();
        SocialLoginManager::setOutcome(c.outcome);
        // Both rounds use the same shared sharer, so the first round's observer is still counting
        // in the second. A new counter per round keeps the expected number independent of that.
        auto changed = counter(ServiceStateChangedNotification, sharer.get());
        kit::LogCapture log;
        EXPECT_FALSE(sharer->authorize());
        run();
        EXPECT_EQ(*changed, c.notices);
        EXPECT_FALSE(sharer->isAuthorized());
        EXPECT_FALSE(sharer->isWaitingForAuthorization());
        EXPECT_EQ(log.contains(FacebookSharer::LoginErrorLine), c.errorLogged);
    }
}

TEST_F(SharersTest, FacebookFeedParametersAreExact) {
    auto sharer = FacebookSharer::shareFacebookSharer();
    // Without info the caption is sent as an empty string and not dropped; with "Ann" it becomes
    // "Artist Ann". The parameters are a list of pairs, so their order is compared as well as
    // their text.
    for (const auto& [info, caption] : std::vector<std::pair<std::optional<std::string>, std::string>>{
             {std::nullopt, ""}, {std::string("Ann"), "Artist Ann"}}) {
        sharer->setItem(item(info));
        // The item's address goes into the track value as it stands, without percent-encoding, and
        // the action is a JSON object passed as text.
        const std::vector<std::pair<std::string, std::string>> expected = {
            {"link", std::string(Site) + "/tunavo_facebook_page.html?track=http://srv/s/c7"},
            {"name", "Bell"},
            {"caption", caption},
            {"description",
             "I made this ringtone with the Tunavo app. It works across all iOS devices and new ringtones "
             "are added "
             "on a regular basis."},
            {"message", "Hear my ringtone"},
            {"action", std::string(R"({"name":"Tunavo","link":")") + ShortLink + "\"}"},
        };
        EXPECT_EQ(sharer->feedParameters(), expected);
    }
}

TEST_F(SharersTest, FacebookShareOrderDependsOnThePublishPermission) {
    auto sharer = FacebookSharer::shareFacebookSharer();
    sharer->setItem(item(std::nullopt));

    // Without the permission: the Open Graph action goes first, the feed follows the publish login.
    sharer->share();
    run();
    // The publish login is only requested at first, so the Open Graph action is recorded while its
    // answer is outstanding. The answer then arrives during the run and sends the feed post, which
    // puts the graph request last.
    EXPECT_EQ(socialCalls(), (std::vector<std::string>{"logIn publish", "shareOpenGraph", "graphRequest"}));
    auto graph = Journal::shared().entries(SocialNetworkServiceName, "graphRequest");
    ASSERT_EQ(graph.size(), 1u);
    EXPECT_EQ(graph[0].field("path"), kit::Value("me/feed"));
    EXPECT_EQ(graph[0].field("method"), kit::Value("POST"));
    EXPECT_EQ(graph[0].field("param.caption"), kit::Value(""));
    auto share = Journal::shared().entries(SocialNetworkServiceName, "shareOpenGraph")[0];
    EXPECT_EQ(share.field("actionType"), kit::Value("tunavo:share"));
    EXPECT_EQ(share.field("objectType"), kit::Value("tunavo:ringtone"));
    // The title is a fixed text and not the item's "Bell", whereas the address below it is the
    // item's own.
    EXPECT_EQ(share.field("og:title"), kit::Value("Sample Ringtone"));
    EXPECT_EQ(share.field("og:url"), kit::Value("http://srv/s/c7"));
    EXPECT_EQ(share.field("og:image"),
              kit::Value(std::string(Site) + "/images/tunavo/paid_facebook_image.png"));
    EXPECT_EQ(share.field("og:link"), kit::Value(FacebookPage));
    EXPECT_EQ(share.field("previewProperty"), kit::Value("ringtone"));
    auto indicator = kit::services::sharing::ActivityIndicator::currentIndicator();
    EXPECT_TRUE(indicator->isShown());
    EXPECT_EQ(indicator->text(), "Posted to facebook!");

    // With it: the feed post first.
    Journal::shared().reset();
    // The permission gained by the first share is still held by the same sharer, so no login
    // appears in the list and the feed post no longer has to wait for one.
    sharer->share();
    run();
    EXPECT_EQ(socialCalls(), (std::vector<std::string>{"graphRequest", "shareOpenGraph"}));
}

TEST_F(SharersTest, FacebookShareOfflineShowsOnlyTheOfflineAlert) {
    auto sharer = FacebookSharer::shareFacebookSharer();
    sharer->setItem(item(std::nullopt));
    kit::Reachability::setInternetStatus(kit::NetworkStatus::NotReachable);
    sharer->share();
    run();
    auto* alert = kit::ui::AlertView::topAlert();
    ASSERT_TRUE(alert);
    EXPECT_EQ(alert->title(), "Offline");
    EXPECT_EQ(alert->message(), "You must be online to login to Facebook");
    EXPECT_EQ(alert->buttonTitleAtIndex(0), "Close");
    // The network check comes before any call to the social SDK, so not even a login is attempted.
    EXPECT_TRUE(socialCalls().empty());
}

TEST_F(SharersTest, TwitterFollowsTheDeviceAccountsAndTheFlagOnlyRecordsLogouts) {
    auto twitter = RLYTwitter::create();
    EXPECT_TRUE(twitter->isLoggedOut()) << "no key on a first run reads as logged out";
    EXPECT_FALSE(twitter->isAuthorized());
    EXPECT_EQ(twitter->consumerKey().size(), 22u);
    EXPECT_EQ(twitter->secretKey().size(), 38u);
    EXPECT_EQ(twitter->authorizeURL(), "https://api.twitter.com/oauth/authorize");

    // The sharer created before the account existed sees it at once, so authorisation is read from
    // the account store at each question and not remembered from creation.
    AccountStore::setTwitterAccounts({"ann"});
    EXPECT_TRUE(twitter->isAuthorized());
    auto defaults = kit::UserDefaults::standardUserDefaults();

    AccountStore::setAccessGranted(false);
    // Logging out records its flag only when access to the accounts is granted. Refused access
    // leaves the key unset, which on its own already reads as logged out.
    twitter->logout();
    EXPECT_TRUE(defaults.objectForKey(RLYTwitter::LoggedStateKey).isNull())
        << "without access nothing is written";

    AccountStore::setAccessGranted(true);
    twitter->logout();
    EXPECT_EQ(defaults.objectForKey(RLYTwitter::LoggedStateKey), kit::Value(true));
    EXPECT_TRUE(twitter->isAuthorized()) << "an account on the device authorises even after a logout";

    // The stored flag means "logged out", so true and a key that was never written read the same,
    // and only an explicit false makes a new sharer report otherwise.
    defaults.setBool(false, RLYTwitter::LoggedStateKey);
    EXPECT_FALSE(RLYTwitter::create()->isLoggedOut());
}

TEST_F(SharersTest, TwitterCheckShowsOfflineOrSorryAndClearsCredentials) {
    auto twitter = RLYTwitter::create();
    auto changed = counter(ServiceStateChangedNotification, &RLYTwitter::staticClass());
    // A stored user name shows which path clears credentials: the offline check must leave it
    // alone, the check for a device account must remove it.
    ASSERT_TRUE(SharingServices::setAuthValue("ann", "username", twitter->sharerId()));

    kit::Reachability::setInternetStatus(kit::NetworkStatus::NotReachable);
    // Offline, the check stops at its alert: no notice is posted and the stored name survives.
    EXPECT_FALSE(twitter->authorize());
    auto* alert = kit::ui::AlertView::topAlert();
    ASSERT_TRUE(alert);
    EXPECT_EQ(alert->title(), "Offline");
    EXPECT_EQ(alert->message(), "You must be online to login to Twitter");
    EXPECT_EQ(*changed, 0);
    EXPECT_EQ(SharingServices::getAuthValue("username", twitter->sharerId()), "ann");
    // The offline alert has to be gone before the next authorize, or the top alert read below
    // could be the old one.
    alert->dismissWithClickedButtonIndex(0, false);
    run(1);

    kit::Reachability::setInternetStatus(kit::NetworkStatus::ReachableViaWiFi);
    // Online but with no account on the device, authorize shows the second alert, removes the
    // stored name and posts one notice, all before it returns.
    EXPECT_FALSE(twitter->authorize());
    alert = kit::ui::AlertView::topAlert();
    ASSERT_TRUE(alert);
    EXPECT_EQ(alert->title(), "Sorry");
    EXPECT_EQ(alert->message(), "Please log in to your Twitter account in device Settings to share");
    EXPECT_EQ(alert->buttonTitleAtIndex(0), "Close");
    EXPECT_EQ(*changed, 1);
    EXPECT_FALSE(SharingServices::getAuthValue("username", twitter->sharerId()));
}

TEST_F(SharersTest, ServerSharerIsAuthorisedByAStoredUserNameAndItsLogoutPostsTwice) {
    // The sharer is made through the runtime by its class name. The cast is unchecked, so the name
    // must be registered to this very class; the assertion below only catches a null result.
    auto us = std::static_pointer_cast<RLYUs>(kit::runtime::classNamed("RLYUs")->makeInstance());
    ASSERT_TRUE(us);
    EXPECT_EQ(us->sharerTitle(), "Share with TNV");
    EXPECT_FALSE(us->isAuthorized());
    ASSERT_TRUE(SharingServices::setAuthValue("ann", RLYUs::UsernameKey, "RLYUs"));
    EXPECT_TRUE(us->isAuthorized());

    auto changed = counter(ServiceStateChangedNotification, &RLYUs::staticClass());
    // Logging out of every service reaches the server sharer too. Two notices from its class
    // object are the expected count, so observers must cope with hearing of one logout twice.
    SharingServices::logoutOfAll();
    EXPECT_EQ(*changed, 2);
    EXPECT_FALSE(us->isAuthorized());
}

}  // namespace
}  // namespace tunavo
