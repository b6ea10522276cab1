/*
 * Keeps the controller tree and the view tree in step when a child screen is added, removed or
 * replaced. The fade swaps the views first and settles the controllers through the other two
 * helpers once the animation ends.
 */
#include "app/Lumora/Screens/LMChild.h"

#include "kit/ui/Animator.h"

namespace tunavo {

void lmEmbedChildController(kit::ui::ViewController& parent,
                            const std::shared_ptr<kit::ui::ViewController>& child, kit::ui::Rect frame) {
    if (!child) return;
    // The child joins the parent before its view enters the tree and is told of the move last;
    // removal below runs the opposite way.
    parent.addChildViewController(child);
    child->view()->setFrame(frame);
    parent.view()->addSubview(child->view());
    child->didMoveToParentViewController(&parent);
}

void lmRemoveChildController(const std::shared_ptr<kit::ui::ViewController>& child) {
    if (!child) return;
    child->willMoveToParentViewController(nullptr);
    // Asking for view() on an unloaded child would load it just to remove it.
    if (child->isViewLoaded()) child->view()->removeFromSuperview();
    child->removeFromParentViewController();
}

void fadeOutChildController(kit::ui::ViewController& parent,
                            const std::shared_ptr<kit::ui::ViewController>& oldChild,
                            const std::shared_ptr<kit::ui::ViewController>& newChild,
                            std::function<void()> completion) {
    auto oldView = oldChild->view();
    auto newView = newChild->view();
    const kit::ui::Rect frame = oldView->frame();
    newView->setFrame(frame);
    std::weak_ptr<kit::ui::ViewController> weakParent = parent.sharedFromThis();
    // The new view takes the old one's place in the tree, and the two dissolve into each other.
    kit::ui::Animator::transitionFromView(
        *oldView, newView, LMChildFadeDuration, kit::ui::AnimationOptionTransitionCrossDissolve,
        [weakParent, oldChild, newChild, frame, completion = std::move(completion)](bool) {
            // The block holds both children but the parent only weakly, so a fade does not prolong
            // the parent's life; if it has gone, only the completion runs.
            if (auto strongParent = weakParent.lock()) {
                lmEmbedChildController(*strongParent, newChild, frame);
                lmRemoveChildController(oldChild);
            }
            completion();
        });
}

bool hasPresentedModalController(const kit::ui::ViewController& controller) {
    return controller.presentedViewController() != nullptr;
}

}  // namespace tunavo
