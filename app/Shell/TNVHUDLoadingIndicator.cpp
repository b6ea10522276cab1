/*
 * Adds the shared overlay to the given view, then fades it in; hideLoadingIndicator later removes
 * that same overlay.
 */
#include "app/Shell/TNVHUDLoadingIndicator.h"

#include "kit/runtime/Class.h"

namespace tunavo {

KIT_DEFINE_CLASS(TNVHUDLoadingIndicator, "TNVHUDLoadingIndicator")

void TNVHUDLoadingIndicator::showLoadingIndicatorInView(kit::ui::View* view) {
    auto& indicator = sharedInstance();
    indicator.m_overlay.addTo(view);
    indicator.m_overlay.fadeIn();
}

}  // namespace tunavo
