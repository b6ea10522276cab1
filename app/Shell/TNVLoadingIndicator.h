// The full-window spinner over a dimming shade, shown while the application waits (the navigator before
// opening a screen, the theme maker while saving). One instance for the process, made on first use and
// sized to the key window at that moment. Main thread.
#pragma once

#include <memory>

#include "app/Shell/LoadingOverlay.h"
#include "kit/runtime/Object.h"

namespace tunavo {

class TNVLoadingIndicator : public kit::Object {
    KIT_OBJECT(TNVLoadingIndicator, kit::Object)
public:
    static TNVLoadingIndicator& sharedInstance();
    // Adds the overlay and fades the shade in over 0.4 s; nothing when it is already shown.
    static void showLoadingIndicator();
    // Removes the overlay at once; harmless when nothing is shown.
    static void hideLoadingIndicator();
    // Tests: the next use makes a new instance.
    static void resetSharedInstance();

    void addIndicatorToWindow() { m_overlay.addTo(nullptr); }
    void removeIndicatorFromWindow() { m_overlay.indicatorView->removeFromSuperview(); }

    std::shared_ptr<kit::ui::View> indicatorView() const { return m_overlay.indicatorView; }
    std::shared_ptr<kit::ui::View> indicatorShadow() const { return m_overlay.indicatorShadow; }

protected:
    TNVLoadingIndicator() = default;

private:
    LoadingOverlay m_overlay;
};

}  // namespace tunavo
