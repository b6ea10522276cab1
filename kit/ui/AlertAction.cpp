/*
 * Runs an action's handler with the action itself as argument, or does nothing when it has none.
 */
#include "kit/ui/AlertAction.h"

#include "kit/runtime/Class.h"

namespace kit::ui {

KIT_DEFINE_CLASS(AlertAction, "UIAlertAction")

void AlertAction::run() {
    if (m_handler) m_handler(*this);
}

}  // namespace kit::ui
