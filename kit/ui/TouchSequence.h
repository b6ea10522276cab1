// One finger on the screen across run-loop time: put down at a point of a window (through the same hit
// testing as a tap), moved along any path, kept down while the run loop runs, then lifted or cancelled.
// The gesture recognisers of the hit view and its ancestors see it first, then the hit view, exactly as
// for a tap or a drag (Window's tap and drag are sequences begun and ended at once). A sequence still down
// is cancelled when the application leaves the foreground, when an alert-level window comes in front of
// its window, and when its owner lets it go. Main thread.
#pragma once

#include <memory>
#include <vector>

#include "kit/ui/Geometry.h"
#include "kit/ui/Touch.h"

namespace kit::ui {

class GestureRecognizer;
class View;
class Window;

class TouchSequence {
public:
    // Null when nothing takes the touch (no view hit, or the application ignores events).
    static std::shared_ptr<TouchSequence> begin(Window& window, Point pointInWindow);
    ~TouchSequence();
    TouchSequence(const TouchSequence&) = delete;
    TouchSequence& operator=(const TouchSequence&) = delete;

    // Each does nothing once the sequence is over.
    void moveTo(Point pointInWindow);
    void end();
    void cancel();

    bool isDown() const { return m_down; }
    bool wasCancelled() const { return m_cancelled; }
    View* view() const { return m_hit.get(); }
    Window* window() const { return m_window; }
    Point location() const { return m_touch->locationInView(nullptr); }

    // Cancels the sequences still down in windows below the level (every window: a level above all).
    static void cancelBelowLevel(double level);
    static void cancelAll();
    static size_t downCount();
    // A window going away: its sequences end without a word to views that are being torn down.
    static void forgetWindow(const Window* window);

private:
    TouchSequence(Window& window, std::shared_ptr<View> hit, Point point);
    void cancelIfRecognized();

    Window* m_window;
    std::shared_ptr<View> m_hit;
    std::shared_ptr<Touch> m_touch;
    TouchSet m_touches;
    Event m_event;
    std::vector<std::shared_ptr<GestureRecognizer>> m_recognizers;
    bool m_viewBegan = false;
    bool m_viewCancelled = false;
    bool m_down = true;
    bool m_cancelled = false;
};

}  // namespace kit::ui
