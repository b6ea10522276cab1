/*
 * Keeps the state, touch positions and action list that a recogniser builds on. beginSequence
 * resets the state, the touch calls record positions, and setState moves the state and fires the
 * actions. An Ended that depends on another recogniser is held in m_waitingForFailure until
 * resolveAfterEnd settles it.
 */
#include "kit/ui/GestureRecognizer.h"

#include <algorithm>

#include "kit/runtime/Class.h"
#include "kit/ui/View.h"

namespace kit::ui {

KIT_DEFINE_CLASS(GestureRecognizer, "UIGestureRecognizer")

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

void GestureRecognizer::touchesMoved(const Touch& touch) {
    m_location = touch.locationInView(nullptr);
}

void GestureRecognizer::touchesEnded(const Touch& touch) {
    m_location = touch.locationInView(nullptr);
}

bool GestureRecognizer::hasRecognized() const {
    return m_state == GestureState::Began || m_state == GestureState::Changed ||
           (m_state == GestureState::Ended && !m_waitingForFailure);
}

void GestureRecognizer::fire() {
    // Because the loop runs over the copy, a target removed by an earlier action still hears this
    // firing.
    auto targets = m_targets;  // an action may remove targets
    for (auto& t : targets)
        if (t.action) t.action(*this);
}

void GestureRecognizer::setState(GestureState state) {
    m_state = state;
    if (state == GestureState::Ended) {
        auto required = m_requiredToFail.lock();
        // The state is already Ended here, only the actions wait. A required recogniser that no
        // longer exists locks to null and holds nothing back.
        if (required && required->state() != GestureState::Failed) {
            m_waitingForFailure = true;
            return;
        }
    }
    if (state == GestureState::Began || state == GestureState::Changed || state == GestureState::Ended)
        fire();
}

void GestureRecognizer::cancelSequence() {
    // Clearing the flag also drops the pending actions of an Ended recogniser, which keeps its
    // state.
    m_waitingForFailure = false;
    if (m_state == GestureState::Began || m_state == GestureState::Changed) {
        m_state = GestureState::Cancelled;
        fire();
    } else if (m_state == GestureState::Possible) {
        m_state = GestureState::Failed;
    }
}

void GestureRecognizer::resolveAfterEnd() {
    if (m_state == GestureState::Possible) m_state = GestureState::Failed;
    if (!m_waitingForFailure) return;
    auto required = m_requiredToFail.lock();
    m_waitingForFailure = false;
    // The required recogniser may still be Possible because its own resolveAfterEnd has yet to
    // run; with the touch over, that counts as failed.
    if (!required || required->state() == GestureState::Failed || required->state() == GestureState::Possible)
        fire();
    else
        m_state = GestureState::Failed;
}

}  // namespace kit::ui
