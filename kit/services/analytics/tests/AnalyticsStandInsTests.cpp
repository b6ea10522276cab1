// The analytics stand-ins: the analytics service's session and page views, the once-per-installation
// conversion ping, the social SDK's URL scheme, and the messaging library's updates and spots against a
// loopback server.
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>

#include "kit/base/Thread.h"
#include "kit/foundation/data/UserDefaults.h"
#include "kit/foundation/loop/Queues.h"
#include "kit/foundation/loop/RunLoop.h"
#include "kit/foundation/system/Device.h"
#include "kit/foundation/system/Sandbox.h"
#include "kit/net/tests/LoopbackServer.h"
#include "kit/services/Journal.h"
#include "kit/services/analytics/AnalyticsService.h"
#include "kit/services/analytics/ConversionPing.h"
#include "kit/services/analytics/KX3Brevanto.h"
#include "kit/services/analytics/SocialNetworkSdk.h"
#include "kit/ui/NavigationController.h"
#include "tests/support/TestFiles.h"

namespace kit::services {
namespace {

class AnalyticsStandIns : public ::testing::Test {
protected:
    void SetUp() override {
        kit::Sandbox::setHome(m_home.path());
        kit::UserDefaults::resetForTesting();
        Journal::shared().reset();
    }
    void TearDown() override {
        // The library is reset before the wait below, so an update still in flight is dropped as
        // superseded and finds no observers to call.
        KX3Brevanto::resetForTesting();
        KX3Brevanto::setPresenter(nullptr);
        kit::GlobalQueue::waitIdle(5);
        // The condition is never true, so the main loop turns for the full 0.05 seconds and can
        // run blocks that the global queue handed to the main thread. The journal is cleared only
        // later, so entries written by those blocks go too.
        kit::RunLoop::main().runUntil([] { return false; }, 0.05);
        AnalyticsService::resetForTesting();
        SocialNetworkSdk::resetForTesting();
        kit::Device::current().reset();
        Journal::shared().reset();
        kit::UserDefaults::resetForTesting();
    }
    kit::testing::TemporaryFolder m_home{"analytics"};
};

// An event logged before the session must be kept and marked, and a second startSession must
// change nothing: one start entry is expected, and the key stays "KEY" although "OTHER" was passed
// later.
TEST_F(AnalyticsStandIns, EventsBeforeTheSessionAreKeptAndMarked) {
    AnalyticsService::logEvent("early", AnalyticsParameters{{"a", "1"}});
    AnalyticsService::setDebugLogging(false);
    AnalyticsService::startSession("KEY");
    AnalyticsService::startSession("OTHER");
    AnalyticsService::logEvent("late");
    AnalyticsService::logError("Id", "Message", "Name: reason");

    auto events = Journal::shared().entries(AnalyticsServiceName, "event");
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].field("beforeSession").asBool(), true);
    EXPECT_EQ(events[0].field("param.a").asString(), "1");
    EXPECT_EQ(events[1].field("beforeSession").asBool(), false);
    EXPECT_FALSE(events[1].hasField("param.a"));
    auto start = Journal::shared().entries(AnalyticsServiceName, "startSession");
    ASSERT_EQ(start.size(), 1u);
    EXPECT_EQ(start[0].field("apiKey").asString(), "KEY");
    EXPECT_EQ(start[0].field("debugLogging").asBool(), false);
    EXPECT_EQ(AnalyticsService::apiKey(), "KEY");
    auto errors = Journal::shared().entries(AnalyticsServiceName, "error");
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].field("exception").asString(), "Name: reason");
}

TEST_F(AnalyticsStandIns, PageViewsFollowTheNavigationController) {
    auto navigation = kit::ui::NavigationController::create(kit::ui::ViewController::create());
    navigation->view();  // a controller moves its screens only once its view is loaded
    AnalyticsService::logAllPageViews(navigation);
    // The pushed screen is itself a navigation controller so that its name differs from the
    // root's: the push should report the first name and the pop the second.
    navigation->pushViewController(kit::ui::NavigationController::create(), false);
    navigation->popViewControllerAnimated(false);
    // Turns the main loop until two page views are in or two seconds have passed; the exact count
    // is asserted afterwards.
    kit::RunLoop::main().runUntil(
        [] { return Journal::shared().entries(AnalyticsServiceName, "pageView").size() >= 2; }, 2);
    auto views = Journal::shared().entries(AnalyticsServiceName, "pageView");
    ASSERT_EQ(views.size(), 2u);
    EXPECT_EQ(views[0].field("screen").asString(), "UINavigationController");
    EXPECT_EQ(views[1].field("screen").asString(), "UIViewController");
}

