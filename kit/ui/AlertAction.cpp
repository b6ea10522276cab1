#include "kit/ui/AlertAction.h"

#include "kit/runtime/Class.h"

namespace kit::ui {

KIT_DEFINE_CLASS(AlertAction, "UIAlertAction")

std::shared_ptr<AlertAction> AlertAction::create(std::string title, AlertActionStyle style, Handler handler) {
    auto action = std::make_shared<AlertAction>();
    action->m_title = std::move(title);
    action->m_style = style;
    action->m_handler = std::move(handler);
    return action;
}

void AlertAction::run() {
    if (m_handler) m_handler(*this);
}

}  // namespace kit::ui
