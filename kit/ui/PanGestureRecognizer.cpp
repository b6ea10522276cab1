/*
 * Turns the moves of a touch into pan states: Possible until the touch is PanThreshold away from
 * its start, then Began once, Changed for each later move and Ended. Translation is not stored; it
 * is the current location minus m_translationBase.
 */
#include "kit/ui/PanGestureRecognizer.h"

#include <cmath>

#include "kit/runtime/Class.h"

namespace kit::ui {

KIT_DEFINE_CLASS(PanGestureRecognizer, "UIPanGestureRecognizer")

namespace {
// How far a touch must move before a pan begins.
constexpr double PanThreshold = 10;
}  // namespace

Point PanGestureRecognizer::translationInView(const View*) const {
    return {currentLocation().x - m_translationBase.x, currentLocation().y - m_translationBase.y};
}

void PanGestureRecognizer::setTranslation(Point translation, const View*) {
    // Picks the base that makes translationInView() return the given value now. Resetting to (0,
    // 0) at (150, 80) makes a move to (155, 80) read (5, 0).
    m_translationBase = {currentLocation().x - translation.x, currentLocation().y - translation.y};
}

void PanGestureRecognizer::touchesMoved(const Touch& touch) {
    GestureRecognizer::touchesMoved(touch);
    if (state() == GestureState::Possible) {
        if (distance(startLocation(), currentLocation()) < PanThreshold) return;
        // Measuring from the start keeps the distance covered before the pan began: a touch going
        // from (100, 100) to (112, 100) begins with (12, 0).
        m_translationBase = startLocation();
        setState(GestureState::Began);
    } else if (state() == GestureState::Began || state() == GestureState::Changed) {
        setState(GestureState::Changed);
    }
}

void PanGestureRecognizer::touchesEnded(const Touch& touch) {
    GestureRecognizer::touchesEnded(touch);
    // A touch lifted before reaching the threshold was no pan, so it fails rather than ends.
    if (state() == GestureState::Began || state() == GestureState::Changed)
        setState(GestureState::Ended);
    else if (state() == GestureState::Possible)
        setState(GestureState::Failed);
}

}  // namespace kit::ui
