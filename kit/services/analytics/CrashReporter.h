// The crash reporter's SDK stand-in: started with its key, it installs its own uncaught-exception handler,
// which journals the exception under "crashReporter" and then hands on to the handler installed before it.
// Start on the main thread; the handler runs on the thread that raised the exception.
#pragma once

#include <string>

namespace kit::services {

inline constexpr const char* CrashReporterServiceName = "crashReporter";

class CrashReporter {
public:
    // Journal: "start" with "apiKey"; a second start is journaled as "startIgnored" and installs nothing.
    static void start(const std::string& apiKey);
    static bool isStarted();
};

}  // namespace kit::services
