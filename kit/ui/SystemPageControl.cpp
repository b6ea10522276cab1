/*
 * Keeps a page count and a current page within it, and draws one dot per page, centred in the
 * bounds. Taps go through the same clamping setter as code does, but only a tap sends an action.
 */
#include "kit/ui/SystemPageControl.h"

#include <algorithm>

#include "kit/base/Log.h"
#include "kit/runtime/Class.h"
#include "kit/ui/GraphicsContext.h"

namespace kit::ui {

KIT_DEFINE_CLASS(SystemPageControl, "UIPageControl")

namespace {
constexpr double Dot = 7;
constexpr double Pitch = 16;
}  // namespace

void SystemPageControl::setNumberOfPages(int64_t pages) {
    m_pages = std::max<int64_t>(0, pages);
    // Clamps the current page again, since the new count may be smaller: page 4 of 5 becomes page
    // 2 when 3 pages are left.
    setCurrentPage(m_current);
    invalidateIntrinsicContentSize();
}

void SystemPageControl::setCurrentPage(int64_t page) {
    m_current = std::clamp<int64_t>(page, 0, std::max<int64_t>(0, m_pages - 1));
    setNeedsDisplay();
}

Size SystemPageControl::intrinsicContentSize() const {
    return {static_cast<double>(m_pages) * Pitch, 37};
}

void SystemPageControl::drawRect(GraphicsContext& context, const Rect&) {
    if (m_pages == 0 || (m_pages == 1 && m_hidesForSinglePage)) return;
    Rect b = bounds();
    // Each dot sits in the middle of its 16-point slot: 3 pages in a width of 48 start at 24 - 24
    // + 4.5 = 4.5.
    double x = b.midX() - static_cast<double>(m_pages) * Pitch / 2 + (Pitch - Dot) / 2;
    for (int64_t i = 0; i < m_pages; ++i, x += Pitch) {
        context.setFillColor(i == m_current ? m_currentColor : m_otherColor);
        context.fillEllipseInRect({x, b.midY() - Dot / 2, Dot, Dot});
    }
}

void SystemPageControl::touchesEnded(const TouchSet& touches, const Event* event) {
    if (!touches.empty() && isEnabled() && m_pages > 0) {
        Point p = touches.front()->locationInView(this);
        int64_t before = m_current;
        setCurrentPage(p.x >= bounds().midX() ? m_current + 1 : m_current - 1);
        // A tap past the first or last page is clamped back to the same page and sends nothing.
        if (m_current != before) sendActionsForControlEvents(ControlEventValueChanged);
    }
    Control::touchesEnded(touches, event);
}

std::vector<std::string> SystemPageControl::dumpState() const {
    return {kit::format("page %lld of %lld", static_cast<long long>(m_current + 1),
                        static_cast<long long>(m_pages))};
}

}  // namespace kit::ui
