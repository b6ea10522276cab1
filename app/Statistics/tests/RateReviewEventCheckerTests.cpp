// The rate-prompt trigger against a loopback server on the manual clock: the replies and what they store,
// the 30-second retry (one at a time), no second fetch while one runs, the client's timeout, the stored
// type across a restart, and which events ask for the rate spot.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "app/Statistics/KXPBrevanto.h"
#include "app/Statistics/TNVRateReviewEventChecker.h"
#include "app/Statistics/tests/StatisticsFixture.h"
#include "kit/foundation/loop/ManualClockScope.h"
#include "kit/foundation/loop/RunLoop.h"
#include "kit/net/tests/LoopbackServer.h"
#include "kit/services/analytics/KX3Brevanto.h"
#include "tests/support/HostileServer.h"

using namespace tunavo;
using tunavo::testing::StatisticsTest;

namespace {

// Answers the rate setting and counts the requests for it. The counters and switches are atomic,
// because the handler works on them while the test runs; the two strings are guarded by the mutex.
// The server comes last, so it is destroyed before the state its handler uses.
struct RateServer {
    std::atomic<int> requests{0};
    std::atomic<int> status{200};
    std::atomic<bool> hang{false};
    std::string body = "3";
    std::string lastTarget;
    std::mutex mutex;
    kit::testing::LoopbackServer server{[this](httplib::Server& s) {
        s.Get("/setting", [this](const httplib::Request& request, httplib::Response& response) {
            {
                // A short lock of its own: it is not held through the wait below, so the target
                // can be read while a reply is held back.
                std::lock_guard lock(mutex);
                lastTarget = request.target;
            }
            // Counted before the wait, so a test can tell that a request has arrived while its
            // reply is still outstanding.
            ++requests;
            // At most 500 steps of 10 milliseconds, 5 seconds in all. The switch is read again at
            // each step, so clearing it frees a waiting handler early.
            for (int i = 0; hang && i < 500; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
            response.status = status;
            std::lock_guard lock(mutex);
            response.set_content(body, "text/plain");
        });
    }};
    // Frees a handler that still waits, before the server member is destroyed.
    ~RateServer() { hang = false; }
    kit::Url url() const { return *kit::Url::parse(server.url("")); }
};

class RateTrigger : public StatisticsTest {
protected:
    void TearDown() override {
        TNVRateReviewEventChecker::resetForTesting();
        // The checker's reset leaves the address as it is, so it is cleared separately and the
        // next test starts without one.
        TNVRateReviewEventChecker::setContentServerURL(std::nullopt);
        KXPBrevanto::resetForTesting();
        kit::services::KX3Brevanto::resetForTesting();
        StatisticsTest::TearDown();
    }
    static auto checker() { return TNVRateReviewEventChecker::sharedInstance(); }
    // Starts a fetch and waits (in real time) until it has ended.
    static void fetch() {
        TNVRateReviewEventChecker::updateCampaign();
        waitForFetch();
    }
    static void waitForFetch() {
        // Failing here ends only this helper, and the test goes on to its own checks.
        ASSERT_TRUE(kit::RunLoop::main().runUntil([] { return !checker()->isLoading(); }, 10));
    }
    // Moves the manual clock and lets a retry that fired finish its fetch.
    static void advance(double seconds) {
        kit::RunLoop::main().runFor(seconds);
        // A retry fires on the manual clock, but its reply comes over a real connection and needs
        // real time. If none fired, the flag is already down and this ends at once.
        waitForFetch();
    }
    static kit::Value stored() {
        // Reads the defaults directly and not through currentType, which would turn an absent key
        // into 1.
        return kit::UserDefaults::standardUserDefaults().objectForKey(TNVRateReviewEventCheckerEvent);
    }
    // As a fixture member it is in force before SetUp runs and until after TearDown.
    kit::ManualClockScope clock;
};

TEST_F(RateTrigger, RepliesSetTheStoredTypeAndFailuresRetryAfterThirtySeconds) {
    struct Case {
        const char* body;
        int status;
        bool refused;
        std::optional<int64_t> stored;  // none: nothing stored
        // Includes the first fetch: 1 means no retry, 2 means one. The refused case has 0, because
        // its address leads to a closed port and not to this server.
        int requestsAfterThirtySeconds;
    } cases[] = {
        {"3", 200, false, 3, 1}, {" 2x", 200, false, 2, 1},          {"", 200, false, 0, 1},
        {"0", 200, false, 0, 1}, {"3", 500, false, std::nullopt, 2}, {"3", 200, true, std::nullopt, 0},
    };
    for (const auto& c : cases) {
        TNVRateReviewEventChecker::resetForTesting();
        // The reset drops only the instance. Without this, a failing case would find the number
        // stored by the case before it.
        kit::UserDefaults::standardUserDefaults().removeObjectForKey(TNVRateReviewEventCheckerEvent);
        RateServer server;
        server.body = c.body;
        server.status = c.status;
        auto url = c.refused
                       ? *kit::Url::parse("http://127.0.0.1:" + std::to_string(kit::testing::closedPort()))
                       : server.url();
        TNVRateReviewEventChecker::setContentServerURL(url);
        fetch();
        EXPECT_EQ(stored().asInteger(), c.stored) << c.body << " " << c.status;
        if (c.stored) {
            // For the replies "" and "0" this is 0 and not the default 1, since the key is
            // present.
            EXPECT_EQ(checker()->currentType(), uint32_t(*c.stored));
        }
        advance(TNVRateReviewEventChecker::RetryDelay);
        EXPECT_EQ(server.requests, c.requestsAfterThirtySeconds) << c.body << " " << c.status;
        if (!c.refused) {
            std::lock_guard lock(server.mutex);
            EXPECT_EQ(server.lastTarget, "/setting?id=rateType");
        }
    }
}

TEST_F(RateTrigger, OfflineRetriesEveryThirtySecondsAndRepeatedReturnsKeepOneRetry) {
    RateServer server;
    server.status = 500;
    TNVRateReviewEventChecker::setContentServerURL(server.url());
    // Request 1 fails and leaves a retry waiting. The three fetches below make 4, and each failure
    // replaces the waiting retry with a new one.
    fetch();
    // Returns to the foreground while the retry waits: each fetches at once, none adds a retry.
    for (int i = 0; i < 3; ++i) fetch();
    EXPECT_EQ(server.requests, 4);
    advance(29);  // the retry waits 30 seconds
    EXPECT_EQ(server.requests, 4);
    // 29 and 1 make the full 30 seconds, and exactly one request follows; four separate retries
    // would have given 8.
    advance(1);
    EXPECT_EQ(server.requests, 5);
    advance(TNVRateReviewEventChecker::RetryDelay);
    // The failed retry has scheduled the next one, so the chain goes on by itself.
    EXPECT_EQ(server.requests, 6);

    // Back online: the pending retry still fetches once more, then nothing.
    server.status = 200;
    advance(TNVRateReviewEventChecker::RetryDelay);
    EXPECT_EQ(server.requests, 7);
    fetch();
    advance(TNVRateReviewEventChecker::RetryDelay * 3);
    // Request 8 is the direct fetch above. The 90 seconds after it add none, as a success
    // schedules nothing.
    EXPECT_EQ(server.requests, 8);
    EXPECT_EQ(stored().asInteger(), 3);
}

TEST_F(RateTrigger, NoSecondFetchWhileOneRunsAndSilenceTimesOutIntoARetry) {
    RateServer server;
    server.hang = true;
    TNVRateReviewEventChecker::setContentServerURL(server.url());
    // Far shorter than the 5 seconds the server can hold its reply, so the client gives up first.
    TNVRateReviewEventChecker::setRequestTimeout(0.5);
    TNVRateReviewEventChecker::updateCampaign();
    // The first request must have reached the server, so that the second call surely meets a
    // running fetch.
    ASSERT_TRUE(kit::RunLoop::main().runUntil([&] { return server.requests == 1; }, 5));
    TNVRateReviewEventChecker::updateCampaign();
    EXPECT_TRUE(checker()->isLoading());
    waitForFetch();
    EXPECT_EQ(server.requests, 1);
    EXPECT_FALSE(stored().asInteger());

    // Cleared before the clock moves, so that the retry gets its reply.
    server.hang = false;
    advance(TNVRateReviewEventChecker::RetryDelay);
    EXPECT_EQ(server.requests, 2);
    EXPECT_EQ(stored().asInteger(), 3);
}

TEST_F(RateTrigger, StoredTypeSurvivesARestartAndDecidesWhichEventsAskForTheRateSpot) {
    // Counts only the rate spot, as the journal can hold requests for other spots too.
    auto rateRequests = [] {
        size_t count = 0;
        for (const auto& entry : journal(kit::services::MessagingServiceName, "activateSpot")) {
            if (entry.field("name").asString() == "RateApp") ++count;
        }
        return count;
    };
    // No stored type: the saved-item dialog's event asks, a row selection does not.
    TNVRateReviewEventChecker::countEventWithType(1);
    TNVRateReviewEventChecker::countEventWithType(3);
    // Without a stored type the current one is 1, so only the first of the two events asked.
    EXPECT_EQ(rateRequests(), 1u);

    RateServer server;
    TNVRateReviewEventChecker::setContentServerURL(server.url());
    fetch();
    // The instance and the defaults object are both reset but the key is not removed, so the 3
    // read below has to come from the store.
    TNVRateReviewEventChecker::resetForTesting();
    kit::UserDefaults::resetForTesting();
    TNVRateReviewEventChecker::setContentServerURL(std::nullopt);
    EXPECT_EQ(checker()->currentType(), 3u);
    TNVRateReviewEventChecker::countEventWithType(1);
    TNVRateReviewEventChecker::countEventWithType(3);
    TNVRateReviewEventChecker::countEventWithType(0);
    // One request from before the fetch and one for event 3; events 1 and 0 do not match.
    EXPECT_EQ(rateRequests(), 2u);
}

// The reply is held to a size and a time: a reply of MaxReplyBytes is taken and one a byte longer is
// refused (nothing stored, a retry); a server that holds back the end of its reply is cut off when the fetch
// has taken MaxFetchSeconds, and not before.
TEST_F(RateTrigger, TheReplyIsHeldToItsSizeAndItsTime) {
    using kit::testing::HostileServer;
    struct SizeCase {
        uint64_t length;
        bool taken;
    };
    for (const SizeCase& c : {SizeCase{TNVRateReviewEventChecker::MaxReplyBytes, true},
                              SizeCase{TNVRateReviewEventChecker::MaxReplyBytes + 1, false}}) {
        SCOPED_TRACE(c.length);
        TNVRateReviewEventChecker::resetForTesting();
        kit::UserDefaults::standardUserDefaults().removeObjectForKey(TNVRateReviewEventCheckerEvent);
        // A digit padded with spaces reads as 2 at either length, so only the size decides: 1024
        // bytes are taken, 1025 are not.
        const std::string reply = "2" + std::string(c.length - 1, ' ');
        HostileServer server([&reply](HostileServer::Connection& connection) {
            connection.write(
                HostileServer::head("200 OK", {"Content-Length: " + std::to_string(reply.size())}) + reply);
        });
        TNVRateReviewEventChecker::setContentServerURL(kit::Url::parse(server.url("/")));
        fetch();
        EXPECT_EQ(stored().asInteger(), c.taken ? std::optional<int64_t>(2) : std::nullopt);
    }
    struct TimeCase {
        double advance;
        bool cut;
    };
    // The manual clock is moved by 119.99 seconds and then, in a fresh round, by the full 120.
    for (const TimeCase& c : {TimeCase{TNVRateReviewEventChecker::MaxFetchSeconds - 0.01, false},
                              TimeCase{TNVRateReviewEventChecker::MaxFetchSeconds, true}}) {
        SCOPED_TRACE(c.advance);
        TNVRateReviewEventChecker::resetForTesting();
        kit::UserDefaults::standardUserDefaults().removeObjectForKey(TNVRateReviewEventCheckerEvent);
        HostileServer server([](HostileServer::Connection& connection) {
            // Announces two bytes and sends one, so the fetch has a valid start of a reply but
            // cannot end.
            if (!connection.write(HostileServer::head("200 OK", {"Content-Length: 2"}) + "2")) return;
            if (connection.holdUntilReleased()) connection.write(" ");
        });
        TNVRateReviewEventChecker::setContentServerURL(kit::Url::parse(server.url("/")));
        TNVRateReviewEventChecker::updateCampaign();
        // The clock may move only once the fetch is under way, or the time would not count against
        // it.
        ASSERT_TRUE(kit::RunLoop::main().runUntil([&] { return server.requests() == 1; }, 10));
        kit::RunLoop::main().runFor(c.advance);
        if (c.cut) {
            waitForFetch();
            EXPECT_FALSE(stored().asInteger());
        } else {
            EXPECT_TRUE(checker()->isLoading());
            // The held byte is a space, so the finished body "2 " still reads as 2.
            server.release();
            waitForFetch();
            EXPECT_EQ(stored().asInteger(), 2);
        }
    }
}

}  // namespace
