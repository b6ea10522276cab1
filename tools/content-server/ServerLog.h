// The content server's log, its one way out: lines go to their output whole on a thread of their own, so a
// serving thread never waits on it (standard error a pipe nobody reads, a slow terminal); the output may
// wait. Past a bound of lines waiting, a line is dropped and counted, and the count goes out with the next
// line that does (and at the end, flush). What a client sent goes into a line through loggedClientText
// (RequestReading.h): cut short and escaped. Any thread.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

namespace tunavo::content {

class ServerLog {
public:
    static constexpr size_t MaxWaitingLines = 1000;
    static constexpr size_t MaxWaitingBytes = 256 * 1024;

    // Lines go to `write` (on the log's own thread), at most that many waiting.
    explicit ServerLog(std::function<void(const std::string&)> write,
                       size_t maxWaitingLines = MaxWaitingLines);
    ~ServerLog();
    ServerLog(const ServerLog&) = delete;
    ServerLog& operator=(const ServerLog&) = delete;

    // The process's own: its lines go to kit's log until told otherwise (useOutput). Never destroyed
    // (threads log until the process ends).
    static ServerLog& shared();
    // Lines from now on go to `write` (on the log's thread).
    void useOutput(std::function<void(const std::string&)> write);
    // Writes each line whole to a descriptor, with its line break, waiting as long as the descriptor does
    // (a pipe nobody reads holds the log's thread only); an output for useOutput.
    static std::function<void(const std::string&)> lineWriter(int descriptor);

    // Never waits for the output.
    void line(std::string text);
    // Waits until every line handed so far has gone to the output, ten seconds at most, and tells the count
    // of lines dropped since the last told; false if they have not gone.
    bool flush();
    // How many lines were dropped since the start.
    uint64_t dropped() const;

private:
    void run();

    std::function<void(const std::string&)> m_write;
    const size_t m_maxLines;
    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    std::deque<std::string> m_lines;
    size_t m_bytes = 0;
    uint64_t m_dropped = 0;
    uint64_t m_droppedUntold = 0;
    uint64_t m_handed = 0;   // lines handed to line(), kept or dropped
    uint64_t m_written = 0;  // of which written or dropped
    bool m_stopping = false;
    std::thread m_thread;
};

// A line of the shared log, printf-style.
void serverLogf(const char* format, ...) __attribute__((format(printf, 1, 2)));

}  // namespace tunavo::content
