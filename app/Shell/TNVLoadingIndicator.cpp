/*
 * Shows the shared overlay in the key window; the early return keeps a second call from restarting
 * the fade.
 */
#include "app/Shell/TNVLoadingIndicator.h"

#include "kit/runtime/Class.h"

namespace tunavo {

KIT_DEFINE_CLASS(TNVLoadingIndicator, "TNVLoadingIndicator")

void TNVLoadingIndicator::showLoadingIndicator() {
    auto& indicator = sharedInstance();
    if (indicator.m_overlay.isShown()) return;
    indicator.addIndicatorToWindow();
    indicator.m_overlay.fadeIn();
}

}  // namespace tunavo
