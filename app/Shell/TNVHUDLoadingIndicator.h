// A second full-window spinner like the loading indicator, which can also be put into a given view. It
// does not check whether it is already shown: every show adds and fades again. One instance for the
// process, made on first use. Main thread.
#pragma once

#include <memory>

#include "app/Shell/LoadingOverlay.h"
#include "kit/runtime/Object.h"

namespace tunavo {

class TNVHUDLoadingIndicator : public kit::Object {
    KIT_OBJECT(TNVHUDLoadingIndicator, kit::Object)
public:
    static TNVHUDLoadingIndicator& sharedInstance();
    static void showLoadingIndicator();
    // Into the view, or the key window when it is null.
    static void showLoadingIndicatorInView(kit::ui::View* view);
    static void hideLoadingIndicator();
    static void resetSharedInstance();

    void addIndicatorToWindow() { m_overlay.addTo(nullptr); }
    void removeIndicatorFromWindow() { m_overlay.indicatorView->removeFromSuperview(); }
    std::shared_ptr<kit::ui::View> indicatorView() const { return m_overlay.indicatorView; }
    std::shared_ptr<kit::ui::View> indicatorShadow() const { return m_overlay.indicatorShadow; }

protected:
    TNVHUDLoadingIndicator() = default;

private:
    LoadingOverlay m_overlay;
};

}  // namespace tunavo
