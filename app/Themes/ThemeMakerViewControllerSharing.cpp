// The theme maker as a presenter of the share screen: it hands over its theme, shows the share screen by
// the presenters' one rule, and closes itself once the share screen is done.
#include "app/Themes/ThemeMakerViewController.h"
#include "kit/base/Log.h"
#include "kit/foundation/loop/Queues.h"
#include "kit/runtime/Class.h"
#include "kit/ui/Action.h"
#include "kit/ui/AlertView.h"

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
// gone. A share that failed leaves its alert on screen: the maker then stays as it is, so that the user
// reads one alert at a time (the question about unsaved changes would come over it) and may save or share
// again.
void ThemeMakerViewController::dismissSHAController() {
    m_sharePresentation.dismiss(*this);
    std::weak_ptr<ThemeMakerViewController> weak = sharedSelf();
    kit::MainQueue::async([weak] {
        auto self = weak.lock();
        if (!self) return;
        if (const auto* alert = kit::ui::AlertView::topAlert(); alert && alert->isVisible()) {
            kit::log("ThemeMakerViewController: the share ended in an alert; the maker stays");
            return;
        }
        self->back();
    });
}

}  // namespace tunavo
