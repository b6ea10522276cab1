/*
 * Places a white line on a half-transparent band at a given fraction of its width. didCreate makes
 * the line, which the other methods use without a null test.
 */
#include "app/Views/SoundProcessingViews/RibbonView.h"

#include "kit/runtime/Class.h"

using kit::ui::Color;
using kit::ui::Rect;

namespace tunavo {

KIT_DEFINE_CLASS(RibbonView, "RibbonView")

RibbonView::RibbonView(Rect frame) : View(frame) {}

void RibbonView::didCreate() {
    View::didCreate();
    setBackgroundColor(Color::rgba(0, 0, 0, 0.5));
    setUserInteractionEnabled(true);
    initLineView();
}

void RibbonView::initLineView() {
    m_lineView = View::create(Rect(0, 0, kLineWidth, bounds().size.height));
    m_lineView->setBackgroundColor(Color::whiteColor());
    addSubview(m_lineView);
}

void RibbonView::setStreamPercent(float percent) {
    // At a width of 200, 0.25 gives 50. A later change of width leaves the line there until the
    // next call.
    m_indicatorPosition = percent * float(bounds().size.width);
    m_lineView->setCenter({double(m_indicatorPosition), m_lineView->center().y});
}

void RibbonView::hideStreamIndicator(bool hidden) {
    // Without this test a repeated call would throw the line back to 0.
    if (hidden == m_streamIndicatorHidden) return;
    m_streamIndicatorHidden = hidden;
    m_lineView->setHidden(hidden);
    m_indicatorPosition = 0;
    m_lineView->setCenter({0, m_lineView->center().y});
}

}  // namespace tunavo
