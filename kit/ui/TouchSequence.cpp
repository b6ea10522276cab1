/*
 * Carries one finger from touch-down to lift or cancel, with each step given to the gesture
 * recognisers before the hit view. Two flags record whether the view has heard the beginning and
 * whether its touch was cancelled, and they decide what it hears next. The sequences still down
 * are also listed in one shared list, through which they can be cancelled by window level or
 * dropped with their window.
 */
#include "kit/ui/TouchSequence.h"

#include <algorithm>
#include <limits>

#include "kit/base/Thread.h"
#include "kit/foundation/loop/Clock.h"
#include "kit/ui/Application.h"
#include "kit/ui/GestureRecognizer.h"
#include "kit/ui/View.h"
#include "kit/ui/Window.h"

namespace kit::ui {

namespace {

// The sequences still down, in the order they began.
std::vector<TouchSequence*>& downSequences() {
    // The pointers do not own their sequences. Ending, cancelling and forgetting a window each
    // take them out, and the destructor does so through cancel, so no entry outlives its sequence.
    static std::vector<TouchSequence*> sequences;
    return sequences;
}

// Goes from the hit view outwards, so inner recognisers come first. Whether one is enabled is
// checked only here, at the start of the touch.
std::vector<std::shared_ptr<GestureRecognizer>> recognizersFor(View* hit) {
    std::vector<std::shared_ptr<GestureRecognizer>> result;
    for (View* v = hit; v; v = v->superview())
        for (auto& r : v->gestureRecognizers())
            if (r->isEnabled()) result.push_back(r);
    return result;
}

}  // namespace

std::shared_ptr<TouchSequence> TouchSequence::begin(Window& window, Point pointInWindow) {
    KIT_ASSERT_MAIN_THREAD();
    if (Application::sharedApplication().isIgnoringInteractionEvents()) return nullptr;
    // Pending layout is done first so that the hit test sees current frames.
    window.layoutAll();
    View* hit = window.hitTest(pointInWindow, nullptr);
    if (!hit) return nullptr;
    std::shared_ptr<TouchSequence> sequence(new TouchSequence(window, hit->sharedFromThis(), pointInWindow));
    downSequences().push_back(sequence.get());

    for (auto& r : sequence->m_recognizers) r->beginSequence();
    // A single delaying recogniser holds the beginning back from the view, which then hears no
    // moves either; end() delivers the beginning late.
    const bool delayed = std::any_of(sequence->m_recognizers.begin(), sequence->m_recognizers.end(),
                                     [](auto& r) { return r->delaysTouchesBegan(); });
    for (auto& r : sequence->m_recognizers) r->touchesBegan(*sequence->m_touch);
    if (!delayed) {
        // Set before the call, so a cancel made from inside the view's touchesBegan still reaches
        // the view.
        sequence->m_viewBegan = true;
        sequence->m_hit->touchesBegan(sequence->m_touches, &sequence->m_event);
    }
    return sequence;
}

// Members are initialised in the order the class declares them, and each of these uses earlier
// ones, so that order must stay. m_hit is read rather than `hit`, which has been moved from.
TouchSequence::TouchSequence(Window& window, std::shared_ptr<View> hit, Point point)
    : m_window(&window),
      m_hit(std::move(hit)),
      m_touch(std::make_shared<Touch>(&window, m_hit.get(), point, kit::Clock::now())),
      m_touches{m_touch},
      m_event(m_touches, kit::Clock::now()),
      m_recognizers(recognizersFor(m_hit.get())) {}

TouchSequence::~TouchSequence() {
    // A finger nobody lifts is taken away: the view hears a cancel rather than staying touched.
    cancel();
}

// The flag is set even if the view never heard a beginning, so end() then leaves the view out
// altogether.
void TouchSequence::cancelIfRecognized() {
    const bool cancels = std::any_of(m_recognizers.begin(), m_recognizers.end(),
                                     [](auto& r) { return r->hasRecognized() && r->cancelsTouchesInView(); });
    if (cancels && !m_viewCancelled) {
        m_viewCancelled = true;
        if (m_viewBegan) m_hit->touchesCancelled(m_touches, &m_event);
    }
}

void TouchSequence::moveTo(Point pointInWindow) {
    if (!m_down) return;
    m_touch->moveTo(pointInWindow, kit::Clock::now(), TouchPhase::Moved);
    for (auto& r : m_recognizers) r->touchesMoved(*m_touch);
    // Checked before the view is told, so the move that completes a gesture reaches the view as a
    // cancel and not as a move.
    cancelIfRecognized();
    if (m_viewBegan && !m_viewCancelled) m_hit->touchesMoved(m_touches, &m_event);
}

void TouchSequence::end() {
    if (!m_down) return;
    // Cleared before any callback, so a cancel or a second end made from one does nothing.
    m_down = false;
    std::erase(downSequences(), this);
    // The finger lifts where it last was, which makes the previous location equal to the current
    // one.
    m_touch->moveTo(location(), kit::Clock::now(), TouchPhase::Ended);
    for (auto& r : m_recognizers) r->touchesEnded(*m_touch);
    // A second pass, so each recogniser has seen the lift before the first one settles.
    for (auto& r : m_recognizers) r->resolveAfterEnd();
    cancelIfRecognized();
    if (!m_viewCancelled) {
        if (!m_viewBegan) m_hit->touchesBegan(m_touches, &m_event);
        m_hit->touchesEnded(m_touches, &m_event);
    }
}

void TouchSequence::cancel() {
    if (!m_down) return;
    m_down = false;
    m_cancelled = true;
    std::erase(downSequences(), this);
    m_touch->moveTo(location(), kit::Clock::now(), TouchPhase::Cancelled);
    for (auto& r : m_recognizers) r->cancelSequence();
    if (m_viewBegan && !m_viewCancelled) {
        m_viewCancelled = true;
        m_hit->touchesCancelled(m_touches, &m_event);
    }
}

void TouchSequence::cancelBelowLevel(double level) {
    // Cancelling runs views' code, which may begin or end other sequences: work on a copy.
    auto sequences = downSequences();
    for (TouchSequence* sequence : sequences) {
        // An earlier cancel may have ended or destroyed this one. Only the pointer is compared
        // until it is known to be listed.
        if (std::find(downSequences().begin(), downSequences().end(), sequence) == downSequences().end())
            continue;
        if (sequence->m_window->windowLevel() < level) sequence->cancel();
    }
}

void TouchSequence::cancelAll() {
    cancelBelowLevel(std::numeric_limits<double>::infinity());
}

void TouchSequence::forgetWindow(const Window* window) {
    // With m_down cleared, the destructor's later cancel returns at once, so the views stay untold
    // then too.
    std::erase_if(downSequences(), [window](TouchSequence* sequence) {
        if (sequence->m_window != window) return false;
        sequence->m_down = false;
        sequence->m_cancelled = true;
        return true;
    });
}

size_t TouchSequence::downCount() {
    return downSequences().size();
}

}  // namespace kit::ui
