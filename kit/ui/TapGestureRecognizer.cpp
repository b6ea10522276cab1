#include "kit/ui/TapGestureRecognizer.h"

#include <cmath>

#include "kit/runtime/Class.h"

namespace kit::ui {

KIT_DEFINE_CLASS(TapGestureRecognizer, "UITapGestureRecognizer")

namespace {
// How far a touch may wander and still be a tap.
constexpr double TapSlop = 10;
}  // namespace

void TapGestureRecognizer::touchesMoved(const Touch& touch) {
    GestureRecognizer::touchesMoved(touch);
    if (state() == GestureState::Possible && distance(startLocation(), currentLocation()) > TapSlop)
        setState(GestureState::Failed);
}

void TapGestureRecognizer::touchesEnded(const Touch& touch) {
    GestureRecognizer::touchesEnded(touch);
    if (state() == GestureState::Possible) setState(GestureState::Ended);
}

}  // namespace kit::ui
