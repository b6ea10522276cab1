// The messaging front and wrapper against the messaging library stand-in and a loopback messaging
// service: parked starting-message requests and how they end, the rate spot before start, restores, keys
// by idiom, main-thread state changes and completions, and the front's per-session counter and date.
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>

#include "app/Statistics/KXPBrevanto.h"
#include "app/Statistics/TNVInterstitalManager.h"
#include "app/Statistics/tests/StatisticsFixture.h"
#include "kit/base/Thread.h"
#include "kit/foundation/loop/Queues.h"
#include "kit/foundation/loop/RunLoop.h"
#include "kit/net/tests/LoopbackServer.h"
#include "kit/services/analytics/KX3Brevanto.h"

using namespace tunavo;
using kit::services::KX3Brevanto;
using tunavo::testing::StatisticsTest;

namespace {

// Plays the service the library fetches from. Tests change status and spots to choose the next
// update reply, and read keys afterwards. The mutex guards these three, because the handlers use
// them too. The server is the last member, so it starts after the state its handlers touch and is
// destroyed before it.
struct MessagingService {
    std::mutex mutex;
    int status = 200;
    std::string spots = R"({"spots": {"StartingAds": "m1"}})";
    std::vector<std::string> keys;
    kit::testing::LoopbackServer server{[this](httplib::Server& s) {
        s.Get("/frontend/update", [this](const httplib::Request& request, httplib::Response& response) {
            std::lock_guard lock(mutex);
            // The key is noted before the status is applied, so a refused update is listed as
            // well, in order of arrival.
            keys.push_back(request.get_param_value("key"));
            response.status = status;
            response.set_content(spots, "application/json");
        });
        s.Get("/messages/m1", [](const httplib::Request&, httplib::Response& response) {
            response.set_content("Welcome", "text/plain");
        });
    }};
};

// Answers of one completion: each call's value and whether it came on the main thread.
struct Answers {
    std::vector<bool> values;
    bool allOnMain = true;
    KXPBrevanto::Completion completion() {
        // The returned function points back to this object, so the object must outlive every call
        // that can still come.
        return [this](bool shown) {
            // Once one answer has come off the main thread the flag stays false, whatever follows.
            allOnMain = allOnMain && kit::isMainThread();
            values.push_back(shown);
        };
    }
};

class Messaging : public StatisticsTest {
protected:
    void SetUp() override {
        StatisticsTest::SetUp();
        // The server's port is known only at run time, so the host is built here, before a test
        // starts a session.
        KXPBrevanto::setServiceHost("127.0.0.1:" + std::to_string(service.server.port()));
        KX3Brevanto::setPresenter(
            [this](const std::string&, const std::string& message, std::function<void()> dismissed) {
                // Nothing is drawn: the message is noted and its dismissal kept, so a message
                // counts as open until the test calls dismiss.
                shown.push_back(message);
                dismiss = std::move(dismissed);
            });
    }
    void TearDown() override {
        KXPBrevanto::resetForTesting();
        TNVInterstitalManager::resetForTesting();
        KX3Brevanto::resetForTesting();
        // The presenter captures this fixture, so it is removed before the fixture goes away.
        KX3Brevanto::setPresenter(nullptr);
        // Work still in flight is let finish here, before the base fixture takes down what it set
        // up.
        kit::GlobalQueue::waitIdle(5);
        kit::RunLoop::main().runUntil([] { return false; }, 0.05);
        StatisticsTest::TearDown();
    }
    static auto wrapper() { return KXPBrevanto::sharedInstance(); }
    // The limit is 5 seconds; a false result means the condition was not met in that time.
    static bool pump(const std::function<bool()>& until) { return kit::RunLoop::main().runUntil(until, 5); }
    // Lets every callback in flight arrive.
    static void settle() {
        // The queue is drained first because its work can post to the main loop; the other way
        // round, such a callback could be missed. The condition is never true, so the loop runs
        // for the full 0.1 seconds.
        kit::GlobalQueue::waitIdle(5);
        kit::RunLoop::main().runUntil([] { return false; }, 0.1);
    }
    void dismissShown() {
        ASSERT_TRUE(pump([this] { return dismiss != nullptr; }));
        // The member is emptied before the call, so a message presented during the dismissal can
        // store its own without being overwritten, and the next dismissShown waits for a new
        // message.
        std::exchange(dismiss, nullptr)();
    }

