// The full-window spinner over a dimming shade, shown while the application waits (the navigator before
// opening a screen, the theme maker while saving). One instance for the process, made on first use and
// sized to the key window at that moment. Main thread.
#pragma once

#include <memory>

#include "app/Shell/LoadingOverlay.h"
#include "kit/base/Thread.h"
#include "kit/runtime/Object.h"

namespace tunavo {

// What every loading indicator is: one instance of `Self` for the process, holding the overlay, with the
// operations that put it into the key window and take it out.
template <class Self>
class SharedLoadingIndicator : public kit::Object {
public:
    static Self& sharedInstance() {
        KIT_ASSERT_MAIN_THREAD();
        auto& slot = instanceSlot();
        if (!slot) slot = Self::create();
        return *slot;
    }
    // Removes the overlay at once; harmless when nothing is shown.
    static void hideLoadingIndicator() { sharedInstance().m_overlay.remove(); }
    // Tests: the next use makes a new instance.
    static void resetSharedInstance() {
        KIT_ASSERT_MAIN_THREAD();
        instanceSlot().reset();
    }

    void addIndicatorToWindow() { m_overlay.addTo(nullptr); }
    void removeIndicatorFromWindow() { m_overlay.indicatorView->removeFromSuperview(); }

    std::shared_ptr<kit::ui::View> indicatorView() const { return m_overlay.indicatorView; }
    std::shared_ptr<kit::ui::View> indicatorShadow() const { return m_overlay.indicatorShadow; }

protected:
    SharedLoadingIndicator() = default;

    LoadingOverlay m_overlay;

private:
    static std::shared_ptr<Self>& instanceSlot() {
        static std::shared_ptr<Self> instance;
        return instance;
    }
};

class TNVLoadingIndicator : public SharedLoadingIndicator<TNVLoadingIndicator> {
    KIT_OBJECT(TNVLoadingIndicator, kit::Object)
public:
    // Adds the overlay and fades the shade in over 0.4 s; nothing when it is already shown.
    static void showLoadingIndicator();

protected:
    TNVLoadingIndicator() = default;
};

}  // namespace tunavo
