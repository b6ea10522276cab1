#include "app/Catalogue/Lists/MainThreadStep.h"

#include <memory>
#include <mutex>

#include "kit/base/Thread.h"
#include "kit/foundation/loop/Queues.h"

namespace tunavo {

namespace {

struct HookState {
    std::mutex mutex;
    std::shared_ptr<const std::function<void()>> beforeHandedOverStep;
};

HookState& hookState() {
    static HookState state;
    return state;
}

std::shared_ptr<const std::function<void()>> beforeHandedOverStep() {
    std::lock_guard lock(hookState().mutex);
    return hookState().beforeHandedOverStep;
}

}  // namespace

void MainThreadStep::run(const std::function<void()>& step) {
    if (kit::isMainThread()) {
        step();
        return;
    }
    kit::MainQueue::sync([&step] {
        if (auto hook = beforeHandedOverStep()) (*hook)();
        step();
    });
}

void MainThreadStep::setBeforeHandedOverStepForTesting(std::function<void()> hook) {
    std::lock_guard lock(hookState().mutex);
    hookState().beforeHandedOverStep =
        hook ? std::make_shared<const std::function<void()>>(std::move(hook)) : nullptr;
}

}  // namespace tunavo
