/*
 * Builds a row of columns from the frame's size and hands bands, resets and ticks on to them,
 * while each column keeps its own target and shown level.
 */
#include "app/Browsing/StreamSpectrogramView.h"

#include <algorithm>

#include "kit/runtime/Class.h"

namespace tunavo {

using kit::ui::Rect;

KIT_DEFINE_CLASS(SpectrogramView, "SpectrogramView")

void SpectrogramView::didCreate() {
    View::didCreate();
    m_columnViews.clear();
    initMagnitudeColumns();
}

void SpectrogramView::initMagnitudeColumns() {
    const double width = frame().size.width;
    const double height = frame().size.height;
    // A width of 222 gives columns 9 wide, starting at 2, 13, 24 and so on; the last ends at 220.
    const double columnWidth = (width - ColumnGap) / ColumnCount - ColumnGap;
    for (int i = 0; i < ColumnCount; ++i) {
        auto column =
            SpectrColumnView::create(Rect(ColumnGap + i * (columnWidth + ColumnGap), 0, columnWidth, height));
        m_columnViews.push_back(column);
        addSubview(column);
    }
}

void SpectrogramView::updateWithSpectr(const float* spectr) {
    if (!spectr) return;
    // Bounded twice, because setColumnViews can install a list of another length.
    for (size_t i = 0; i < m_columnViews.size() && i < size_t(ColumnCount); ++i)
        m_columnViews[i]->setMagnitude(spectr[i] > 1.0f ? 1.0f : spectr[i]);
}

// Just the targets drop to 0; the shown levels sink over later ticks.
void SpectrogramView::resetSpectr() {
    for (auto& column : m_columnViews) column->setMagnitude(0);
}

void SpectrogramView::tick(const void* sender) {
    for (auto& column : m_columnViews) column->tick(sender);
}

}  // namespace tunavo
