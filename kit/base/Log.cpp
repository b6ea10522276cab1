#include "kit/base/Log.h"

#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string_view>

namespace kit {
namespace {

// Big enough that a burst of lines between two idle moments of the main loop goes out in one write.
constexpr size_t BufferBytes = 64 * 1024;
// The signals whose default action ends the process: the buffered lines are written out before it ends.
constexpr int FatalSignals[] = {SIGABRT, SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGQUIT, SIGTERM, SIGINT, SIGHUP};

// Static storage with constant initialisation: usable from any static constructor or destructor, and from
// a signal handler, whose only access is the atomic count and the bytes below it.
char g_bytes[BufferBytes];
std::atomic<size_t> g_used{0};
std::mutex g_logMutex;  // orders appends, writes and captures
bool g_direct = false;  // once the exit flush has run, lines go straight out (log mutex)
LogCapture* g_capture = nullptr;
struct sigaction g_previousActions[NSIG];

// Async-signal-safe.
void writeAll(const char* data, size_t size) {
    while (size > 0) {
        const ssize_t written = ::write(STDERR_FILENO, data, size);
        if (written < 0) {
            if (errno == EINTR) continue;
            return;  // stderr is gone: nowhere left to say so
        }
        data += written;
        size -= static_cast<size_t>(written);
    }
}

void flushLocked() {
    const size_t used = g_used.load(std::memory_order_acquire);
    if (used == 0) return;
    writeAll(g_bytes, used);
    g_used.store(0, std::memory_order_release);
}

void appendLocked(std::string_view text) {
    const size_t needed = text.size() + 1;
    if (g_direct || needed > BufferBytes - g_used.load(std::memory_order_relaxed)) flushLocked();
    if (g_direct || needed > BufferBytes) {
        std::string line(text);
        line.push_back('\n');
        writeAll(line.data(), line.size());
        return;
    }
    const size_t used = g_used.load(std::memory_order_relaxed);
    std::memcpy(g_bytes + used, text.data(), text.size());
    g_bytes[used + text.size()] = '\n';
    g_used.store(used + needed, std::memory_order_release);
}

void onFatalSignal(int signal, siginfo_t* info, void* context) {
    const int savedErrno = errno;
    // The interrupted thread may hold the log mutex, so the bytes are written without it: the count only
    // grows after its bytes are in place.
    const size_t used = g_used.exchange(0, std::memory_order_acq_rel);
    writeAll(g_bytes, std::min(used, BufferBytes));
    errno = savedErrno;
    const struct sigaction& previous = g_previousActions[signal];
    if ((previous.sa_flags & SA_SIGINFO) != 0) {
        if (previous.sa_sigaction) previous.sa_sigaction(signal, info, context);
        return;
    }
    if (previous.sa_handler == SIG_IGN) return;
    if (previous.sa_handler == SIG_DFL) {
        // The default action, once this handler returns and the signal is no longer blocked.
        if (sigaction(signal, &previous, nullptr) == 0) raise(signal);
        return;
    }
    previous.sa_handler(signal);
}

void flushAtExit() {
    std::lock_guard lock(g_logMutex);
    flushLocked();
    g_direct = true;  // static destructors that run after this still have their lines written
}

// A child made by fork starts with an empty buffer and an unlocked mutex: the parent's lines are written
// once, before the fork, by the parent.
void lockForFork() {
    g_logMutex.lock();
    flushLocked();
}
void unlockAfterFork() {
    g_logMutex.unlock();
}

void installFlushHooks() {
    for (int signal : FatalSignals) {
        struct sigaction previous {};
        if (sigaction(signal, nullptr, &previous) != 0) {
            std::fprintf(stderr, "log: cannot read the action of signal %d: %s\n", signal,
                         std::strerror(errno));
            continue;
        }
        // A signal the process ignores stays ignored.
        if ((previous.sa_flags & SA_SIGINFO) == 0 && previous.sa_handler == SIG_IGN) continue;
        g_previousActions[signal] = previous;
        struct sigaction action {};
        action.sa_sigaction = onFatalSignal;
        action.sa_flags = SA_SIGINFO | SA_ONSTACK;
        sigemptyset(&action.sa_mask);
        if (sigaction(signal, &action, nullptr) != 0) {
            std::fprintf(stderr, "log: cannot watch signal %d: %s\n", signal, std::strerror(errno));
        }
    }
    if (std::atexit(flushAtExit) != 0) std::fprintf(stderr, "log: cannot flush at exit\n");
    const int forkResult = pthread_atfork(lockForFork, unlockAfterFork, unlockAfterFork);
    if (forkResult != 0)
        std::fprintf(stderr, "log: cannot flush before fork: %s\n", std::strerror(forkResult));
}

void ensureFlushHooks() {
    static std::once_flag once;
    std::call_once(once, installFlushHooks);
}

// Installed while the program starts, so the exit flush is registered before most static objects exist.
[[maybe_unused]] const bool g_hooksInstalled = (ensureFlushHooks(), true);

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
    std::string_view text = line;
    while (!text.empty() && text.back() == '\n') text.remove_suffix(1);
    ensureFlushHooks();
    std::lock_guard lock(g_logMutex);
    if (g_capture) {
        g_capture->append(std::string(text));
        return;
    }
    appendLocked(text);
}

void flushLog() {
    if (g_used.load(std::memory_order_acquire) == 0) return;
    std::lock_guard lock(g_logMutex);
    flushLocked();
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
    std::lock_guard lock(g_logMutex);
    m_previous = g_capture;
    g_capture = this;
}

LogCapture::~LogCapture() {
    std::lock_guard lock(g_logMutex);
    if (g_capture == this) g_capture = m_previous;
}

std::vector<std::string> LogCapture::lines() const {
    std::lock_guard lock(g_logMutex);
    return m_lines;
}

bool LogCapture::contains(const std::string& fragment) const {
    std::lock_guard lock(g_logMutex);
    for (const auto& line : m_lines)
        if (line.find(fragment) != std::string::npos) return true;
    return false;
}

void LogCapture::clear() {
    std::lock_guard lock(g_logMutex);
    m_lines.clear();
}

void LogCapture::append(const std::string& line) {
    m_lines.push_back(line);
}

}  // namespace kit
