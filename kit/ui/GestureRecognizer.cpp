#include "kit/ui/GestureRecognizer.h"

#include <algorithm>
#include <cmath>

#include "kit/runtime/Class.h"
#include "kit/ui/View.h"

namespace kit::ui {

KIT_DEFINE_CLASS(GestureRecognizer, "UIGestureRecognizer")
KIT_DEFINE_CLASS(TapGestureRecognizer, "UITapGestureRecognizer")
KIT_DEFINE_CLASS(SwipeGestureRecognizer, "UISwipeGestureRecognizer")
KIT_DEFINE_CLASS(PanGestureRecognizer, "UIPanGestureRecognizer")

namespace {
constexpr double TapSlop = 10;
constexpr double SwipeMinimum = 30;
constexpr double PanThreshold = 10;

double distance(Point a, Point b) { return std::hypot(a.x - b.x, a.y - b.y); }
}  // namespace

void GestureRecognizer::addTarget(const void* target, Action action) {
    m_targets.push_back({target, std::move(action)});
}

void GestureRecognizer::removeTarget(const void* target) {
    std::erase_if(m_targets, [&](const Target& t) { return t.target == target; });
}

Point GestureRecognizer::locationInView(const View* view) const {
    if (!view) return m_location;
    return view->convertPointFromView(m_location, nullptr);
}

void GestureRecognizer::beginSequence() {
    m_state = GestureState::Possible;
    m_waitingForFailure = false;
}

void GestureRecognizer::touchesBegan(const Touch& touch) {
    m_start = m_location = touch.locationInView(nullptr);
}

void GestureRecognizer::touchesMoved(const Touch& touch) { m_location = touch.locationInView(nullptr); }

void GestureRecognizer::touchesEnded(const Touch& touch) { m_location = touch.locationInView(nullptr); }

bool GestureRecognizer::hasRecognized() const {
    return m_state == GestureState::Began || m_state == GestureState::Changed ||
           (m_state == GestureState::Ended && !m_waitingForFailure);
}

void GestureRecognizer::fire() {
    auto targets = m_targets;  // an action may remove targets
    for (auto& t : targets)
        if (t.action) t.action(*this);
}

void GestureRecognizer::setState(GestureState state) {
    m_state = state;
    if (state == GestureState::Ended) {
        auto required = m_requiredToFail.lock();
        if (required && required->state() != GestureState::Failed) {
            m_waitingForFailure = true;
            return;
        }
    }
    if (state == GestureState::Began || state == GestureState::Changed || state == GestureState::Ended) fire();
}

void GestureRecognizer::resolveAfterEnd() {
    if (m_state == GestureState::Possible) m_state = GestureState::Failed;
    if (!m_waitingForFailure) return;
    auto required = m_requiredToFail.lock();
    m_waitingForFailure = false;
    if (!required || required->state() == GestureState::Failed || required->state() == GestureState::Possible)
        fire();
    else
        m_state = GestureState::Failed;
}

void TapGestureRecognizer::touchesMoved(const Touch& touch) {
    GestureRecognizer::touchesMoved(touch);
    if (state() == GestureState::Possible && distance(startLocation(), currentLocation()) > TapSlop)
        setState(GestureState::Failed);
}

void TapGestureRecognizer::touchesEnded(const Touch& touch) {
    GestureRecognizer::touchesEnded(touch);
    if (state() == GestureState::Possible) setState(GestureState::Ended);
}

bool SwipeGestureRecognizer::check() {
    double dx = currentLocation().x - startLocation().x;
    double dy = currentLocation().y - startLocation().y;
    unsigned direction = 0;
    if (std::fabs(dx) >= std::fabs(dy) && std::fabs(dx) >= SwipeMinimum) direction = dx > 0 ? SwipeRight : SwipeLeft;
    if (std::fabs(dy) > std::fabs(dx) && std::fabs(dy) >= SwipeMinimum) direction = dy > 0 ? SwipeDown : SwipeUp;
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

Point PanGestureRecognizer::translationInView(const View*) const {
    return {currentLocation().x - m_translationBase.x, currentLocation().y - m_translationBase.y};
}

void PanGestureRecognizer::setTranslation(Point translation, const View*) {
    m_translationBase = {currentLocation().x - translation.x, currentLocation().y - translation.y};
}

void PanGestureRecognizer::touchesMoved(const Touch& touch) {
    GestureRecognizer::touchesMoved(touch);
    if (state() == GestureState::Possible) {
        if (distance(startLocation(), currentLocation()) < PanThreshold) return;
        m_translationBase = startLocation();
        setState(GestureState::Began);
    } else if (state() == GestureState::Began || state() == GestureState::Changed) {
        setState(GestureState::Changed);
    }
}

void PanGestureRecognizer::touchesEnded(const Touch& touch) {
    GestureRecognizer::touchesEnded(touch);
    if (state() == GestureState::Began || state() == GestureState::Changed)
        setState(GestureState::Ended);
    else if (state() == GestureState::Possible)
        setState(GestureState::Failed);
}

}  // namespace kit::ui
