#include "app/Lumora/Screens/LMChild.h"

#include "kit/ui/Animator.h"

namespace tunavo {

void lmEmbedChildController(kit::ui::ViewController& parent,
                            const std::shared_ptr<kit::ui::ViewController>& child, kit::ui::Rect frame) {
    if (!child) return;
    parent.addChildViewController(child);
    child->view()->setFrame(frame);
    parent.view()->addSubview(child->view());
    child->didMoveToParentViewController(&parent);
}

void lmRemoveChildController(const std::shared_ptr<kit::ui::ViewController>& child) {
    if (!child) return;
    child->willMoveToParentViewController(nullptr);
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
    // The new view takes the old one's place in the tree and dissolves in over it.
    if (auto* superview = oldView->superview()) {
        newView->setAlpha(0);
        superview->insertSubviewAbove(newView, oldView.get());
    }
    std::weak_ptr<kit::ui::ViewController> weakParent = parent.sharedFromThis();
    kit::ui::Animator::animate(
        LMChildFadeDuration, 0, kit::ui::AnimationOptionTransitionCrossDissolve,
        [newView, oldView] {
            newView->setAlpha(1);
            oldView->setAlpha(0);
        },
        [weakParent, oldChild, newChild, oldView, frame, completion = std::move(completion)](bool) {
            oldView->setAlpha(1);
            if (auto strongParent = weakParent.lock()) {
                newChild->view()->removeFromSuperview();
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
