// A tap: recognised when a touch ends within a few points of where it began. Main thread.
#pragma once

#include <memory>

#include "kit/ui/GestureRecognizer.h"

namespace kit::ui {

class TapGestureRecognizer : public GestureRecognizer {
    KIT_OBJECT(TapGestureRecognizer, GestureRecognizer)
public:
    void touchesMoved(const Touch& touch) override;
    void touchesEnded(const Touch& touch) override;

protected:
    TapGestureRecognizer() = default;
};

}  // namespace kit::ui
