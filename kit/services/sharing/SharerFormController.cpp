/*
 * Shows one label per form field with Cancel and Login below, and stores the collected values as
 * the sharer's credentials. Values start from the fields' initial values and change through
 * setValue(); save() writes them, posts the state change and closes, while cancel() only closes.
 * The sharer is held weakly, so each use locks it first.
 */
#include "kit/services/sharing/SharerFormController.h"

#include "kit/foundation/loop/NotificationCenter.h"
#include "kit/services/sharing/Sharer.h"
#include "kit/services/sharing/SharingServices.h"
#include "kit/ui/Button.h"
#include "kit/ui/Label.h"

namespace kit::services::sharing {

KIT_DEFINE_CLASS(SharerFormController, "SHKFormController")

SharerFormController::SharerFormController(std::shared_ptr<Sharer> sharer) : m_sharer(sharer) {
    if (!sharer) return;
    setTitle(sharer->sharerTitle());
    for (const FormField& field : sharer->authorizationFormFields()) {
        // Seeds the value, so Login stores it even if it is never changed: a switch starting at
        // "1" is saved as "1".
        if (field.start) m_values[field.key] = *field.start;
    }
}

void SharerFormController::viewDidLoad() {
    auto sharer = m_sharer.lock();
    // Running top edge: with two fields the labels sit at 20 and 60, and the buttons at 100 and
    // 150.
    double y = 20;
    if (sharer) {
        for (const FormField& field : sharer->authorizationFormFields()) {
            auto label = kit::ui::Label::create(kit::ui::Rect{10, y, 300, 30});
            label->setText(field.label);
            view()->addSubview(label);
            y += 40;
        }
    }
    // The handlers live in buttons inside this controller's own view, so a strong capture would
    // form a cycle and the form would never be freed.
    auto weak = std::weak_ptr<SharerFormController>(
        std::static_pointer_cast<SharerFormController>(shared_from_this()));
    const std::pair<const char*, void (SharerFormController::*)()> buttons[] = {
        {"Cancel", &SharerFormController::cancel}, {"Login", &SharerFormController::save}};
    for (const auto& [title, action] : buttons) {
        auto button = kit::ui::Button::buttonWithType(kit::ui::ButtonType::System);
        button->setTitle(SharingServices::localizedString(title), kit::ui::ControlStateNormal);
        button->setFrame(kit::ui::Rect{10, y, 140, 40});
        button->addHandler(
            [weak, action = action](kit::ui::Control&) {
                if (auto self = weak.lock()) ((*self).*action)();
            },
            kit::ui::ControlEventTouchUpInside);
        view()->addSubview(button);
        y += 50;
    }
}

void SharerFormController::save() {
    // If the sharer is already gone nothing is stored or posted, but the form still closes.
    if (auto sharer = m_sharer.lock()) {
        for (const auto& [key, value] : m_values)
            (void)SharingServices::setAuthValue(value, key, sharer->sharerId());
        kit::NotificationCenter::defaultCenter().post(ServiceStateChangedNotification, sharer.get());
    }
    close();
}

void SharerFormController::cancel() {
    close();
}

void SharerFormController::close() {
    if (presentingViewController()) presentingViewController()->dismissViewControllerAnimated(true);
}

}  // namespace kit::services::sharing
