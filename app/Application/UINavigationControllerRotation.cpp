/*
 * Replaces the two rotation operations on the navigation controller class itself, behind a
 * function-local static so that repeated calls to install change nothing.
 */
#include "app/Application/UINavigationControllerRotation.h"

#include "kit/foundation/system/Device.h"
#include "kit/ui/NavigationController.h"

namespace tunavo {

void UINavigationControllerRotation::install() {
    static const bool installed = [] {
        const auto& cls = kit::ui::NavigationController::staticClass();
        kit::runtime::replace<kit::ui::ShouldAutorotate>(cls,
                                                         [](kit::ui::NavigationController&) { return true; });
        // A device that gives no idiom counts as a phone.
        kit::runtime::replace<kit::ui::SupportedInterfaceOrientations>(
            cls, [](kit::ui::NavigationController&) {
                // Read at every query, not at installation, so the answer follows the idiom the
                // device reports at that moment.
                return kit::Device::current().idiom() == kit::InterfaceIdiom::Pad ? TabletMask : PhoneMask;
            });
        return true;
    }();
    (void)installed;
}

}  // namespace tunavo
