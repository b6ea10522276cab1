// The main-thread step of a list model that hops there synchronously (the tree and favourites models, the
// theme edit model): the change of the model's rows and the delegate call that reports it run together in
// one step on the main thread, so a screen that reads the rows there (a table laying out) never sees a
// change before the call that announces it. The calling thread waits for the step.
#pragma once

#include <functional>

#include "kit/runtime/Hookable.h"
#include "kit/runtime/Object.h"

namespace tunavo {

// A runtime class only for its class operation below; never made.
class MainThreadStep : public kit::Object {
    KIT_OBJECT(MainThreadStep, kit::Object)
public:
    // Runs the step at once on the main thread; from another thread, synchronously on the main queue.
    // Never call it with the catalogue lock held: the main thread may be waiting for that lock.
    static void run(const std::function<void()>& step);

    MainThreadStep() = delete;
};

// Runs on the main thread just before each step handed over from another thread, where the main thread's
// other work (a table reading the rows) may fall. Does nothing; tests replace it to do that work there.
using BeforeHandedOverStep = kit::runtime::ClassOp<MainThreadStep, "beforeHandedOverStep", void()>;

}  // namespace tunavo
