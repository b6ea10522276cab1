/*
 * Puts a child screen's controller and view into a parent and takes them out again, keeping the
 * controller notices in step with the view changes. Constraints give the child its resting place,
 * and the slides work on the transform alone, so they leave the layout untouched. Without
 * animation all steps finish before the call returns; with it, the last ones wait for the
 * animation's completion.
 */
#include "app/Shell/ChildControllers.h"

#include "app/Shell/BaseViewControllerWithCustomHeader.h"
#include "kit/base/Thread.h"
#include "kit/ui/Animator.h"

namespace tunavo {

using kit::ui::AffineTransform;
using kit::ui::Animator;
using kit::ui::View;
using kit::ui::ViewController;

namespace {

constexpr const char* ChildBinding = "view";

void placeChild(View& parentView, const std::shared_ptr<View>& childView, kit::ui::Rect frame) {
    std::map<std::string, std::shared_ptr<View>> views{{ChildBinding, childView}};
    // Edge pins let the child follow later size changes of the parent, which fixed numbers do not.
    // In a parent of (0, 0, 320, 480), a frame of (20, 40, 280, 200) gives left 20, width 280, top
    // 40 and height 200.
    if (frame == parentView.frame()) {
        addVisualFormatConstraints(parentView, "H:|[view]|", {}, views);
        addVisualFormatConstraints(parentView, "V:|[view]|", {}, views);
        return;
    }
    addVisualFormatConstraints(parentView, "H:|-left-[view(==width)]",
                               {{"left", frame.minX()}, {"width", frame.width()}}, views);
    addVisualFormatConstraints(parentView, "V:|-top-[view(==height)]",
                               {{"top", frame.minY()}, {"height", frame.height()}}, views);
}

}  // namespace

void embedChildController(ViewController& parent, const std::shared_ptr<ViewController>& child,
                          kit::ui::Rect frame, bool animated) {
    KIT_ASSERT_MAIN_THREAD();
    if (!child) return;
    auto parentView = parent.view();
    auto childView = child->view();
    parent.addChildViewController(child);
    childView->setTranslatesAutoresizingMaskIntoConstraints(false);
    parentView->addSubview(childView);
    placeChild(*parentView, childView, frame);
    // Settles the child at its resting place first, so that the slide animates only the transform
    // and not this first layout.
    parentView->layoutIfNeeded();
    if (!animated) {
        child->didMoveToParentViewController(&parent);
        return;
    }
    childView->setTransform(AffineTransform::translation(0, parentView->frame().height()));
    std::weak_ptr<ViewController> weakParent = parent.sharedFromThis();
    std::weak_ptr<ViewController> weakChild = child;
    Animator::animate(
        ChildSlideDuration, [childView] { childView->setTransform(AffineTransform::identity()); },
        [weakParent, weakChild](bool) {
            auto p = weakParent.lock();
            auto c = weakChild.lock();
            // The child may have been removed or given another parent during the slide; it then
            // gets no did-move for this parent. The weak pointers keep neither screen alive for
            // the animation's sake.
            if (p && c && c->parentViewController() == p.get()) c->didMoveToParentViewController(p.get());
        });
}

void removeChildController(const std::shared_ptr<ViewController>& child, bool animated) {
    KIT_ASSERT_MAIN_THREAD();
    if (!child) return;
    if (!animated) {
        child->willMoveToParentViewController(nullptr);
        child->view()->removeFromSuperview();
        child->removeFromParentViewController();
        return;
    }
    auto childView = child->view();
    Animator::animate(
        ChildSlideDuration,
        [&child, childView] {
            child->willMoveToParentViewController(nullptr);
            // The distance is the child's own height, unlike the way in: a child 200 high in a
            // parent 480 high slides up by 480 but down by 200.
            childView->setTransform(AffineTransform::translation(0, childView->frame().height()));
        },
        [child](bool) {
            // The completion holds its own pointer to the child, so the child lives until the
            // slide has ended and both removals are done.
            child->view()->removeFromSuperview();
            child->removeFromParentViewController();
        });
}

}  // namespace tunavo
