/*
 * Creates the alert controller and runs its callback when the view has disappeared, after the base
 * class has handled the event.
 */
#include "app/Promotion/ORNAlertController.h"

#include "kit/runtime/Class.h"

namespace tunavo {

KIT_DEFINE_CLASS(ORNAlertController, "ORNAlertController")

std::shared_ptr<ORNAlertController> ORNAlertController::alertControllerWithTitle(
    std::string title, std::string message, kit::ui::AlertControllerStyle style) {
    return create(std::move(title), std::move(message), style);
}

void ORNAlertController::viewDidDisappear(bool animated) {
    AlertController::viewDidDisappear(animated);
    // The block stays set after the call, so another disappearance runs it again.
    if (m_didDismissBlock) m_didDismissBlock();
}

}  // namespace tunavo
