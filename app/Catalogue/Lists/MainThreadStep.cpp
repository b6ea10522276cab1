/*
 * Runs a step directly when the caller is already on the main thread; otherwise blocks the caller
 * while the main queue runs the replaceable class operation and then the step.
 */
#include "app/Catalogue/Lists/MainThreadStep.h"

#include "kit/base/Thread.h"
#include "kit/foundation/loop/Queues.h"

namespace tunavo {

namespace {
void registerMainThreadStep(const kit::runtime::Class& cls) {
    kit::runtime::addMethod<BeforeHandedOverStep>(cls, [](const kit::runtime::Class&) {});
}
}  // namespace

KIT_DEFINE_CLASS_WITH_METHODS(MainThreadStep, "MainThreadStep", registerMainThreadStep)

void MainThreadStep::run(const std::function<void()>& step) {
    // Waiting synchronously on the main queue from the main thread itself would never finish, so
    // the step runs in place.
    if (kit::isMainThread()) {
        step();
        return;
    }
    kit::MainQueue::sync([&step] {
        kit::runtime::invokeClass<BeforeHandedOverStep>(staticClass());
        step();
    });
}

}  // namespace tunavo
