// The buffered log: what reaches stderr is every line, once, in the order the lines were logged across
// threads, whether the buffer is written out by a flush, by filling up, at exit or on a fatal signal.
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "kit/base/Log.h"

namespace {

// Sends stderr to a file for its lifetime and hands back what was written there.
class StderrToFile {
public:
    StderrToFile() {
        m_path = std::filesystem::temp_directory_path() / ("log-test-" + std::to_string(getpid()) + ".txt");
        kit::flushLog();
        std::fflush(stderr);
        m_saved = dup(STDERR_FILENO);
        EXPECT_GE(m_saved, 0);
        std::FILE* file = std::fopen(m_path.c_str(), "w");
        EXPECT_NE(file, nullptr);
        EXPECT_GE(dup2(fileno(file), STDERR_FILENO), 0);
        std::fclose(file);
    }
    ~StderrToFile() {
        restore();
        std::filesystem::remove(m_path);
    }

    std::vector<std::string> lines() {
        kit::flushLog();
        restore();
        std::ifstream file(m_path);
        std::vector<std::string> lines;
        for (std::string line; std::getline(file, line);) lines.push_back(line);
        return lines;
    }

private:
    void restore() {
        if (m_saved < 0) return;
        EXPECT_GE(dup2(m_saved, STDERR_FILENO), 0);
        close(m_saved);
        m_saved = -1;
    }
    std::filesystem::path m_path;
    int m_saved = -1;
};

std::string lineOf(int thread, int index) {
    // Every fifth line is long, so the buffer fills and is written out in the middle of the run too.
    std::string line = "thread " + std::to_string(thread) + " line " + std::to_string(index);
    if (index % 5 == 0) line += " " + std::string(9000, static_cast<char>('a' + thread));
    return line;
}

// Threads take turns by a shared counter, so the order of the lines across threads is known; a further
// thread flushes all along. The file must hold exactly that order.
TEST(Log, LinesKeepTheirOrderAcrossThreadsThroughTheBuffer) {
    constexpr int Threads = 4;
    constexpr int LinesEach = 150;
    StderrToFile capture;
    std::atomic<int> turn{0};
    std::atomic<bool> done{false};
    std::thread flusher([&] {
        while (!done) kit::flushLog();
    });
    std::vector<std::thread> writers;
    for (int thread = 0; thread < Threads; ++thread) {
        writers.emplace_back([&, thread] {
            for (int index = 0; index < LinesEach; ++index) {
                while (turn.load() % Threads != thread) std::this_thread::yield();
                kit::log(lineOf(thread, index));
                turn.fetch_add(1);
            }
        });
    }
    for (auto& writer : writers) writer.join();
    done = true;
    flusher.join();

    std::vector<std::string> expected;
    for (int index = 0; index < LinesEach; ++index)
        for (int thread = 0; thread < Threads; ++thread) expected.push_back(lineOf(thread, index));
    EXPECT_EQ(capture.lines(), expected);
}

// Threads log at once: every line arrives whole and once, and each thread's lines in its own order.
TEST(Log, ConcurrentLinesArriveWholeOnceAndInEachThreadsOrder) {
    constexpr int Threads = 6;
    constexpr int LinesEach = 400;
    StderrToFile capture;
    std::vector<std::thread> writers;
    for (int thread = 0; thread < Threads; ++thread) {
        writers.emplace_back([thread] {
            for (int index = 0; index < LinesEach; ++index) kit::log(lineOf(thread, index) + "\n");
        });
    }
    for (auto& writer : writers) writer.join();

    std::vector<int> next(Threads, 0);
    int total = 0;
    for (const auto& line : capture.lines()) {
        int thread = -1;
        int index = -1;
        ASSERT_EQ(std::sscanf(line.c_str(), "thread %d line %d", &thread, &index), 2) << line;
        ASSERT_TRUE(thread >= 0 && thread < Threads) << line;
        EXPECT_EQ(line, lineOf(thread, index));
        EXPECT_EQ(index, next[thread]) << "thread " << thread;
        next[thread] = index + 1;
        ++total;
    }
    EXPECT_EQ(total, Threads * LinesEach);
}

TEST(Log, CapturedLinesDoNotReachStderr) {
    StderrToFile capture;
    {
        kit::LogCapture log;
        kit::log("only for the capture");
        EXPECT_EQ(log.lines(), std::vector<std::string>{"only for the capture"});
    }
    kit::log("for stderr");
    EXPECT_EQ(capture.lines(), std::vector<std::string>{"for stderr"});
}

// The lines still in the buffer when the process ends are written out, whatever ends it.
TEST(LogDeathTest, BufferedLinesAreWrittenWhenTheProcessDiesOfASignal) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const std::vector<int> signals = {SIGABRT, SIGSEGV, SIGTERM, SIGBUS};
    for (int signal : signals) {
        SCOPED_TRACE(signal);
        EXPECT_DEATH(
            {
                kit::log("first of the last words");
                kit::log("last words before signal " + std::to_string(signal));
                std::raise(signal);
            },
            "first of the last words\nlast words before signal " + std::to_string(signal));
    }
}

TEST(LogDeathTest, BufferedLinesAreWrittenAtExit) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            kit::log("said before exit");
            std::exit(3);
        },
        ::testing::ExitedWithCode(3), "said before exit");
}

}  // namespace
