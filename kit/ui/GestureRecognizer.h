// Gesture recognisers: attached to a view, they see the touches of the view and its subviews before the
// hit view does. The window drives them; a recogniser fires its actions as its state moves. A recogniser
// may wait for another to fail before it recognises. Main thread.
#pragma once

#include <cmath>
#include <functional>
#include <memory>
#include <vector>

#include "kit/runtime/Object.h"
#include "kit/ui/Geometry.h"
#include "kit/ui/Touch.h"

namespace kit::ui {

class View;

enum class GestureState { Possible = 0, Began = 1, Changed = 2, Ended = 3, Cancelled = 4, Failed = 5 };

class GestureRecognizer : public kit::Object {
    KIT_OBJECT(GestureRecognizer, kit::Object)
public:
    using Action = std::function<void(GestureRecognizer&)>;

    // Actions by target, so a target can remove its own.
    void addTarget(const void* target, Action action);
    void removeTarget(const void* target);

    GestureState state() const { return m_state; }
    View* view() const { return m_view; }
    void setView(View* view) { m_view = view; }
    bool isEnabled() const { return m_enabled; }
    void setEnabled(bool enabled) { m_enabled = enabled; }
    bool cancelsTouchesInView() const { return m_cancelsTouchesInView; }
    void setCancelsTouchesInView(bool value) { m_cancelsTouchesInView = value; }
    bool delaysTouchesBegan() const { return m_delaysTouchesBegan; }
    void setDelaysTouchesBegan(bool value) { m_delaysTouchesBegan = value; }
    // This recogniser recognises only once the other has failed.
    void requireGestureRecognizerToFail(std::shared_ptr<GestureRecognizer> other) {
        m_requiredToFail = other;
    }

    Point locationInView(const View* view) const;

    // The window's calls, for one touch sequence.
    void beginSequence();
    virtual void touchesBegan(const Touch& touch);
    virtual void touchesMoved(const Touch& touch);
    virtual void touchesEnded(const Touch& touch);
    // After every recogniser saw the end: a recogniser waiting for another's failure decides.
    void resolveAfterEnd();
    // The touch was cancelled: a recogniser under way is cancelled (its actions hear it), any other fails.
    void cancelSequence();
    bool hasRecognized() const;

protected:
    // Began, Changed and Ended fire the actions (Ended waits while a required failure is open).
    void setState(GestureState state);
    Point startLocation() const { return m_start; }
    Point currentLocation() const { return m_location; }
    static double distance(Point a, Point b) { return std::hypot(a.x - b.x, a.y - b.y); }
    void fire();

    GestureRecognizer() = default;

private:
    struct Target {
        const void* target;
        Action action;
    };
    std::vector<Target> m_targets;
    View* m_view = nullptr;
    std::weak_ptr<GestureRecognizer> m_requiredToFail;
    GestureState m_state = GestureState::Possible;
    Point m_start;
    Point m_location;
    bool m_enabled = true;
    bool m_cancelsTouchesInView = true;
    bool m_delaysTouchesBegan = false;
    bool m_waitingForFailure = false;
};

}  // namespace kit::ui
