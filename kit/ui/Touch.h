// A touch and the event that carries it, as input reaches views. The window makes them while a tap,
// drag or swipe is replayed; views and recognisers read their locations. Main thread.
#pragma once

#include <memory>
#include <vector>

#include "kit/ui/Geometry.h"

namespace kit::ui {

class View;
class Window;

enum class TouchPhase { Began = 0, Moved = 1, Stationary = 2, Ended = 3, Cancelled = 4 };

class Touch {
public:
    Touch(Window* window, View* view, Point locationInWindow, double timestamp);
    Point locationInView(const View* view) const;
    Point previousLocationInView(const View* view) const;
    View* view() const { return m_view; }
    Window* window() const { return m_window; }
    TouchPhase phase() const { return m_phase; }
    int tapCount() const { return m_tapCount; }
    double timestamp() const { return m_timestamp; }

    // The window moves a touch along as the input goes on.
    void moveTo(Point locationInWindow, double timestamp, TouchPhase phase);
    void setView(View* view) { m_view = view; }

private:
    Window* m_window;
    View* m_view;
    Point m_location;
    Point m_previous;
    double m_timestamp;
    TouchPhase m_phase = TouchPhase::Began;
    int m_tapCount = 1;
};

using TouchSet = std::vector<std::shared_ptr<Touch>>;

class Event {
public:
    enum class Type { Touches = 0, Motion = 1, RemoteControl = 2 };
    explicit Event(TouchSet touches, double timestamp)
        : m_touches(std::move(touches)), m_timestamp(timestamp) {}
    Type type() const { return Type::Touches; }
    const TouchSet& allTouches() const { return m_touches; }
    TouchSet touchesForView(const View* view) const;
    double timestamp() const { return m_timestamp; }

private:
    TouchSet m_touches;
    double m_timestamp;
};

}  // namespace kit::ui