    MessagingService service;
    std::vector<std::string> shown;
    std::function<void()> dismiss;
};

TEST_F(Messaging, ParkedRequestIsAnsweredTrueOnceTheShownMessageIsDismissed) {
    Answers answers;
    wrapper()->startSessionWithConfigurationType(3);
    wrapper()->showStartingAdsWithCompletion(answers.completion());
    // The main loop has not run since the session was started, so the request is still parked
    // here.
    EXPECT_TRUE(wrapper()->shouldShowKX3G());
    dismissShown();
    ASSERT_TRUE(pump([&] { return !answers.values.empty(); }));
    EXPECT_EQ(answers.values, std::vector<bool>{true});
    EXPECT_TRUE(answers.allOnMain);
    EXPECT_EQ(shown, std::vector<std::string>{"Welcome"});
    // The stored completion is let go after the answer, so it cannot be called a second time.
    EXPECT_FALSE(wrapper()->startingAdsCompletion());
}

TEST_F(Messaging, ParkedRequestIsAnsweredFalseWhenTheUpdateFailsOrNamesNoMessage) {
    // In order: an error status, a body that is not JSON, an update without spots, and one that
    // names a message for another spot only.
    struct Case {
        int status;
        const char* spots;
    } cases[] = {
        {500, "{}"}, {200, "not json"}, {200, R"({"spots": {}})"}, {200, R"({"spots": {"RateApp": "m1"}})"}};
    for (const auto& c : cases) {
        {
            std::lock_guard lock(service.mutex);
            service.status = c.status;
            service.spots = c.spots;
        }
        // Each case gets a new wrapper, and the host is set again before its session starts.
        KXPBrevanto::resetForTesting();
        KXPBrevanto::setServiceHost("127.0.0.1:" + std::to_string(service.server.port()));
        Answers answers;
        wrapper()->startSessionWithConfigurationType(3);
        wrapper()->showStartingAdsWithCompletion(answers.completion());
        ASSERT_TRUE(pump([&] { return !answers.values.empty(); })) << c.spots;
        // Leaves time for a wrong second answer, which would make the list longer than the single
        // false expected.
        settle();
        EXPECT_EQ(answers.values, std::vector<bool>{false}) << c.spots;
        EXPECT_TRUE(answers.allOnMain);
        // A failed update still ends as started, with no request left parked.
        EXPECT_TRUE(wrapper()->kx3GStarted());
        EXPECT_FALSE(wrapper()->shouldShowKX3G());
    }
    EXPECT_TRUE(shown.empty());
}

TEST_F(Messaging, OfTwoParkedRequestsOnlyTheSecondIsAnswered) {
    Answers first, second;
    wrapper()->startSessionWithConfigurationType(3);
    wrapper()->showStartingAdsWithCompletion(first.completion());
    // The wrapper parks one completion at a time, so this one takes the place of the first, which
    // is dropped without an answer.
    wrapper()->showStartingAdsWithCompletion(second.completion());
    dismissShown();
    ASSERT_TRUE(pump([&] { return !second.values.empty(); }));
    // The first list can be called empty only after late callbacks have had time to arrive.
    settle();
    EXPECT_TRUE(first.values.empty());
    EXPECT_EQ(second.values, std::vector<bool>{true});
}

TEST_F(Messaging, AbsentCompletionIsNeverCalled) {
    // Both ways to an answer are run without a completion: no message to show, then a message that
    // is shown and dismissed.
    for (const char* spots : {R"({"spots": {}})", R"({"spots": {"StartingAds": "m1"}})"}) {
        {
            std::lock_guard lock(service.mutex);
            service.spots = spots;
        }
        wrapper()->restoreSessionWithConfigurationType(3);
        wrapper()->showStartingAdsWithCompletion(nullptr);
        ASSERT_TRUE(pump([] { return wrapper()->kx3GStarted(); }));
        settle();
        // Empty in the first round, where nothing is presented.
        if (dismiss) std::exchange(dismiss, nullptr)();
        settle();
    }
    // Asked directly after the session has started, with no completion stored, this must not call
    // one either.
    wrapper()->showKX2GStartingAds();
    SUCCEED();  // reaching here without calling an empty completion is the check
}

TEST_F(Messaging, RateRequestBeforeStartReachesTheLibraryAtOnce) {
    Answers answers;
    wrapper()->showRateReviewWithCompletion(answers.completion());
    // Read before the main loop runs, so the entry proves that the request was not parked.
    auto spots = journal(kit::services::MessagingServiceName, "activateSpot");
    ASSERT_EQ(spots.size(), 1u);
    EXPECT_EQ(spots[0].field("name").asString(), "RateApp");
    EXPECT_EQ(spots[0].field("kind").asString(), "custom");
    ASSERT_TRUE(pump([&] { return !answers.values.empty(); }));
    EXPECT_EQ(answers.values, std::vector<bool>{false});
    EXPECT_TRUE(answers.allOnMain);
    TNVInterstitalManager::rateReviewEvent();  // the front passes no completion
    // The total is 2: the wrapper's request above and this one.
    EXPECT_EQ(journal(kit::services::MessagingServiceName, "activateSpot").size(), 2u);
}

TEST_F(Messaging, RestoresWithTheSameOrAnotherTypeReplaceTheObserver) {
    wrapper()->startSessionWithConfigurationType(3);
    ASSERT_TRUE(pump([] { return wrapper()->kx3GStarted(); }));
    for (uint32_t type : {3u, 1u}) {
        auto before = wrapper()->kx3StateObserver();
        wrapper()->restoreSessionWithConfigurationType(type);
        EXPECT_EQ(wrapper()->lastConfigurationType(), type);
        EXPECT_NE(wrapper()->kx3StateObserver(), before);
        // The restore lowers the flag at once, so the wait below is for the new update and cannot
        // be satisfied by the old one.
        EXPECT_FALSE(wrapper()->kx3GStarted());
        ASSERT_TRUE(pump([] { return wrapper()->kx3GStarted(); }));
    }
    settle();
    std::lock_guard lock(service.mutex);
    // Three updates were sent: the start and the first restore, both with type 3, share a key, and
    // the restore with type 1 sends another.
    EXPECT_EQ(service.keys, (std::vector<std::string>{"a5f7-1e3c-b90d-6e28-c47a-95f1-0b8e-7d3a",
                                                      "a5f7-1e3c-b90d-6e28-c47a-95f1-0b8e-7d3a",
                                                      "9d04-e6a1-2f7b-58c3-a0e9-1b46-d7f2-3c85"}));
    // One removal for each of the two restores; the start had no observer to replace.
    EXPECT_EQ(journal(kit::services::MessagingServiceName, "removeObserver").size(), 2u);
}

TEST_F(Messaging, TabletUsesTheTabletKey) {
    // Set before the session starts, since the update sent by the start already carries the key.
    // The type is 3 as in the test above, so the different key comes from the idiom alone.
    kit::Device::current().setIdiom(kit::InterfaceIdiom::Pad);
    wrapper()->startSessionWithConfigurationType(3);
    ASSERT_TRUE(pump([] { return wrapper()->kx3GStarted(); }));
    std::lock_guard lock(service.mutex);
    EXPECT_EQ(service.keys, std::vector<std::string>{"3b8e-c05a-7f19-d6c4-a28f-1e97-4c0b-f5e6"});
}

TEST_F(Messaging, FrontCountsShownStartingMessagesPerSession) {
    TNVInterstitalManager::start();
    auto manager = TNVInterstitalManager::sharedInstance();
    // Starting only sends the request. The count stays 0 until the message is dismissed, then
    // becomes 1.
    EXPECT_EQ(manager->interstitalOnThisSession(), 0u);
    dismissShown();
    ASSERT_TRUE(pump([&] { return manager->interstitalOnThisSession() == 1; }));
    ASSERT_TRUE(manager->lastShowDate());
    EXPECT_NEAR(manager->lastShowDate()->sinceEpoch, kit::Date::now().sinceEpoch, 5);

    // A return to the foreground clears the session's count first; offline, nothing is shown.
    {
        // The lock is released before the restart, as the update handler needs it to answer.
        std::lock_guard lock(service.mutex);
        service.status = 500;
    }
    TNVInterstitalManager::restartSession();
    EXPECT_EQ(manager->interstitalOnThisSession(), 0u);
    EXPECT_FALSE(manager->lastShowDate());
    ASSERT_TRUE(pump([] { return wrapper()->kx3GStarted(); }));
    // The failed update answers false; a count wrongly raised by it would have arrived by the end
    // of this.
    settle();
    EXPECT_EQ(manager->interstitalOnThisSession(), 0u);
    EXPECT_FALSE(manager->lastShowDate());
    // The registered body is empty, so neither the type nor the wait flag has an effect on the
    // count.
    TNVInterstitalManager::showInterstialWaitForLoad(false, 8);
    EXPECT_EQ(manager->interstitalOnThisSession(), 0u);
}

}  // namespace
