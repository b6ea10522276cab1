/*
 * Holds a touch's present and previous points in window coordinates and converts them to a view's
 * only when asked, so one touch serves views at any depth.
 */
#include "kit/ui/Touch.h"

#include "kit/ui/View.h"

namespace kit::ui {

Touch::Touch(Window* window, View* view, Point locationInWindow, double timestamp)
    : m_window(window),
      m_view(view),
      m_location(locationInWindow),
      m_previous(locationInWindow),
      m_timestamp(timestamp) {}

Point Touch::locationInView(const View* view) const {
    return view ? view->convertPointFromView(m_location, nullptr) : m_location;
}

Point Touch::previousLocationInView(const View* view) const {
    return view ? view->convertPointFromView(m_previous, nullptr) : m_previous;
}

// The old location has to be saved before it is overwritten.
void Touch::moveTo(Point locationInWindow, double timestamp, TouchPhase phase) {
    m_previous = m_location;
    m_location = locationInWindow;
    m_timestamp = timestamp;
    m_phase = phase;
}

// Touches on subviews of the view count too; a null view gets none.
TouchSet Event::touchesForView(const View* view) const {
    TouchSet result;
    for (auto& t : m_touches)
        if (t->view() && view && t->view()->isDescendantOfView(view)) result.push_back(t);
    return result;
}

}  // namespace kit::ui
