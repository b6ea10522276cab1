#include "kit/base/Log.h"

#include <cstdarg>
#include <cstdio>
#include <mutex>

namespace kit {
namespace {

std::mutex& logMutex() {
    static std::mutex mutex;
    return mutex;
}
LogCapture* g_capture = nullptr;

std::string vformat(const char* format, va_list args) {
    va_list copy;
    va_copy(copy, args);
    const int size = std::vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    if (size <= 0) return {};
    std::string out(static_cast<size_t>(size), '\0');
    std::vsnprintf(out.data(), out.size() + 1, format, args);
    return out;
}

}  // namespace

void log(const std::string& line) {
    std::string text = line;
    while (!text.empty() && text.back() == '\n') text.pop_back();
    std::lock_guard lock(logMutex());
    if (g_capture) {
        g_capture->append(text);
        return;
    }
    std::fprintf(stderr, "%s\n", text.c_str());
}

void logf(const char* format, ...) {
    va_list args;
    va_start(args, format);
    std::string text = vformat(format, args);
    va_end(args);
    log(text);
}

std::string format(const char* format, ...) {
    va_list args;
    va_start(args, format);
    std::string text = vformat(format, args);
    va_end(args);
    return text;
}

LogCapture::LogCapture() {
    std::lock_guard lock(logMutex());
    m_previous = g_capture;
    g_capture = this;
}

LogCapture::~LogCapture() {
    std::lock_guard lock(logMutex());
    if (g_capture == this) g_capture = m_previous;
}

std::vector<std::string> LogCapture::lines() const {
    std::lock_guard lock(logMutex());
    return m_lines;
}

bool LogCapture::contains(const std::string& fragment) const {
    std::lock_guard lock(logMutex());
    for (const auto& line : m_lines)
        if (line.find(fragment) != std::string::npos) return true;
    return false;
}

void LogCapture::clear() {
    std::lock_guard lock(logMutex());
    m_lines.clear();
}

void LogCapture::append(const std::string& line) {
    m_lines.push_back(line);
}

}  // namespace kit
