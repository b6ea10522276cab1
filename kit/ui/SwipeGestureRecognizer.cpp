/*
 * Measures a touch's straight displacement from where it began, on each move while the gesture is
 * undecided and again at the end, when a miss makes it fail.
 */
#include "kit/ui/SwipeGestureRecognizer.h"

#include <cmath>

#include "kit/runtime/Class.h"

namespace kit::ui {

KIT_DEFINE_CLASS(SwipeGestureRecognizer, "UISwipeGestureRecognizer")

namespace {
// How far a touch must travel to be a swipe.
constexpr double SwipeMinimum = 30;
}  // namespace

bool SwipeGestureRecognizer::check() {
    double dx = currentLocation().x - startLocation().x;
    double dy = currentLocation().y - startLocation().y;
    unsigned direction = 0;
    // The longer axis decides and a tie goes to the horizontal: (40, -35) is right, (10, -35) is
    // up. Short moves leave direction at 0, which matches no mask.
    if (std::fabs(dx) >= std::fabs(dy) && std::fabs(dx) >= SwipeMinimum)
        direction = dx > 0 ? SwipeRight : SwipeLeft;
    if (std::fabs(dy) > std::fabs(dx) && std::fabs(dy) >= SwipeMinimum)
        direction = dy > 0 ? SwipeDown : SwipeUp;
    if (!(direction & m_direction)) return false;
    setState(GestureState::Ended);
    return true;
}

void SwipeGestureRecognizer::touchesMoved(const Touch& touch) {
    GestureRecognizer::touchesMoved(touch);
    if (state() == GestureState::Possible) check();
}

void SwipeGestureRecognizer::touchesEnded(const Touch& touch) {
    GestureRecognizer::touchesEnded(touch);
    if (state() == GestureState::Possible && !check()) setState(GestureState::Failed);
}

}  // namespace kit::ui
