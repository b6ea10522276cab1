// A swipe: recognised once a touch moves far enough along one of the allowed directions. Main thread.
#pragma once

#include <memory>

#include "kit/ui/GestureRecognizer.h"

namespace kit::ui {

enum SwipeDirection : unsigned { SwipeRight = 1, SwipeLeft = 2, SwipeUp = 4, SwipeDown = 8 };

class SwipeGestureRecognizer : public GestureRecognizer {
    KIT_OBJECT(SwipeGestureRecognizer, GestureRecognizer)
public:
    unsigned direction() const { return m_direction; }
    void setDirection(unsigned direction) { m_direction = direction; }
    void touchesMoved(const Touch& touch) override;
    void touchesEnded(const Touch& touch) override;

protected:
    SwipeGestureRecognizer() = default;

private:
    bool check();
    unsigned m_direction = SwipeRight;
};

}  // namespace kit::ui
