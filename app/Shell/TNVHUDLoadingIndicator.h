// A second full-window spinner like the loading indicator, which can also be put into a given view. It
// does not check whether it is already shown: every show adds and fades again. One instance of its own for
// the process, made on first use. Main thread.
#pragma once

#include "app/Shell/TNVLoadingIndicator.h"

namespace tunavo {

class TNVHUDLoadingIndicator : public SharedLoadingIndicator<TNVHUDLoadingIndicator> {
    KIT_OBJECT(TNVHUDLoadingIndicator, kit::Object)
public:
    static void showLoadingIndicator() { showLoadingIndicatorInView(nullptr); }
    // Into the view, or the key window when it is null.
    static void showLoadingIndicatorInView(kit::ui::View* view);

protected:
    TNVHUDLoadingIndicator() = default;
};

}  // namespace tunavo
