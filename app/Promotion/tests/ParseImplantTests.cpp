// The hosted-backend front against a loopback backend: run counts, the badge, app-open reports, missing
// device facts, push registration and the social logins.
#include <atomic>
#include <mutex>

#include "app/Promotion/ParseImplant.h"
#include "app/Promotion/tests/PromotionFixture.h"
#include "kit/base/Log.h"
#include "kit/foundation/loop/ManualClockScope.h"
#include "kit/foundation/loop/RunLoop.h"
#include "kit/net/tests/LoopbackServer.h"

using namespace tunavo;
using tunavo::testing::PromotionTest;

namespace {

using kit::services::BackendService;

// Points the backend client at a loopback server for each test. The members are built in the order
// they are declared and destroyed in reverse, so refusals and the clock exist before the server
// starts and outlive it. The handlers read refusals through this, so it must stay declared above
// the server.
class Backend : public PromotionTest {
protected:
    void SetUp() override {
        // The server is a member, so it is already built here and can give its address. The base
        // TearDown resets the backend client, which is why the address is set again for every
        // test.
        PromotionTest::SetUp();
        kit::services::BackendClient::setServerURL(server.url(""));
    }
    // Returns the newest background save. With no save in the journal it gives an empty entry, so
    // the field checks fail as ordinary expectations instead of reading the back of an empty
    // vector.
    static kit::services::JournalEntry lastSave() {
        auto saves = journal(BackendService, "saveInBackground");
        return saves.empty() ? kit::services::JournalEntry{} : saves.back();
    }
    kit::ManualClockScope clock;
    // How many badge saves are still to be answered with 503. The server's handlers run on its own
    // threads while the test body sets the number, hence the atomic.
    std::atomic<int> refusals{0};
    kit::testing::LoopbackServer server{[this](httplib::Server& s) {
        s.Post("/classes/Installation", [this](const httplib::Request& request, httplib::Response& response) {
            // Only the badge's own save is refused (it is made before the run count is set).
            if (refusals > 0 && request.body.find("runCount") == std::string::npos) {
                --refusals;
                response.status = 503;
                return;
            }
            response.set_content("{}", "application/json");
        });
        // The name "x" exists only in this answer, so a later save that carries it must have been
        // made on the fetched user.
        s.Get("/classes/User/anonymous", [](const httplib::Request&, httplib::Response& response) {
            response.set_content("{\"objectId\":\"anonymous\",\"name\":\"x\"}", "application/json");
        });
        s.Post("/classes/User", [](const httplib::Request&, httplib::Response& response) {
            response.set_content("{}", "application/json");
        });
    }};
    // The same instance serves all tests. A run count of "1" at the start of a test therefore
    // depends on the fixture clearing the user defaults, where the count is kept.
    std::shared_ptr<ParseImplant> implant = ParseImplant::sharedInstance();
};

TEST_F(Backend, TheFirstTokenCountsOneAndTheFirstReturnTwo) {
    // The second byte checks the padding: 0x01 must become "01", which gives "ab01" and not "ab1".
    implant->completeRegisterWithDeviceToken({0xab, 0x01});
    auto first = lastSave();
    EXPECT_EQ(first.field("runCount"), kit::Value("1"));
    EXPECT_EQ(first.field("deviceToken"), kit::Value("ab01"));
    // The clock is manual and has not moved yet, so the run date must equal its start date
    // exactly.
    EXPECT_EQ(first.field("lastRunDate"),
              (kit::Value(kit::Dictionary{{"__type", "Date"}, {"epoch", clock.startDate()}})));
    implant->resume();
    EXPECT_EQ(lastSave().field("runCount"), kit::Value("2"));
    // The count is stored as an integer in the defaults but sent as text in the save.
    EXPECT_EQ(kit::UserDefaults::standardUserDefaults().integerForKey(ParseRunCountKey), 2);
}

TEST_F(Backend, ABadgeIsClearedAndSavedEventuallyEvenWhenTheBackendFirstRefuses) {
    app().setApplicationIconBadgeNumber(4);
    // The icon shows 4 and the installation holds 3, so the zeros expected below cannot come from
    // one simply being copied to the other.
    kit::services::BackendInstallation::currentInstallation()->setBadge(3);
    refusals = 1;
    implant->resume();
    EXPECT_EQ(app().applicationIconBadgeNumber(), 0);
    auto eventual = journal(BackendService, "saveEventually");
    ASSERT_EQ(eventual.size(), 1u);
    EXPECT_EQ(eventual[0].field("badge"), kit::Value(0));
    auto& loop = kit::RunLoop::main();
    // One resume sends two saves. The one with the run count is accepted and makes the first
    // "saved" entry, while the badge's save uses up the single refusal and makes the "saveFailed"
    // entry.
    ASSERT_TRUE(loop.runUntil([&] { return journal(BackendService, "saved").size() == 1; }, 10))
        << "the background save";
    ASSERT_TRUE(loop.runUntil([&] { return journal(BackendService, "saveFailed").size() == 1; }, 10));
    // The refused badge is posted again after this interval. By then refusals is back at 0, so the
    // server accepts it and "saved" grows from 1 to 2.
    loop.runFor(kit::services::BackendObject::RetryInterval);
    ASSERT_TRUE(loop.runUntil([&] { return journal(BackendService, "saved").size() == 2; }, 10))
        << "the retried badge";

    implant->resume();
    EXPECT_EQ(journal(BackendService, "saveEventually").size(), 1u) << "a zero badge is not saved again";
}

TEST_F(Backend, AnAppOpenIsReportedOnlyFromTheInactiveState) {
    using kit::ui::ApplicationState;
    kit::Dictionary payload{{"aps", kit::Dictionary{{"alert", "hi"}}}};
    for (auto state : {ApplicationState::Active, ApplicationState::Background}) {
        app().setApplicationState(state);
        implant->parseApplication(app(), payload);
    }
    EXPECT_TRUE(journal(BackendService, "appOpened").empty());
    app().setApplicationState(ApplicationState::Inactive);
    implant->parseApplication(app(), payload);
    auto opened = journal(BackendService, "appOpened");
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0].field("notification"), kit::Value(payload));
}

