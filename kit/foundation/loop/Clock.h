// The one clock of the kit and the application. Every "now" and every delay (timers, delayed performs,
// display links, dates, the audio null output) reads it. By default it is the system's real time; tests
// switch it to a manual clock that starts at a date they choose and moves only when the main run loop's
// runFor advances it. Readable from any thread.
#pragma once

#include <functional>
#include <memory>

namespace kit {

class Clock {
public:
    // Seconds since 1970-01-01 00:00:00 UTC (the manual clock's value while it is on).
    static double now();
    // Monotonic seconds for measuring intervals; follows the manual clock while it is on.
    static double monotonicNow();

    // Switches to the manual clock at the given date (seconds since 1970). Main thread.
    static void useManual(double startDate);
    // Back to real time. Main thread.
    static void useReal();
    static bool isManual();

    // Moves the manual clock forward by seconds (>= 0); used by RunLoop::runFor. Wakes every run loop so
    // workers waiting for a date see the new time, then tells the advance observers.
    static void advanceManual(double seconds);
    // Moves the manual clock forward to exactly `date`; nothing happens when the clock is already there or
    // past it. The run loop uses this so that each fire time is hit exactly.
    static void advanceManualTo(double date);

    // Called on the advancing thread after each advance of the manual clock with the old and new now().
    // The audio null output pulls its elapsed frames from here. Ends when the returned handle is destroyed.
    using AdvanceObserver = std::function<void(double from, double to)>;
    [[nodiscard]] static std::shared_ptr<void> observeAdvance(AdvanceObserver observer);
};

}  // namespace kit
