/*
 * Draws a level meter by recolouring a stack of small views. setMagnitude stores the target and
 * may choose the rising step; tick paints the shown level first and then moves it, so each move is
 * seen one tick later. Once falling, the level keeps falling until setMagnitude is called with a
 * target at or above it.
 */
#include "app/Browsing/StreamSpectrColumnView.h"

#include <algorithm>
#include <cmath>

#include "kit/runtime/Class.h"
#include "kit/ui/Color.h"

namespace tunavo {

using kit::ui::Color;
using kit::ui::Rect;

KIT_DEFINE_CLASS(SpectrColumnView, "SpectrColumnView")

void SpectrColumnView::didCreate() {
    View::didCreate();
    m_magnitude = 0;
    m_displaingMagnitude = 0;
    setMagnitude(0);
    m_dashes.clear();
    initSpectrDashes();
}

void SpectrColumnView::setMagnitude(float magnitude) {
    m_magnitude = std::isnan(magnitude) ? 0.0f : magnitude;
    if (!(m_magnitude < m_displaingMagnitude)) m_magnitudeStep = RiseStep;
}

void SpectrColumnView::initSpectrDashes() {
    const double width = frame().size.width;
    // A height of 52 gives 10 dashes; the last starts at 47 and ends at 50, inside the frame.
    const int count = int(frame().size.height / DashPitch);
    for (int i = 0; i < count; ++i) {
        auto dash = kit::ui::View::create(Rect(0, DashTop + DashPitch * i, width, DashHeight));
        dash->setBackgroundColor(Color::whiteColor());
        addSubview(dash);
        m_dashes.push_back(dash);
    }
}

void SpectrColumnView::tick(const void*) {
    if (m_magnitude < m_displaingMagnitude) m_magnitudeStep = FallStep;
    const int count = int(m_dashes.size());
    // The lit count stays within the dashes; a shown level that is not a number lights none.
    const float level = std::isfinite(m_displaingMagnitude) ? m_displaingMagnitude : 0.0f;
    // With 20 dashes and a level of 0.26, 5 are lit: indexes 15 to 19.
    const int lit = int(std::clamp(double(level) * count, 0.0, double(count)));
    const int first = count - lit;
    for (int i = count - 1; i >= first; --i) m_dashes[size_t(i)]->setBackgroundColor(Color::grayColor());
    for (int i = 0; i < first; ++i) m_dashes[size_t(i)]->setBackgroundColor(Color::whiteColor());
    m_displaingMagnitude += m_magnitudeStep;
    // The negated test also turns NaN into 0.
    if (!(m_displaingMagnitude >= 0)) m_displaingMagnitude = 0;
}

}  // namespace tunavo
