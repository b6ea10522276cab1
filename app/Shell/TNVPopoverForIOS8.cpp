/*
 * Builds a screen that shows another screen's content in a rounded rectangle under a pointer
 * picture, and fades itself out on dismissal. The factory embeds the content first, because the
 * pointer is then constrained to the content's view. Both dismissal methods end in the same fade,
 * whose blocks carry the popover until it has left its parent.
 */
#include "app/Shell/TNVPopoverForIOS8.h"

#include "app/Shell/BaseViewControllerWithCustomHeader.h"
#include "app/Shell/ChildControllers.h"
#include "kit/base/Log.h"
#include "kit/base/Thread.h"
#include "kit/runtime/Class.h"
#include "kit/ui/Action.h"
#include "kit/ui/Animator.h"
#include "kit/ui/ImageView.h"
#include "kit/ui/LayoutConstraint.h"

namespace tunavo {

using kit::ui::LayoutAttribute;
using kit::ui::View;

namespace {

void registerPopoverMethods(const kit::runtime::Class& cls) {
    kit::ui::addAction(cls, "dismissPopover:", [](kit::Object& self, kit::Object* sender) {
        dynamic_cast<TNVPopoverForIOS8&>(self).dismissPopover(sender);
    });
}

}  // namespace

KIT_DEFINE_CLASS_WITH_METHODS(TNVPopoverForIOS8, "TNVPopoverForIOS8", &registerPopoverMethods)

std::shared_ptr<TNVPopoverForIOS8> TNVPopoverForIOS8::popoverControllerWithControler(
    const std::shared_ptr<kit::ui::ViewController>& content) {
    KIT_ASSERT_MAIN_THREAD();
    auto popover = TNVPopoverForIOS8::create();
    // Without content the caller still gets a popover, but with no rectangle and no pointer.
    if (!content) return popover;
    embedChildController(*popover, content, {ContentX, ContentY, ContentWidth, ContentHeight}, false);
    auto contentView = content->view();
    contentView->layer().setCornerRadius(ContentCornerRadius);
    contentView->setClipsToBounds(true);

    auto image = kit::ui::Image::imageNamed(PointerImageName);
    // A missing picture is only logged; the pointer view is still made and laid out.
    if (!image) kit::logf("TNVPopoverForIOS8: no picture \"%s\"", PointerImageName);
    auto pointer = kit::ui::ImageView::createWithImage(image);
    pointer->setTranslatesAutoresizingMaskIntoConstraints(false);
    auto view = popover->view();
    view->addSubview(pointer);
    view->addConstraint(kit::ui::LayoutConstraint::constraintWithItem(
        pointer, LayoutAttribute::CenterX, kit::ui::LayoutRelation::Equal, contentView,
        LayoutAttribute::CenterX, 1, 0));
    std::map<std::string, std::shared_ptr<View>> views{{"pipka", pointer}, {"view", contentView}};
    addVisualFormatConstraints(*view, "H:[pipka(33)]", {}, views);
    // The pointer's bottom edge touches the content's top edge, so with the content at y 120 it
    // spans 107 to 120. The 33 and 13 in these formats repeat PointerWidth and PointerHeight and
    // must change with them.
    addVisualFormatConstraints(*view, "V:[pipka(13)][view]", {}, views);
    return popover;
}

void TNVPopoverForIOS8::dismissPopoverAnimated(bool) {
    KIT_ASSERT_MAIN_THREAD();
    // Both blocks hold this strong reference, so the popover lives through the fade even if its
    // caller lets go of it at once.
    auto self = std::static_pointer_cast<TNVPopoverForIOS8>(sharedFromThis());
    kit::ui::Animator::animate(
        DismissDuration,
        [self] {
            self->willMoveToParentViewController(nullptr);
            self->view()->setAlpha(0);
        },
        [self](bool) {
            // Removal waits for the end of the animation; done earlier, it would take the view
            // away before the fade could be seen.
            self->view()->removeFromSuperview();
            self->removeFromParentViewController();
        });
}

void TNVPopoverForIOS8::dismissPopover(kit::Object*) {
    dismissPopoverAnimated(true);
}

}  // namespace tunavo
