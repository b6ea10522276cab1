/*
 * Takes log lines from many threads and writes them from one. A logging thread only adds to a
 * bounded queue or counts a drop, and run() takes lines out in order and calls the output with the
 * mutex released, so a slow output does not hold up those who log. The running totals m_handed and
 * m_written tell flush() when it may return.
 */
#include "tools/content-server/ServerLog.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdarg>
#include <cstdio>

#include "kit/base/Log.h"

namespace tunavo::content {

namespace {

std::string droppedLine(uint64_t count) {
    return "Content server: " + std::to_string(count) + " log lines dropped (the log could not keep up)";
}

}  // namespace

// m_thread is the last member, so the mutex, queue and counters exist before run() uses them.
ServerLog::ServerLog(std::function<void(const std::string&)> write, size_t maxWaitingLines)
    : m_write(std::move(write)), m_maxLines(maxWaitingLines), m_thread([this] { run(); }) {}

ServerLog::~ServerLog() {
    {
        std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    m_changed.notify_all();
    // run() returns only on an empty queue, so the join also waits for the lines still in it.
    m_thread.join();
}

ServerLog& ServerLog::shared() {
    static ServerLog* const log = new ServerLog([](const std::string& text) { kit::log(text); });
    return *log;
}

void ServerLog::useOutput(std::function<void(const std::string&)> write) {
    std::lock_guard lock(m_mutex);
    m_write = std::move(write);
}

std::function<void(const std::string&)> ServerLog::lineWriter(int descriptor) {
    return [descriptor](const std::string& text) {
        const std::string whole = text + "\n";
        // A write may take only part of the line, so the loop goes on from where it stopped.
        for (size_t at = 0; at < whole.size();) {
            const ssize_t written = ::write(descriptor, whole.data() + at, whole.size() - at);
            if (written < 0 && errno == EINTR) continue;
            if (written <= 0) return;  // the output is gone: nothing more can be told there
            at += size_t(written);
        }
    };
}

void ServerLog::line(std::string text) {
    {
        std::lock_guard lock(m_mutex);
        ++m_handed;
        if (m_lines.size() >= m_maxLines || m_bytes + text.size() > MaxWaitingBytes) {
            ++m_dropped;
            ++m_droppedUntold;
            // A dropped line never reaches run(), so it counts as written here; otherwise flush()
            // would wait for it in vain.
            ++m_written;
            m_changed.notify_all();
            return;
        }
        m_bytes += text.size();
        m_lines.push_back(std::move(text));
    }
    m_changed.notify_all();
}

bool ServerLog::flush() {
    std::unique_lock lock(m_mutex);
    const uint64_t target = m_handed;
    const bool written =
        m_changed.wait_for(lock, std::chrono::seconds(10), [&] { return m_written >= target; });
    // Lines dropped after the last that went out are told now, so no loss goes untold.
    if (written && m_droppedUntold > 0) {
        const uint64_t untold = m_droppedUntold;
        m_droppedUntold = 0;
        const auto write = m_write;
        lock.unlock();
        write(droppedLine(untold));
    }
    return written;
}

uint64_t ServerLog::dropped() const {
    std::lock_guard lock(m_mutex);
    return m_dropped;
}

void ServerLog::run() {
    std::unique_lock lock(m_mutex);
    for (;;) {
        m_changed.wait(lock, [this] { return m_stopping || !m_lines.empty(); });
        if (m_lines.empty()) return;
        std::string text = std::move(m_lines.front());
        m_lines.pop_front();
        m_bytes -= text.size();
        const uint64_t untold = m_droppedUntold;
        m_droppedUntold = 0;
        // Copied under the lock, since useOutput may replace m_write while the call below runs.
        const auto write = m_write;
        lock.unlock();
        if (untold > 0) write(droppedLine(untold));
        write(text);
        lock.lock();
        // Counted only after the output returned, so flush() also waits for a line already off the
        // queue.
        ++m_written;
        m_changed.notify_all();
    }
}

void serverLogf(const char* format, ...) {
    char text[1024];
    va_list arguments;
    va_start(arguments, format);
    const int length = std::vsnprintf(text, sizeof text, format, arguments);
    va_end(arguments);
    if (length < 0) return;
    // vsnprintf returns the length of the whole text: of 1500 characters, the 1023 that fitted are
    // logged.
    ServerLog::shared().line(std::string(text, std::min(size_t(length), sizeof text - 1)));
}

}  // namespace tunavo::content
