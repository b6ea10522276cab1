// The journal and the stand-ins' own behaviour: ordered fields and JSON lines, the attribution reply on
// the main thread, and the backend's two kinds of save against a server that first refuses.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <thread>

#include "kit/base/Thread.h"
#include "kit/foundation/loop/ManualClockScope.h"
#include "kit/foundation/loop/RunLoop.h"
#include "kit/net/tests/LoopbackServer.h"
#include "kit/services/AttributionSdk.h"
#include "kit/services/HostedBackend.h"
#include "kit/services/Journal.h"

namespace kit::services {
namespace {

class Services : public ::testing::Test {
protected:
    void SetUp() override { Journal::shared().reset(); }
    void TearDown() override {
        Journal::shared().reset();
        AttributionSdk::reset();
        BackendClient::reset();
    }
};

TEST_F(Services, JournalKeepsFieldOrderTheThreadAndWritesJsonLines) {
    kit::ManualClockScope clock;
    // The process id keeps runs side by side on one machine from sharing a file, and the removal
    // keeps an old file from supplying the line read back below.
    auto path = std::filesystem::temp_directory_path() / ("journal-" + std::to_string(::getpid()) + ".jsonl");
    std::filesystem::remove(path);
    Journal::shared().setDumpPath(path.string());
    Journal::shared().record("svc", "first", {{"z", 1}, {"a", "text"}, {"none", kit::Value()}});
    // The join fixes the order: the second entry is in the journal before the dump path is cleared
    // and the entries are read.
    std::thread([] { Journal::shared().record("svc", "second"); }).join();
    Journal::shared().setDumpPath(std::nullopt);

    auto entries = Journal::shared().entries("svc");
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_TRUE(entries[0].onMainThread);
    EXPECT_FALSE(entries[1].onMainThread);
    EXPECT_EQ(entries[0].time, clock.startDate());
    // The fields stay in the order given, z before a, rather than sorted, and an empty Value is
    // written as null. The time is the manual clock's start date, which keeps the text the same on
    // every run.
    std::string expected =
        "{\"service\":\"svc\",\"call\":\"first\",\"time\":1462147200.0,\"main\":true,"
        "\"fields\":{\"z\":1,\"a\":\"text\",\"none\":null}}";
    EXPECT_EQ(Journal::jsonLine(entries[0]), expected);
    std::ifstream file(path);
    std::string line;
    std::getline(file, line);
    EXPECT_EQ(line, expected);
    std::filesystem::remove(path);

    Journal::shared().reset();
    EXPECT_TRUE(Journal::shared().entries().empty());
}

class Listener : public AttributionDelegate {
public:
    void attributionChanged(const Attribution& attribution) override {
        // A reply without a campaign is noted as "-", so the two lists stay the same length.
        campaigns.push_back(attribution.campaign.value_or("-"));
        onMain.push_back(kit::isMainThread());
    }
    std::vector<std::string> campaigns;
    std::vector<bool> onMain;
};

TEST_F(Services, AnAttributionFromAnyThreadReachesTheDelegateOnTheMainThread) {
    kit::ManualClockScope clock;
    auto listener = std::make_shared<Listener>();
    auto config = AttributionConfig::create("app", "sandbox");
    config->setDelegate(listener);
    AttributionSdk::appDidLaunch(config);
    // Once the thread is joined the delivery call has returned, so the empty list checked next
    // shows that the reply is still waiting for the main loop.
    std::thread([] { AttributionSdk::deliverAttribution({"Network", "spring"}); }).join();
    EXPECT_TRUE(listener->campaigns.empty());
    kit::RunLoop::main().runFor(0.1);
    EXPECT_EQ(listener->campaigns, std::vector<std::string>{"spring"});
    EXPECT_EQ(listener->onMain, std::vector<bool>{true});
}

TEST_F(Services, SaveEventuallyRetriesUntilTheBackendTakesItAndInBackgroundDrops) {
    kit::ManualClockScope clock;
    // These are atomic because the HTTP server's handlers run on its own threads while the test
    // reads and sets the counts.
    std::atomic<int> refusals{2};
    std::atomic<int> received{0};
    kit::testing::LoopbackServer server([&](httplib::Server& s) {
        s.Post("/classes/Installation", [&](const httplib::Request&, httplib::Response& response) {
            ++received;
            // The old value is compared: 2 and 1 are refused, 0 is accepted. The counter then
            // stands at -1, so later requests would be accepted too.
            if (refusals-- > 0) {
                response.status = 503;
                return;
            }
            response.set_content("{}", "application/json");
        });
    });
    BackendClient::setServerURL(server.url(""));
    auto installation = BackendInstallation::currentInstallation();
    installation->setBadge(0);
    installation->saveEventually();
    auto saved = [] { return !Journal::shared().entries(BackendService, "saved").empty(); };
    auto& loop = kit::RunLoop::main();
    for (int attempt = 1; attempt <= 2; ++attempt) {
        // Each refusal is answered, then the retry waits for the clock.
        ASSERT_TRUE(loop.runUntil(
            [&] { return Journal::shared().entries(BackendService, "saveFailed").size() == size_t(attempt); },
            5));
        // Half a second short of the interval the count must still equal the attempt, which
        // catches a retry that comes early. The last half second makes the retry due.
        loop.runFor(BackendObject::RetryInterval - 0.5);
        EXPECT_EQ(received, attempt);
        loop.runFor(0.5);
    }
    ASSERT_TRUE(loop.runUntil(saved, 5));
    EXPECT_EQ(received, 3);
    // Attempts count from 1, so two refusals and one success give 3.
    EXPECT_EQ(Journal::shared().entries(BackendService, "saved")[0].field("attempt"), kit::Value(3));

    Journal::shared().reset();
    // With one refusal left, a wrongly sent retry would be accepted and would show up both in the
    // count and as a "saved" entry.
    refusals = 1;
    received = 0;
    installation->saveInBackground();
    ASSERT_TRUE(
        loop.runUntil([&] { return !Journal::shared().entries(BackendService, "saveFailed").empty(); }, 5));
    EXPECT_EQ(Journal::shared().entries(BackendService, "saveFailed")[0].field("willRetry"),
              kit::Value(false));
    // Two whole intervals leave room for a retry, so a count still at 1 means the save was
    // dropped.
    loop.runFor(BackendObject::RetryInterval * 2);
    EXPECT_EQ(received, 1);
    EXPECT_TRUE(Journal::shared().entries(BackendService, "saved").empty());
}

}  // namespace
}  // namespace kit::services
