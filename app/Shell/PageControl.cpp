/*
 * Draws the dots and maps touches back to pages from the same two measures, dot size and gap, both
 * centred on the bounds. Page changes pass through setCurrentPage, which keeps the index in range
 * and asks for a redraw; only the touch path goes on to call the delegate.
 */
#include "app/Shell/PageControl.h"

#include <algorithm>
#include <cmath>

#include "kit/base/Log.h"
#include "kit/runtime/Class.h"
#include "kit/ui/GraphicsContext.h"

namespace tunavo {

KIT_DEFINE_CLASS(PageControl, "PageControl")

namespace {
constexpr double DotPitch = PageControl::DotDiameter + PageControl::DotGap;
}

PageControl::PageControl(kit::ui::Rect frame) : kit::ui::View(frame) {
    setBackgroundColor(kit::ui::Color::clearColor());
    m_dotColorCurrentPage = kit::ui::Color::blackColor();
    m_dotColorOtherPage = kit::ui::Color::lightGrayColor();
}

void PageControl::setCurrentPage(int32_t page) {
    // The upper bound is applied last, so no pages gives -1. A later count of 3 brings that back
    // to 0, and cutting 5 pages to 3 moves page 4 to 2.
    m_currentPage = std::min(std::max(page, 0), m_numberOfPages - 1);
    setNeedsDisplay();
}

void PageControl::setNumberOfPages(int32_t count) {
    m_numberOfPages = std::max(count, 0);
    setCurrentPage(m_currentPage);
    invalidateIntrinsicContentSize();
    setNeedsDisplay();
}

kit::ui::Size PageControl::intrinsicContentSize() const {
    double n = m_numberOfPages;
    // Three dots need 3 * 7 + 2 * 7 = 35. The general formula would give -7 for no pages, hence
    // the second branch.
    double width = m_numberOfPages > 1 ? n * DotDiameter + (n - 1) * DotGap : n * DotDiameter;
    return {width, Height};
}

void PageControl::drawRect(kit::ui::GraphicsContext& context, const kit::ui::Rect&) {
    context.setShouldAntialias(true);
    if (m_numberOfPages < 1) return;
    kit::ui::Rect b = bounds();
    double x = b.midX() - intrinsicContentSize().width * 0.5;
    double y = b.midY() - DotDiameter / 2;
    for (int32_t page = 0; page < m_numberOfPages; ++page) {
        context.setFillColor(page == m_currentPage ? m_dotColorCurrentPage : m_dotColorOtherPage);
        context.fillEllipseInRect({x, y, DotDiameter, DotDiameter});
        x += DotPitch;
    }
}

void PageControl::touchesBegan(const kit::ui::TouchSet& touches, const kit::ui::Event*) {
    auto delegate = m_delegate.lock();
    if (!delegate || touches.empty()) return;
    kit::ui::Point p = touches.front()->locationInView(this);
    kit::ui::Rect b = bounds();
    // Each dot owns a 14 by 14 cell, half a gap wider than the dot on either side. With 3 pages
    // and midX 50, w is 42; a touch at x 50 gives h 21, and floor(21 / 14) selects page 1. A touch
    // at h 42 gives 3, which setCurrentPage clamps to 2.
    double w = m_numberOfPages * DotPitch;
    double h = p.x + w * 0.5 - b.midX();
    double v = p.y + DotPitch / 2 - b.midY();
    if (h < 0 || v < 0 || h > w || v > DotPitch) return;
    setCurrentPage(static_cast<int32_t>(std::floor(h / DotPitch)));
    delegate->pageControlPageDidChange(*this);
}

std::vector<std::string> PageControl::dumpState() const {
    return {kit::format("page %d of %d", m_currentPage + 1, m_numberOfPages)};
}

}  // namespace tunavo
