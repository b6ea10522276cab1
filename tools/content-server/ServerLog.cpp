#include "tools/content-server/ServerLog.h"

#include <algorithm>
#include <chrono>
#include <cstdarg>
#include <cstdio>

#include "kit/base/Log.h"

namespace tunavo::content {

ServerLog::ServerLog(std::function<void(const std::string&)> write, size_t maxWaitingLines)
    : m_write(std::move(write)), m_maxLines(maxWaitingLines), m_thread([this] { run(); }) {}

ServerLog::~ServerLog() {
    {
        std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    m_changed.notify_all();
    m_thread.join();
}

ServerLog& ServerLog::shared() {
    static ServerLog* const log = new ServerLog([](const std::string& text) { kit::log(text); });
    return *log;
}

void ServerLog::line(std::string text) {
    {
        std::lock_guard lock(m_mutex);
        ++m_handed;
        if (m_lines.size() >= m_maxLines || m_bytes + text.size() > MaxWaitingBytes) {
            ++m_dropped;
            ++m_droppedUntold;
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
    return m_changed.wait_for(lock, std::chrono::seconds(10), [&] { return m_written >= target; });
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
        lock.unlock();
        if (untold > 0)
            m_write("Content server: " + std::to_string(untold) +
                    " log lines dropped (the log could not keep up)");
        m_write(text);
        lock.lock();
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
    ServerLog::shared().line(std::string(text, std::min(size_t(length), sizeof text - 1)));
}

}  // namespace tunavo::content
