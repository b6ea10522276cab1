// The main-thread step of a list model that hops there synchronously (the tree and favourites models, the
// theme edit model): the change of the model's rows and the delegate call that reports it run together in
// one step on the main thread, so a screen that reads the rows there (a table laying out) never sees a
// change before the call that announces it. The calling thread waits for the step.
#pragma once

#include <functional>

namespace tunavo {

class MainThreadStep {
public:
    // Runs the step at once on the main thread; from another thread, synchronously on the main queue.
    // Never call it with the catalogue lock held: the main thread may be waiting for that lock.
    static void run(const std::function<void()>& step);

    // Tests: a block run on the main thread just before each step handed over from another thread, where
    // the main thread's other work (a table reading the rows) may fall. None by default.
    static void setBeforeHandedOverStepForTesting(std::function<void()> hook);
};

}  // namespace tunavo
