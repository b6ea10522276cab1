// The server's log never holds a serving thread: with its output stuck (standard error a pipe nobody
// reads), twice as many lines as may wait are handed at once without waiting, the ones past the bound
// dropped; once the output moves again, the lines kept go out in order, the count of those dropped before
// them, and nothing is left waiting.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "tools/content-server/ServerLog.h"
#include "tools/content-server/tests/RunningGate.h"

namespace tunavo::content {
namespace {

TEST(ServerLog, AStuckOutputDropsLinesAndCountsThemInsteadOfWaiting) {
    constexpr size_t MaxWaiting = 10;
    std::promise<void> unstick;
    std::shared_future<void> unstuck = unstick.get_future().share();
    std::mutex mutex;
    std::vector<std::string> written;
    std::atomic<bool> stuck{false};
    ServerLog log(
        [&](const std::string& text) {
            stuck = true;
            unstuck.wait();
            std::lock_guard lock(mutex);
            written.push_back(text);
        },
        MaxWaiting);
    // The first line is taken by the output and sticks there; then the bound's worth wait, the rest drop.
    log.line("line 0");
    ASSERT_TRUE(testing::becomes([&] { return stuck.load(); }));
    auto handing = std::async(std::launch::async, [&] {
        for (size_t i = 1; i < 2 * MaxWaiting + 1; ++i) log.line("line " + std::to_string(i));
    });
    EXPECT_TRUE(testing::becomes([&] {
        return handing.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
    })) << "handing lines never waits on the output";
    EXPECT_EQ(log.dropped(), MaxWaiting);
    unstick.set_value();
    EXPECT_TRUE(log.flush());
    std::lock_guard lock(mutex);
    ASSERT_GE(written.size(), MaxWaiting + 1);
    EXPECT_EQ(written.front(), "line 0");
    EXPECT_NE(written[1].find(std::to_string(log.dropped()) + " log lines dropped"), std::string::npos)
        << written[1];
    EXPECT_EQ(written.size(), 2 * MaxWaiting + 1 - log.dropped() + 1) << "every line kept, and the count";
}

}  // namespace
}  // namespace tunavo::content
