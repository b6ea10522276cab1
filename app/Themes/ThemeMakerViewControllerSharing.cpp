// The theme maker as a presenter of the share screen: it hands over its theme, shows the share screen by
// the presenters' one rule, and closes itself once the share screen is done.
#include "app/Themes/ThemeMakerViewController.h"
#include "kit/foundation/loop/Queues.h"
#include "kit/runtime/Class.h"
#include "kit/ui/Action.h"

namespace tunavo {

void ThemeMakerViewController::shareButtonPressed(kit::Object* sender) {
    kit::ui::sendAction(*this, ThemeMakerShareButtonPressed::selector, sender);
}

// The saved dialog's share answer is the same measured operation as the header's share button.
void ThemeMakerViewController::shareButtonPressed(TNVSaveItemDialog&) {
    shareButtonPressed(static_cast<kit::Object*>(nullptr));
}

void ThemeMakerViewController::shareButtonBody() {
    auto screen = makeShareScreen(std::static_pointer_cast<DispatchedThemeFolder>(m_folder),
                                  std::static_pointer_cast<RLYProtocol>(sharedSelf()));
    if (!screen) return;
    presentShareController(screen);
}

void ThemeMakerViewController::presentShareController(
    const std::shared_ptr<kit::ui::ViewController>& controller) {
    m_sharePresentation.present(*this, controller, saveButton());
}

// Sharing ends the maker's work: it leaves (asking first about unsaved changes) once the share screen is
// gone.
void ThemeMakerViewController::dismissSHAController() {
    m_sharePresentation.dismiss(*this);
    std::weak_ptr<ThemeMakerViewController> weak = sharedSelf();
    kit::MainQueue::async([weak] {
        if (auto self = weak.lock()) self->back();
    });
}

}  // namespace tunavo
