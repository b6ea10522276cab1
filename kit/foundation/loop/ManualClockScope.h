// For tests and later modules' tests: puts the kit on the manual clock at a chosen date for the life of the
// scope. On destruction it drops whatever is still pending on the main loop and returns to the real clock,
// so the next test starts clean. Main thread.
#pragma once

namespace kit {

class ManualClockScope {
public:
    // 2016-05-02 00:00:00 UTC: a weekday, a whole number of 1/60-second frames.
    static constexpr double DefaultStartDate = 1462147200.0;

    explicit ManualClockScope(double startDate = DefaultStartDate);
    ~ManualClockScope();
    ManualClockScope(const ManualClockScope&) = delete;
    ManualClockScope& operator=(const ManualClockScope&) = delete;

    double startDate() const { return m_startDate; }

private:
    double m_startDate;
};

}  // namespace kit
