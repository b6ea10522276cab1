// Between the clock and the run loops: every live run loop registers here, and the clock wakes them all when
// the manual clock moves or the clock changes kind, so a loop waiting for a date looks at the time again.
// Internal to the loop folder; any thread.
#pragma once

namespace kit::loopdetail {

void wakeEveryRunLoop();

}  // namespace kit::loopdetail
