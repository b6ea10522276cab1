// A control of interface files clipped to an arrow pointing right. Its shape is fixed from its frame when
// it is loaded and does not follow later size changes. Main thread.
#pragma once

#include <memory>

#include "kit/ui/Control.h"

namespace tunavo {

class TNVArrowControl : public kit::ui::Control {
    KIT_OBJECT(TNVArrowControl, kit::ui::Control)
public:
    void awakeFromNib() override;
    // How deep the point is for a control of this height on this device.
    static double pointDepth(double height);

protected:
    explicit TNVArrowControl(kit::ui::Rect frame = {}) : kit::ui::Control(frame) {}
};

}  // namespace tunavo
