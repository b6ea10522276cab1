// A label that replaces the text its interface file gives it by the localised text. Main thread.
#pragma once

#include <memory>

#include "kit/ui/Label.h"

namespace tunavo {

class TNVLocalisedLabel : public kit::ui::Label {
    KIT_OBJECT(TNVLocalisedLabel, kit::ui::Label)
public:
    void awakeFromNib() override;

protected:
    explicit TNVLocalisedLabel(kit::ui::Rect frame = {}) : kit::ui::Label(frame) {}
};

}  // namespace tunavo