TEST_F(AnalyticsStandIns, NonRepeatableConversionIsReportedOncePerInstallation) {
    ConversionPing::report("123", "label", "0", false);
    ConversionPing::report("123", "label", "0", false);
    ConversionPing::report("456", "label", "0", true);
    ConversionPing::report("456", "label", "0", true);
    // Four calls give three reports: one for "123", whose repeat is skipped, and two for the
    // repeatable "456".
    EXPECT_EQ(Journal::shared().entries(ConversionPingServiceName, "report").size(), 3u);
    ASSERT_EQ(Journal::shared().entries(ConversionPingServiceName, "skipped").size(), 1u);
    // A restart keeps the installation's memory.
    kit::UserDefaults::resetForTesting();
    // After the reset the same conversion is skipped again, taking the count from one to two, so
    // the memory must come from stored defaults and not from the process.
    ConversionPing::report("123", "label", "0", false);
    EXPECT_EQ(Journal::shared().entries(ConversionPingServiceName, "skipped").size(), 2u);
}

TEST_F(AnalyticsStandIns, SocialSdkTakesOnlyUrlsOfItsOwnScheme) {
    SocialNetworkSdk::setApplicationId("42");
    struct Case {
        const char* url;
        bool taken;
    } cases[] = {{"sn42://authorize?x=1", true},
                 {"SN42://x", true},
                 {"sn43://x", false},
                 {"tunavo://x", false},
                 {"not a url", false}};
    for (const auto& c : cases) EXPECT_EQ(SocialNetworkSdk::openURL(c.url, "com.example"), c.taken) << c.url;
    // Only the two accepted URLs leave an entry; the three refused ones must journal nothing.
    EXPECT_EQ(Journal::shared().entries(SocialNetworkServiceName, "openURL").size(), 2u);
}

// The messaging library against a loopback server.
struct MessagingServer {
    // The update handler runs on a server thread and holds this around the status, the body and
    // lastKey. Tests set the first two before they ask for an update and lock it to read the key.
    std::mutex mutex;
    int updateStatus = 200;
    std::string updateBody = R"({"spots": {"StartingAds": "m1"}})";
    std::string lastKey;
    // Declared last, so the fields its handlers use are built before the server and destroyed
    // after it.
    kit::testing::LoopbackServer server{[this](httplib::Server& s) {
        s.Get("/frontend/update", [this](const httplib::Request& request, httplib::Response& response) {
            std::lock_guard lock(mutex);
            lastKey = request.get_param_value("key");
            response.status = updateStatus;
            response.set_content(updateBody, "application/json");
        });
        s.Get("/messages/m1", [](const httplib::Request&, httplib::Response& response) {
            response.set_content("Hello", "text/plain");
        });
    }};
    std::shared_ptr<KX3Config> config(int port) {
        auto config = KX3Config::configWithPhoneSDKKey("phone", "ps", "pad", "pads");
        // This address ends in a slash and the services address below does not, so both ways of
        // joining a path are exercised: the requests must arrive at "/messages/m1" and
        // "/frontend/update".
        config->setBaseContentURL(*kit::Url::parse("http://127.0.0.1:" + std::to_string(port) + "/"));
        config->setBaseServicesURL(
            *kit::Url::parse("http://127.0.0.1:" + std::to_string(port) + "/frontend"));
        return config;
    }
};

// Records the order of an observer's calls and whether any came on the main thread. The blocks
// hold a bare pointer to the log, so it must outlive every call made to the observer.
struct ObserverLog {
    std::mutex mutex;
    std::vector<std::string> calls;
    std::atomic<bool> anyOnMain{false};
    std::shared_ptr<KX3StateObserver> make() {
        auto observer = KX3StateObserver::create();
        auto note = [this](const char* what) {
            // Only the pointer is captured, which is enough because the names passed in are string
            // literals.
            return [this, what] {
                if (kit::isMainThread()) anyOnMain = true;
                std::lock_guard lock(mutex);
                calls.push_back(what);
            };
        };
        observer->setKx3DidStartUpdateBlock(note("start"));
        observer->setKx3DidFinishUpdateBlock(note("finish"));
        observer->setKx3DidFailUpdateBlock(note("fail"));
        return observer;
    }
    std::vector<std::string> waitForEnd() {
        kit::RunLoop::main().runUntil(
            [this] {
                std::lock_guard lock(mutex);
                // Two calls make a full update, the start and one outcome. After five seconds
                // without them the wait ends and returns what has arrived, so the comparison fails
                // instead of hanging.
                return calls.size() >= 2;
            },
            5);
        std::lock_guard lock(mutex);
        return calls;
    }
};

