/*
 * Picks one of four ways to show a share screen from the device idiom and the system version, and
 * undoes that choice on dismissal. present stores the popover or the embedded child in a member,
 * and dismiss reads the members to learn what to remove. The modal case stores nothing, so dismiss
 * recognises it by the system version once no popover is held.
 */
#include "app/Shell/SharePresentation.h"

#include <utility>

#include "app/Shell/ChildControllers.h"
#include "app/Shell/TNVBaseViewController.h"
#include "app/Shell/TNVPopoverForIOS8.h"
#include "kit/base/Thread.h"
#include "kit/foundation/system/Device.h"
#include "kit/ui/NavigationController.h"
#include "kit/ui/PopoverController.h"

namespace tunavo {

namespace {

// Every device that is not a phone counts as a tablet.
bool isPhone() {
    return kit::Device::current().idiom() == kit::InterfaceIdiom::Phone;
}

}  // namespace

void SharePresentation::present(kit::ui::ViewController& presenter,
                                const std::shared_ptr<kit::ui::ViewController>& share,
                                const std::shared_ptr<kit::ui::View>& anchor) {
    KIT_ASSERT_MAIN_THREAD();
    if (!share) return;
    const bool oldSystem = systemVersionIsBelow(FirstModernSystem);
    if (isPhone()) {
        if (oldSystem) {
            if (auto* navigation = presenter.navigationController())
                navigation->presentViewController(share, true);
            return;
        }
        m_shareController = share;
        embedChildController(presenter, share, presenter.view()->frame(), true);
        return;
    }
    if (oldSystem) {
        auto popover = kit::ui::PopoverController::create(share);
        popover->setPopoverContentSize({ContentWidth, ContentHeight});
        // Without an anchor the popover points at an empty rectangle at the origin; an anchor that
        // has no superview keeps its frame unconverted.
        kit::ui::Rect from = anchor ? anchor->frame() : kit::ui::Rect{};
        if (anchor && anchor->superview())
            from = anchor->superview()->convertRectToView(from, presenter.view().get());
        popover->presentPopoverFromRect(from, *presenter.view(), kit::ui::PopoverArrowUp, true);
        m_popOverController = popover;
        return;
    }
    auto popover = TNVPopoverForIOS8::popoverControllerWithControler(share);
    embedChildController(presenter, popover, presenter.view()->frame(), false);
    m_popOverController = popover;
}

void SharePresentation::dismiss(kit::ui::ViewController& presenter) {
    KIT_ASSERT_MAIN_THREAD();
    // The member is emptied before the dismissal runs, so a popoverClosed or a second dismiss
    // arriving meanwhile finds no popover, while the local pointer keeps the object alive until
    // the call returns. Both popover kinds share this member as kit::Object, and the casts below
    // tell them apart.
    if (auto popover = std::exchange(m_popOverController, nullptr)) {
        if (auto system = std::dynamic_pointer_cast<kit::ui::PopoverController>(popover))
            system->dismissPopoverAnimated(true);
        if (auto lookAlike = std::dynamic_pointer_cast<TNVPopoverForIOS8>(popover))
            lookAlike->dismissPopoverAnimated(true);
        return;
    }
    if (systemVersionIsBelow(FirstModernSystem)) {
        if (auto* navigation = presenter.navigationController())
            navigation->dismissViewControllerAnimated(true);
        return;
    }
    removeChildController(std::exchange(m_shareController, nullptr), true);
}

}  // namespace tunavo
