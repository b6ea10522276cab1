/*
 * Keeps one process-wide handler behind a mutex and reaches it from a std::terminate hook. The
 * hook rethrows the escaping exception to learn its type, calls the handler for a kit::Exception,
 * then goes on to the earlier terminate handler.
 */
#include "kit/base/Exception.h"

#include <mutex>

namespace kit {
namespace {

std::mutex g_mutex;
UncaughtExceptionHandler g_handler;
std::terminate_handler g_previousTerminate = nullptr;
bool g_hookInstalled = false;

[[noreturn]] void terminateHook() {
    if (auto current = std::current_exception()) {
        try {
            std::rethrow_exception(current);
        } catch (const Exception& exception) {
            UncaughtExceptionHandler handler = uncaughtExceptionHandler();
            if (handler) handler(exception);
        } catch (...) {
        }
    }
    if (g_previousTerminate) g_previousTerminate();
    std::abort();
}

}  // namespace

Exception::Exception(std::string name, std::string reason)
    : m_name(std::move(name)), m_reason(std::move(reason)), m_what(m_name + ": " + m_reason) {}

UncaughtExceptionHandler setUncaughtExceptionHandler(UncaughtExceptionHandler handler) {
    std::lock_guard lock(g_mutex);
    // Hooking twice would save terminateHook as its own predecessor, and it would then call itself
    // without end.
    if (!g_hookInstalled) {
        g_previousTerminate = std::set_terminate(terminateHook);
        g_hookInstalled = true;
    }
    std::swap(g_handler, handler);
    return handler;
}

UncaughtExceptionHandler uncaughtExceptionHandler() {
    std::lock_guard lock(g_mutex);
    return g_handler;
}

}  // namespace kit