TEST_F(AnalyticsStandIns, UpdateStartsThenFinishesOrFailsOnceOffTheMainThread) {
    struct Case {
        int status;
        const char* body;
        bool refused;
        // The outcome expected after "start". An empty spots object is a valid answer and
        // finishes; an error status, text that is not JSON, a list in place of the object and a
        // refused connection all fail.
        const char* end;
    } cases[] = {
        {200, R"({"spots": {"StartingAds": "m1"}})", false, "finish"},
        {200, R"({"spots": {}})", false, "finish"},
        {500, R"({"spots": {}})", false, "fail"},
        {200, "<html>", false, "fail"},
        {200, R"({"spots": ["StartingAds"]})", false, "fail"},
        {200, "", true, "fail"},
    };
    for (const auto& c : cases) {
        MessagingServer server;
        server.updateStatus = c.status;
        server.updateBody = c.body;
        ObserverLog log;
        auto observer = log.make();
        KX3Brevanto::instance()->registerStateObserver(observer);
        // A refused case aims at a closed port, so its status and body are never served.
        int port = c.refused ? kit::testing::closedPort() : server.server.port();
        KX3Brevanto::instance()->updateDataWithConfig(server.config(port));
        EXPECT_EQ(log.waitForEnd(), (std::vector<std::string>{"start", c.end})) << c.body << " " << c.status;
        EXPECT_FALSE(log.anyOnMain);
        // The shared instance holds the observer strongly, and its blocks point into this
        // iteration's log, so it is removed before the log is destroyed.
        KX3Brevanto::instance()->removeStateObserver(observer);
    }
}

TEST_F(AnalyticsStandIns, UpdateSendsTheKeyOfTheDevicesIdiom) {
    // An unspecified idiom must send the phone key, because only a tablet selects the other pair.
    for (auto [idiom, key] : {std::pair{kit::InterfaceIdiom::Phone, "phone"},
                              {kit::InterfaceIdiom::Pad, "pad"},
                              {kit::InterfaceIdiom::Unspecified, "phone"}}) {
        kit::Device::current().setIdiom(idiom);
        MessagingServer server;
        ObserverLog log;
        auto observer = log.make();
        KX3Brevanto::instance()->registerStateObserver(observer);
        KX3Brevanto::instance()->updateDataWithConfig(server.config(server.server.port()));
        // The outcome comes after the request was answered, so the handler has stored the key by
        // the time it is read below.
        log.waitForEnd();
        std::lock_guard lock(server.mutex);
        EXPECT_EQ(server.lastKey, key);
        KX3Brevanto::instance()->removeStateObserver(observer);
    }
}

TEST_F(AnalyticsStandIns, NamedSpotShowsItsMessageAndCompletesOnDismissal) {
    std::function<void()> dismiss;
    std::string shownText;
    KX3Brevanto::setPresenter(
        [&](const std::string&, const std::string& message, std::function<void()> dismissed) {
            EXPECT_TRUE(kit::isMainThread());
            shownText = message;
            dismiss = std::move(dismissed);
        });
    MessagingServer server;
    ObserverLog log;
    auto observer = log.make();
    KX3Brevanto::instance()->registerStateObserver(observer);
    KX3Brevanto::instance()->updateDataWithConfig(server.config(server.server.port()));
    // Activation reads the spots of the last finished update, so activating before this point
    // could find no message for the name.
    ASSERT_EQ(log.waitForEnd().back(), "finish");

    struct Outcome {
        std::atomic<int> callbacks{0};
        std::atomic<bool> goingToShow{false};
        std::atomic<bool> completed{false};
    };
    auto named = std::make_shared<Outcome>();
    auto unnamed = std::make_shared<Outcome>();
    auto activate = [](const std::string& name, std::shared_ptr<Outcome> outcome) {
        KX3Brevanto::instance()->activateAdsSpotWithName(
            name, [outcome](std::shared_ptr<KX3SpotActivationContext> context) {
                outcome->callbacks++;
                outcome->goingToShow = context->isGoingToShow();
                // Set on both contexts, including the one with nothing to show, so the last check
                // proves that a completion without a message is never run.
                context->setShowCompletion([outcome] { outcome->completed = true; });
            });
    };
    activate("StartingAds", named);
    activate("RateApp", unnamed);
    // The presenter is called through the main queue, so the main loop has to turn here. The named
    // spot has been shown once dismiss is filled, and the other has been called back without a
    // message.
    ASSERT_TRUE(kit::RunLoop::main().runUntil([&] { return dismiss && unnamed->callbacks == 1; }, 5));
    EXPECT_EQ(shownText, "Hello");
    EXPECT_TRUE(named->goingToShow);
    EXPECT_FALSE(unnamed->goingToShow);
    EXPECT_FALSE(named->completed);
    dismiss();
    // The completion is handed to a global queue, so it may run after dismiss returns and has to
    // be waited for.
    EXPECT_TRUE(kit::RunLoop::main().runUntil([&] { return named->completed.load(); }, 5));
    EXPECT_EQ(named->callbacks, 1);
    EXPECT_FALSE(unnamed->completed);
}

}  // namespace
}  // namespace kit::services
