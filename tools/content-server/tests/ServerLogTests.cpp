// The server's log never holds a serving thread: with its output stuck (standard error a pipe nobody
// reads), twice as many lines as may wait are handed at once without waiting, the ones past the bound
// dropped; once the output moves again, the lines kept go out in order, the count of those dropped before
// them, and nothing is left waiting. Written to a pipe, every line goes whole or is counted as lost.
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <mutex>
#include <sstream>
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

// Lines written to a pipe whose reader has stopped: handing them never waits; those that go out go whole
// (the writer waits on the pipe, never cuts a line), and once the reader is back every line is there or
// counted as lost, the count told.
TEST(ServerLog, ToAStalledPipeLinesGoWholeOrAreCountedAndTheCountTold) {
    constexpr int Lines = 3000;
    int ends[2] = {-1, -1};
    ASSERT_EQ(::pipe(ends), 0);
    std::string read;
    {
        ServerLog log(ServerLog::lineWriter(ends[1]), 10);
        auto handing = std::async(std::launch::async, [&] {
            for (int i = 0; i < Lines; ++i)
                log.line("line " + std::to_string(i) + " " + std::string(90, 'x'));
        });
        EXPECT_TRUE(testing::becomes([&] {
            return handing.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
        })) << "handing lines never waits on the output";
        EXPECT_GT(log.dropped(), 0u);
        auto reading = std::async(std::launch::async, [&] {
            char piece[4096];
            for (;;) {
                const ssize_t got = ::read(ends[0], piece, sizeof piece);
                if (got <= 0) return;
                read.append(piece, size_t(got));
            }
        });
        EXPECT_TRUE(log.flush());
        const uint64_t dropped = log.dropped();
        ::close(ends[1]);
        reading.get();
        std::istringstream lines(read);
        std::string line;
        uint64_t arrived = 0;
        uint64_t told = 0;
        while (std::getline(lines, line)) {
            if (line.starts_with("line ")) {
                ++arrived;
                EXPECT_EQ(line.size(), line.find(' ', 5) + 91) << "a whole line: " << line;
            } else {
                const size_t number = line.find_first_of("0123456789");
                ASSERT_NE(line.find(" log lines dropped"), std::string::npos) << line;
                told += std::stoull(line.substr(number));
            }
        }
        EXPECT_TRUE(read.ends_with("\n"));
        EXPECT_EQ(told, dropped);
        EXPECT_EQ(arrived + told, uint64_t(Lines));
    }
    ::close(ends[0]);
}

}  // namespace
}  // namespace tunavo::content
