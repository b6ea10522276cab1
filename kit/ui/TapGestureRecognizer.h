// A tap: recognised when a touch ends within a few points of where it began. Main thread.
#pragma once

#include <memory>

#include "kit/ui/GestureRecognizer.h"

namespace kit::ui {

class TapGestureRecognizer : public GestureRecognizer {
    KIT_OBJECT(TapGestureRecognizer, GestureRecognizer)
public:
    static std::shared_ptr<TapGestureRecognizer> create() { return std::make_shared<TapGestureRecognizer>(); }
    void touchesMoved(const Touch& touch) override;
    void touchesEnded(const Touch& touch) override;
};

}  // namespace kit::ui