TEST_F(Backend, MissingDeviceFactsLeaveOnlyTheirFieldsOut) {
    // Gives the client an anonymous user, which is where the "user" field checked below comes
    // from.
    kit::services::BackendClient::enableAutomaticUser();
    // A missing identifier must leave the field out altogether, not send it empty.
    kit::Device::current().setAdvertisingIdentifier(std::nullopt);
    implant->completeRegisterWithDeviceToken({1});
    auto save = lastSave();
    EXPECT_FALSE(save.hasField("IDFA"));
    EXPECT_EQ(save.field("languageCode"), kit::Value("en"));
    EXPECT_EQ(save.field("countryCode"), kit::Value("US"));
    EXPECT_TRUE(save.hasField("lastRunDate"));
    EXPECT_EQ(save.field("runCount"), kit::Value("1"));
    EXPECT_EQ(save.field("user")["objectId"], kit::Value("anonymous"));

    kit::Device::current().setAdvertisingIdentifier("0000-AAAA");
    kit::Device::current().setPreferredLanguages({});
    kit::Device::current().setRegionCode("");
    // Drops the automatic user, so the next save has no "user" field. The server address has to be
    // set after the reset, not before it.
    kit::services::BackendClient::reset();
    kit::services::BackendClient::setServerURL(server.url(""));
    implant->completeRegisterWithDeviceToken({1});
    save = lastSave();
    EXPECT_EQ(save.field("IDFA"), kit::Value("0000-AAAA"));
    EXPECT_FALSE(save.hasField("languageCode"));
    EXPECT_FALSE(save.hasField("countryCode"));
    EXPECT_FALSE(save.hasField("user"));
}

