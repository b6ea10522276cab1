/*
 * Drives a screen's preloading from two flags and a list of waiting blocks, and finds its view in
 * an interface file. A request hops to the main queue, joins the list and, if no run is under way,
 * starts one that loads the view before handing over to the subclass; completePreloading hops
 * again, flips the flags and posts the blocks. A view loaded outside a run starts a run itself
 * through viewDidLoad. A small separate screen class pins its orientation on the first question.
 */
#include "app/Lumora/Screens/LMBaseViewController.h"

#include "app/Lumora/Screens/LMBundle.h"
#include "kit/base/Log.h"
#include "kit/base/Weak.h"
#include "kit/foundation/loop/Queues.h"
#include "kit/ui/Application.h"
#include "kit/ui/InterfaceLoader.h"

namespace tunavo {

KIT_DEFINE_CLASS(LMBaseViewController, "LMBaseViewController")
KIT_DEFINE_CLASS(LMOrientedViewController, "LMOrientedViewController")

std::optional<std::string> LMBaseViewController::nibName() const {
    if (m_usesDefaultNib) return className();
    return ViewController::nibName();
}

void LMBaseViewController::loadView() {
    if (!m_usesDefaultNib) {
        ViewController::loadView();
        return;
    }
    auto bundle = lmBundle();
    if (!bundle) bundle = kit::Bundle::main();
    const std::string name = *nibName();
    auto objects = kit::ui::InterfaceLoader::loadNibNamed(name, shared_from_this(), bundle);
    if (!objects) {
        kit::log(className() + ": a plain view: " + objects.error().description);
        return;
    }
    if (isViewLoaded()) return;  // the file connected the "view" outlet
    for (const auto& object : *objects)
        if (auto v = std::dynamic_pointer_cast<kit::ui::View>(object)) {
            setView(v);
            return;
        }
}

void LMBaseViewController::viewDidLoad() {
    ViewController::viewDidLoad();
    // A run loads the view itself; a view loaded by other means starts its own preloading.
    if (m_isPreloading) return;
    // The flag may still be set from a run before a memory warning dropped the view. Left set, it
    // would make isPreloaded true for the new, unprepared view and the queued run would end at
    // once.
    m_wasPreloaded = false;
    preloadWithCompletion(nullptr);
}

void LMBaseViewController::didReceiveMemoryWarning() {
    ViewController::didReceiveMemoryWarning();
    // A run under way is spared, since it is still filling this view.
    if (isViewLoaded() && view()->window() == nullptr && !m_isPreloading) sweepControllerOnMemoryWarning();
}

void LMBaseViewController::sweepControllerOnMemoryWarning() {
    setView(nullptr);
}

void LMBaseViewController::preloadWithCompletion(std::function<void()> completion) {
    // Always a later turn of the main queue, also for a screen that is ready: callers never see the block
    // run inside their call.
    std::weak_ptr<LMBaseViewController> weakSelf =
        std::static_pointer_cast<LMBaseViewController>(shared_from_this());
    kit::MainQueue::async([weakSelf, completion = std::move(completion)]() mutable {
        // If the screen is gone by then, the block is dropped without being called.
        if (auto self = weakSelf.lock()) self->runPreloading(std::move(completion));
    });
}

void LMBaseViewController::runPreloading(std::function<void()> completion) {
    if (isPreloaded()) {
        if (completion) completion();
        return;
    }
    // Queued before the check below, so a request made during a run waits for that run's end.
    if (completion) m_waiting.push_back(std::move(completion));
    if (m_isPreloading) return;
    // Set before view(), whose viewDidLoad would otherwise queue a second run.
    m_isPreloading = true;
    m_wasPreloaded = false;
    view();
    initiatePreloading();
}

bool LMBaseViewController::isPreloaded() const {
    return m_wasPreloaded && isViewLoaded() && !m_isPreloading;
}

void LMBaseViewController::completePreloading() {
    std::weak_ptr<LMBaseViewController> weakSelf =
        std::static_pointer_cast<LMBaseViewController>(shared_from_this());
    kit::MainQueue::async([weakSelf] {
        auto self = weakSelf.lock();
        // A repeated completion finds the flag cleared and does nothing.
        if (!self || !self->m_isPreloading) return;
        self->m_isPreloading = false;
        self->m_wasPreloaded = true;
        auto waiting = std::move(self->m_waiting);
        self->m_waiting.clear();
        for (auto& block : waiting) kit::MainQueue::async(std::move(block));
    });
}

unsigned LMOrientedViewController::supportedUIOrientations() const {
    // Zero means not chosen yet. An orientation of value 3 gives the mask 1 << 3 = 8, which later
    // calls return unchanged.
    if (m_supportedUIOrientations == 0) {
        auto orientation = kit::ui::Application::sharedApplication().statusBarOrientation();
        m_supportedUIOrientations |= 1u << static_cast<unsigned>(orientation);
    }
    return m_supportedUIOrientations;
}

kit::ui::InterfaceOrientation LMOrientedViewController::preferredInterfaceOrientationForPresentation() const {
    return kit::ui::Application::sharedApplication().statusBarOrientation();
}

}  // namespace tunavo
