/*
 * Ties the static Clock's mode to one object's lifetime.
 */
#include "kit/foundation/loop/ManualClockScope.h"

#include "kit/foundation/loop/Clock.h"
#include "kit/foundation/loop/RunLoop.h"

namespace kit {

ManualClockScope::ManualClockScope(double startDate) : m_startDate(startDate) {
    Clock::useManual(startDate);
}

ManualClockScope::~ManualClockScope() {
    // Comes before useReal() so that no entry dated on the manual clock is left to fire by real
    // time.
    RunLoop::main().reset();
    Clock::useReal();
}

}  // namespace kit