TEST_F(Backend, PushRegistrationAndAppOpenAtLaunchFollowTheSystemAndState) {
    kit::Dictionary options{{"launched", true}};
    app().setApplicationIconBadgeNumber(2);
    // No application state is set in this half, so the open is reported from the state a fresh
    // application starts in.
    implant->trackPushesForApplication(app(), options);
    EXPECT_EQ(app().applicationIconBadgeNumber(), 0);
    EXPECT_EQ(app().pushRegistration().userNotificationSettingsTypes, 7u);
    EXPECT_TRUE(app().pushRegistration().registeredForRemoteNotifications);
    EXPECT_EQ(journal(BackendService, "setDefaultACL").size(), 1u);
    EXPECT_EQ(journal(BackendService, "appOpened").size(), 1u);
    EXPECT_EQ(journal(BackendService, "initializeSocial").size(), 1u);

    // Clears the registrations and the journal of the first half. Otherwise its settings types and
    // its "appOpened" entry would still be there and the checks below would fail.
    kit::ui::Application::reset();
    kit::services::Journal::shared().reset();
    // On this system version the registration goes through the older remote notification types,
    // and the settings types must stay empty.
    kit::Device::current().setSystemVersion("7.1");
    app().setApplicationState(kit::ui::ApplicationState::Background);
    implant->trackPushesForApplication(app(), options);
    EXPECT_EQ(app().pushRegistration().remoteNotificationTypes, 7u);
    EXPECT_FALSE(app().pushRegistration().userNotificationSettingsTypes);
    EXPECT_TRUE(journal(BackendService, "appOpened").empty());
}

TEST_F(Backend, SocialLoginsAnswerPerOutcome) {
    using Outcome = kit::services::SocialLoginBridge::Outcome;
    // A null logged means that no line is checked, and links is the number of "linkUser" calls
    // expected for the outcome.
    struct Case {
        Outcome outcome;
        bool answer;
        const char* logged;
        size_t links;
    };
    const Case cases[] = {
        {Outcome::Cancelled, false, "Uh oh. The user cancelled the Facebook login.", 0},
        {Outcome::NewUser, true, nullptr, 1},
        {Outcome::ExistingUser, true, "User logged in through Facebook!", 0},
    };
    for (const auto& c : cases) {
        // The journal, the current user and the log capture start afresh for each outcome, so
        // links and lines of an earlier case are not counted again.
        kit::services::Journal::shared().reset();
        kit::services::BackendUser::setCurrentUser(nullptr);
        kit::services::SocialLoginBridge::setScriptedOutcome(c.outcome);
        kit::LogCapture log;
        // Left empty until the callback runs, so a callback that never comes differs from the
        // false expected for a cancelled login.
        std::optional<bool> answer;
        implant->loginFBWithReadPermissions({"email"}, [&](bool ok) { answer = ok; });
        kit::RunLoop::main().runFor(0.1);
        EXPECT_EQ(answer, c.answer);
        if (c.logged) {
            EXPECT_TRUE(log.contains(c.logged));
        }
        EXPECT_EQ(journal(BackendService, "linkUser").size(), c.links);
    }
    std::optional<bool> published;
    // Runs with the outcome scripted by the last case, ExistingUser, and so expects true.
    implant->loginFBWithPublishPermissions({"publish_actions"}, [&](bool ok) { published = ok; });
    kit::RunLoop::main().runFor(0.1);
    EXPECT_EQ(published, true);
    EXPECT_EQ(journal(BackendService, "logInWithPublishPermissions")[0].field("permissions"),
              kit::Value(kit::Array{"publish_actions"}));
}

TEST_F(Backend, StartingSetsTheIdentifierOnTheFetchedUser) {
    implant->startParseWithAppID("app", "key");
    // The user is fetched before it is saved, so the loop has to run until the save appears in the
    // journal.
    ASSERT_TRUE(kit::RunLoop::main().runUntil(
        [] { return !journal(BackendService, "saveInBackground").empty(); }, 10));
    auto save = lastSave();
    EXPECT_EQ(save.field("class"), kit::Value("User"));
    EXPECT_EQ(save.field("IDFA"), kit::Value(kit::Device::current().advertisingIdentifier().value_or("")));
    EXPECT_EQ(save.field("name"), kit::Value("x"));
}

}  // namespace
