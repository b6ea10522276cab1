// The processor-time limit of one input: an input that uses just less than its limit goes on, one that
// uses just more stops the process with the limit named. The limit counts processor time, so a process
// that waits for a processor on a busy machine takes as long on the wall clock as it must.
#include <gtest/gtest.h>

#include <ctime>

#include "fuzz/FuzzSupport.h"

namespace {

// The process's processor time as the kernel counts it for its timers (getrusage's figures are scaled
// from samples and may run ahead of them on a busy machine).
double processorSeconds() {
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

// Keeps the processor busy until the process has used `seconds` more of it.
void spin(double seconds) {
    const double until = processorSeconds() + seconds;
    volatile unsigned sink = 0;
    while (processorSeconds() < until)
        for (unsigned i = 0; i < 100000; ++i) sink = sink + i;
}

TEST(FuzzProcessorLimit, AnInputJustInsideItsLimitGoesOnAndOneJustPastItStopsTheRun) {
    const double limit = 0.6;
    struct Case {
        double used;
        bool stops;
    };
    const Case cases[] = {{limit - 0.2, false}, {limit + 0.2, true}};
    for (const Case& c : cases) {
        auto input = [&] {
            tunavo::fuzz::limitProcessorTime(limit);
            spin(c.used);
            tunavo::fuzz::limitProcessorTime(0);
            std::exit(0);
        };
        if (c.stops)
            EXPECT_DEATH(input(), "the input used more than its processor time") << c.used;
        else
            EXPECT_EXIT(input(), testing::ExitedWithCode(0), "") << c.used;
    }
}

TEST(FuzzProcessorLimit, EachInputsSetUpCountsTheLimitAgain) {
    // What an earlier input used, or a smaller limit set before, does not count against the next input.
    EXPECT_EXIT(
        {
            tunavo::fuzz::setUp();
            tunavo::fuzz::limitProcessorTime(0.3);
            tunavo::fuzz::setUp();
            spin(0.6);
            std::exit(0);
        },
        testing::ExitedWithCode(0), "");
}

}  // namespace
