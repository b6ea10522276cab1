/*
 * Turns touches into state changes and control events, and delivers those events to the registered
 * entries. A touch that begins while the control is enabled starts tracking, and later touch calls
 * do nothing without it. Each touch step settles the highlight before it sends its event, so
 * actions read the new state. State setters run the subclass hook and then ask for a redraw.
 */
#include "kit/ui/Control.h"

#include <algorithm>

#include "kit/base/Log.h"
#include "kit/runtime/Class.h"
#include "kit/ui/Action.h"

namespace kit::ui {

KIT_DEFINE_CLASS(Control, "UIControl")

void Control::setEnabled(bool enabled) {
    // The setters do not compare with the old value, so the hook runs even when nothing changed.
    m_enabled = enabled;
    stateDidChange();
    setNeedsDisplay();
}

void Control::setSelected(bool selected) {
    m_selected = selected;
    stateDidChange();
    setNeedsDisplay();
}

void Control::setHighlighted(bool highlighted) {
    m_highlighted = highlighted;
    stateDidChange();
    setNeedsDisplay();
}

unsigned Control::state() const {
    // The bits combine: a highlighted, disabled control gives 1 | 2 = 3.
    unsigned s = ControlStateNormal;
    if (m_highlighted) s |= ControlStateHighlighted;
    if (!m_enabled) s |= ControlStateDisabled;
    if (m_selected) s |= ControlStateSelected;
    return s;
}

void Control::addTarget(const std::shared_ptr<kit::Object>& target, const std::string& selector,
                        unsigned events) {
    // Adding the same target and selector again widens the existing entry: touch down (1) and then
    // touch up inside (64) leave one entry with 65. Comparing hasTarget keeps an entry whose
    // target has died, which also locks to null, from passing for one added without a target.
    for (auto& e : m_entries)
        if (e.hasTarget == bool(target) && e.target.lock() == target && e.selector == selector &&
            !e.handler) {
            e.events |= events;
            return;
        }
    m_entries.push_back({target, bool(target), selector, {}, events});
}

void Control::removeTarget(const kit::Object* target, const std::string& selector, unsigned events) {
    for (auto& e : m_entries) {
        if (e.handler) continue;
        if (target && e.target.lock().get() != target) continue;
        if (!selector.empty() && e.selector != selector) continue;
        // Only the given bits go: 65 without 64 leaves 1, and the entry stays. Entries left with
        // no events are erased after the loop, so the list does not change while it is walked.
        e.events &= ~events;
    }
    std::erase_if(m_entries, [](const Entry& e) { return e.events == 0; });
}

std::vector<std::shared_ptr<kit::Object>> Control::allTargets() const {
    std::vector<std::shared_ptr<kit::Object>> result;
    // Lists live targets once, in the order they were first added; entries without a target,
    // handlers among them, add nothing.
    for (auto& e : m_entries)
        if (auto t = e.target.lock(); t && std::find(result.begin(), result.end(), t) == result.end())
            result.push_back(t);
    return result;
}

std::vector<std::string> Control::actionsForTarget(const kit::Object* target, unsigned event) const {
    std::vector<std::string> result;
    for (auto& e : m_entries)
        if (!e.handler && (e.events & event) && e.target.lock().get() == target) result.push_back(e.selector);
    return result;
}

unsigned Control::allControlEvents() const {
    unsigned all = 0;
    for (auto& e : m_entries) all |= e.events;
    return all;
}

void Control::addHandler(Handler handler, unsigned events) {
    // Handlers are not merged, so one added twice runs twice, and removeTarget passes over them.
    m_entries.push_back({{}, false, {}, std::move(handler), events});
}

void Control::sendActionsForControlEvents(unsigned events) {
    // Holds the control until the loop ends, even if an action releases its last other owner.
    auto keep = sharedFromThis();
    auto entries = m_entries;  // an action may change the list
    // Since the copy is walked, an entry removed by an earlier action still runs in this send, and
    // one added waits for the next.
    for (auto& e : entries) {
        if (!(e.events & events)) continue;
        if (e.handler) {
            e.handler(*this);
            continue;
        }
        if (e.hasTarget) {
            // The lock keeps the target alive during its action. A target that has died is
            // skipped; its action does not go to the responder chain instead.
            if (auto target = e.target.lock()) sendAction(*target, e.selector, this);
            continue;
        }
        // No target: the first responder in the chain that has the action.
        for (Responder* r = nextResponder(); r; r = r->nextResponder())
            if (respondsToAction(*r, e.selector)) {
                // The search starts at the next responder, so the control itself is not asked;
                // without a match nothing is sent.
                sendAction(*r, e.selector, this);
                break;
            }
    }
}

bool Control::touchInside(const TouchSet& touches) const {
    // No touches count as outside. Otherwise the first touch alone decides, taken in the control's
    // own coordinates to match bounds.
    if (touches.empty()) return false;
    return bounds().contains(touches.front()->locationInView(this));
}

void Control::touchesBegan(const TouchSet&, const Event*) {
    if (!m_enabled) return;
    m_tracking = true;
    setHighlighted(true);
    sendActionsForControlEvents(ControlEventTouchDown);
}

void Control::touchesMoved(const TouchSet& touches, const Event*) {
    if (!m_tracking) return;
    bool inside = touchInside(touches);
    // The comparison spares the hook and a redraw on moves that do not cross the edge; the drag
    // event is sent either way.
    if (inside != m_highlighted) setHighlighted(inside);
    sendActionsForControlEvents(inside ? ControlEventTouchDragInside : ControlEventTouchDragOutside);
}

void Control::touchesEnded(const TouchSet& touches, const Event*) {
    if (!m_tracking) return;
    // Tracking and highlight are cleared before the event goes out, so an action finds the touch
    // already finished.
    m_tracking = false;
    bool inside = touchInside(touches);
    setHighlighted(false);
    sendActionsForControlEvents(inside ? ControlEventTouchUpInside : ControlEventTouchUpOutside);
}

void Control::touchesCancelled(const TouchSet&, const Event*) {
    if (!m_tracking) return;
    m_tracking = false;
    setHighlighted(false);
    sendActionsForControlEvents(ControlEventTouchCancel);
}

std::vector<std::string> Control::dumpState() const {
    std::vector<std::string> words;
    if (m_selected) words.push_back("selected");
    if (!m_enabled) words.push_back("disabled");
    if (m_highlighted) words.push_back("highlighted");
    return words;
}

}  // namespace kit::ui
