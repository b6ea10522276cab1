/*
 * The first start installs an uncaught exception handler that journals the exception and then
 * passes it to the handler it replaced.
 */
#include "kit/services/analytics/CrashReporter.h"

#include <atomic>

#include "kit/base/Exception.h"
#include "kit/services/Journal.h"

namespace kit::services {

namespace {
std::atomic<bool> g_crashReporterStarted{false};
}

void CrashReporter::start(const std::string& apiKey) {
    // exchange returns the old value, so of several racing starts only one goes on to install the
    // handler.
    if (g_crashReporterStarted.exchange(true)) {
        Journal::shared().record(CrashReporterServiceName, "startIgnored", {{"apiKey", apiKey}});
        return;
    }
    Journal::shared().record(CrashReporterServiceName, "start", {{"apiKey", apiKey}});
    // The handler is installed once and lives until the process ends, like the SDK's own.
    auto previous = std::make_shared<kit::UncaughtExceptionHandler>();
    *previous = kit::setUncaughtExceptionHandler([previous](const kit::Exception& exception) {
        Journal::shared().record(CrashReporterServiceName, "crash",
                                 {{"name", exception.name()}, {"reason", exception.reason()}});
        // The shared slot is filled once the installation returns, after this lambda was built, so
        // it cannot be captured by value. It is empty when no handler was set before.
        if (*previous) (*previous)(exception);
    });
}

bool CrashReporter::isStarted() {
    // True from the moment start claims the flag, slightly before the handler is in place.
    return g_crashReporterStarted;
}

}  // namespace kit::services
