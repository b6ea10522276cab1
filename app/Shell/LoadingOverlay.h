// The full-window overlay both loading indicators show: a clear view the size of the key window's bounds
// when it is made, holding a black shade (alpha 0 while hidden) and a large white spinner centred above it.
// Being a plain view that takes touches, it keeps them from the screen below while shown. Owned by its
// indicator; main thread.
#pragma once

#include <memory>

#include "kit/ui/View.h"

namespace tunavo {

struct LoadingOverlay {
    LoadingOverlay();
    // Shade at 0, then into the view (the key window when null) unless already there.
    void addTo(kit::ui::View* parent);
    // The 0.4-second fade of the shade to ShownShadeAlpha.
    void fadeIn();
    // One 0.2-second animation that clears the shade and takes the overlay out at once.
    void remove();
    bool isShown() const { return indicatorView->superview() != nullptr; }

    std::shared_ptr<kit::ui::View> indicatorView;
    std::shared_ptr<kit::ui::View> indicatorShadow;

    static constexpr double ShownShadeAlpha = 0.6;
    static constexpr double FadeInDuration = 0.4;
    static constexpr double FadeOutDuration = 0.2;
};

}  // namespace tunavo
