/*
 * Gives a fuzz process its one-time set-up, its processor-time limit and its way of failing. The
 * first setUp makes a temporary home, hands it to the sandbox and registers its removal at exit;
 * each call then arms a profiling timer through limitProcessorTime. Both a spent timer and a
 * failed require end in abort, after a line on standard error.
 */
#include "fuzz/FuzzSupport.h"

#include <sys/time.h>
#include <unistd.h>

#include <cmath>
#include <csignal>
#include <cstring>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "kit/base/Thread.h"
#include "kit/foundation/system/Sandbox.h"

namespace tunavo::fuzz {

namespace {

// First used in setUp before atexit is called, so the string is destroyed only after removeHome
// has run.
std::string& homeFolder() {
    static std::string folder;
    return folder;
}

void removeHome() {
    std::error_code ignored;
    std::filesystem::remove_all(homeFolder(), ignored);
}

void onProcessorTimeSpent(int) {
    // Only what is safe in a signal handler: a fixed message and abort.
    static const char message[] = "tunavo fuzz: the input used more than its processor time\n";
    const ssize_t written = write(STDERR_FILENO, message, sizeof message - 1);
    (void)written;
    std::abort();
}

}  // namespace

void limitProcessorTime(double seconds) {
    // The static initializer installs the handler once per process; later calls only reset the
    // timer.
    static const bool handled = [] {
        struct sigaction action;
        std::memset(&action, 0, sizeof action);
        action.sa_handler = onProcessorTimeSpent;
        sigemptyset(&action.sa_mask);
        action.sa_flags = SA_RESTART;
        return sigaction(SIGPROF, &action, nullptr) == 0;
    }();
    if (!handled) {
        std::perror("tunavo fuzz: cannot watch the processor time");
        std::abort();
    }
    // ITIMER_PROF counts the processor time of the whole process, in user and system mode.
    itimerval timer{};
    const double whole = std::floor(seconds);
    timer.it_value.tv_sec = static_cast<time_t>(whole);
    // 2.5 becomes 2 s and 500000 µs. The interval stays zero, so the timer fires once.
    timer.it_value.tv_usec = static_cast<suseconds_t>((seconds - whole) * 1e6);
    if (setitimer(ITIMER_PROF, &timer, nullptr) != 0) {
        std::perror("tunavo fuzz: cannot limit the processor time");
        std::abort();
    }
}

void setUp() {
    static const bool done = [] {
        kit::markMainThread();
        // mkdtemp replaces the X's in place, so pattern holds the real path afterwards.
        std::string pattern = (std::filesystem::temp_directory_path() / "tunavo-fuzz-XXXXXX").string();
        if (mkdtemp(pattern.data()) == nullptr) {
            std::perror("tunavo fuzz: cannot make the sandbox home");
            std::abort();
        }
        homeFolder() = pattern;
        kit::Sandbox::setHome(pattern);
        std::atexit(removeHome);
        return true;
    }();
    (void)done;
    limitProcessorTime(ProcessorSecondsPerInput);
}

void require(bool holds, const char* what) {
    if (holds) return;
    std::fprintf(stderr, "tunavo fuzz: property failed: %s\n", what);
    std::abort();
}

}  // namespace tunavo::fuzz
