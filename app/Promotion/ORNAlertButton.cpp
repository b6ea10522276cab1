/*
 * Builds alert buttons and turns them into kit alert actions; choosing such an action leads to
 * invokeHandler, which passes the button itself to its handler.
 */
#include "app/Promotion/ORNAlertButton.h"

#include "kit/runtime/Class.h"

namespace tunavo {

KIT_DEFINE_CLASS(ORNAlertButton, "ORNAlertButton")

std::shared_ptr<ORNAlertButton> ORNAlertButton::alertButtonWithTitle(std::optional<std::string> title,
                                                                     int64_t tag, Handler handler) {
    return ORNAlertButton::create(std::move(title), tag, std::move(handler));
}

std::shared_ptr<ORNAlertButton> ORNAlertButton::alertButtonWithTitle(std::optional<std::string> title,
                                                                     Handler handler) {
    return alertButtonWithTitle(std::move(title), 0, std::move(handler));
}

void ORNAlertButton::invokeHandler() {
    // Calling an empty std::function throws, so a button made without a handler does nothing here.
    if (m_handler) m_handler(*this);
}

std::shared_ptr<kit::ui::AlertAction> ORNAlertButton::makeAlertActionWithStyle(
    kit::ui::AlertActionStyle style) {
    // The action's callback captures this strong pointer, so the button lives at least as long as
    // that callback. An absent title becomes an empty string.
    auto self = std::static_pointer_cast<ORNAlertButton>(shared_from_this());
    return kit::ui::AlertAction::create(m_title.value_or(""), style,
                                        [self](kit::ui::AlertAction&) { self->invokeHandler(); });
}

}  // namespace tunavo
