/*
 * Draws a waveform through a row of reusable tiles. Creation fixes the tile size, then lays out
 * the row. Scrolling shifts the layers, checks the end tile that the motion pushes outward and,
 * once it has left the strip, renumbers it, places it beside the opposite end and reloads its
 * peaks. m_segments therefore stays in left-to-right order with consecutive indices, which the
 * reuse code relies on.
 */
#include "app/Views/SoundProcessingViews/WaveformGraphView.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "kit/base/Thread.h"
#include "kit/runtime/Class.h"
#include "kit/ui/Color.h"

using kit::ui::Color;
using kit::ui::GraphicsContext;
using kit::ui::Layer;
using kit::ui::Path;
using kit::ui::Point;
using kit::ui::Rect;
using kit::ui::Size;

namespace tunavo {

KIT_DEFINE_CLASS(GraphSegment, "GraphSegment")
KIT_DEFINE_CLASS(WaveformGraphView, "WaveformGraphView")

namespace {

// The visible strip reaches this far beyond the view on both sides together.
constexpr float kStripExtra = 20;

// A programming error: the waveform cannot lay out peaks without a positive distance between them.
void assertPositiveOffset(float offset) {
    // A NaN fails this comparison too, so it stops the program just as zero does.
    if (offset > .0f) return;
    std::fprintf(stderr, "*** Assertion failure in WaveformGraphView: offset > .0\n");
    std::fflush(stderr);
    std::abort();
}

}  // namespace

// ---- GraphSegment ----

GraphSegment::GraphSegment(Size size) : m_layer(Layer::create()) {
    m_layer->setBounds(Rect(0, 0, size.width, size.height));
    m_layer->setBackgroundColor(Color::clearColor());
}

// Runs after construction because shared_from_this needs an owning shared_ptr, which does not
// exist yet inside the constructor.
void GraphSegment::didCreate() {
    m_layer->setDelegate(std::static_pointer_cast<GraphSegment>(shared_from_this()));
}

GraphSegment::~GraphSegment() = default;

void GraphSegment::reset() {
    m_layer->setNeedsDisplay();
}

bool GraphSegment::isVisibleInRect(const Rect& rect) const {
    return m_layer->frame().intersects(rect);
}

void GraphSegment::fillHalfPathFromSamples(Path& path) const {
    path.moveTo({0, 0});
    double x = 0;
    for (float peak : m_peakPoints) {
        path.moveTo({x, 0});
        path.lineTo({x, peak});
        x += m_peakOffset;
    }
}

void GraphSegment::renderPeakSamples(GraphicsContext& context) const {
    // The half path is kept as values and mirrored here: each peak v becomes one stroke from d - d*v to
    // d + d*v around the centre line d.
    const double d = std::floor(m_layer->bounds().size.height / 2);
    Path full;
    for (double sign : {1.0, -1.0}) {
        full.moveTo({0, d});
        double x = 0;
        for (float peak : m_peakPoints) {
            full.moveTo({x, d});
            // With a height of 134, d is 67: a peak of 0.5 gives one line to 100.5 and one to
            // 33.5, and a peak of 1 reaches both edges.
            full.lineTo({x, sign * d * double(peak) + d});
            x += m_peakOffset;
        }
    }
    context.setShouldAntialias(false);
    context.setStrokeColor(Color::whiteColor());
    context.setLineWidth(m_penWidth);
    context.strokePath(full);
}

void GraphSegment::drawLayer(Layer&, GraphicsContext& context) {
    renderPeakSamples(context);
}

// ---- WaveformGraphView ----

WaveformGraphView::WaveformGraphView(Rect frame, std::vector<float> peaks, float peakOffset, float penWidth)
    : View(frame) {
    assertPositiveOffset(peakOffset);
    m_peakForSegment = kPeakForSegment;
    m_peakPoints = std::move(peaks);
    m_penWidth = penWidth;
    m_peakOffset = peakOffset;
    setBackgroundColor(Color::clearColor());
}

void WaveformGraphView::didCreate() {
    View::didCreate();
    // createSegmentForIndex hands m_segmentSize to the tiles, so it must be set first.
    initSegmentSize();
    fillGraphSegments();
}

WaveformGraphView::~WaveformGraphView() {
    for (auto& segment : m_segments) segment->layer().removeFromSuperlayer();
}

void WaveformGraphView::initSegmentSize() {
    m_segmentSize = Size{double(float(m_peakForSegment) * m_peakOffset), frame().size.height};
}

void WaveformGraphView::fillGraphSegments() {
    KIT_ASSERT_MAIN_THREAD();
    const auto peaksAcross = static_cast<uint32_t>(std::floor(maxWidth() / m_peakOffset));
    // For a view 320 wide with peaks 2 apart, 340 / 2 = 170 peaks span the strip and n is 170 / 25
    // = 6. The 4 extra tiles cover the rounding down and leave spares at the ends: 10 tiles,
    // indices -1 to 8.
    const uint32_t n = peaksAcross / m_peakForSegment;
    // Index -1 (all bits set) first: a blank tile just left of the view.
    uint32_t index = static_cast<uint32_t>(-1);
    for (uint32_t i = 0; i < n + 4; ++i, ++index) {
        auto segment = createSegmentForIndex(index);
        m_segments.push_back(segment);
        assignRangeForSegment(*segment);
        assignPositionForSegment(*segment);
        layer().addSublayer(segment->layerPointer());
    }
}

std::shared_ptr<GraphSegment> WaveformGraphView::createSegmentForIndex(uint32_t index) const {
    auto segment = GraphSegment::create(m_segmentSize);
    segment->setPenWidth(m_penWidth);
    segment->setPeakOffset(m_peakOffset);
    segment->setSegmentIndex(index);
    return segment;
}

float WaveformGraphView::contentWidth() const {
    return m_peakOffset * float(m_peakPoints.size());
}

void WaveformGraphView::scrollWithOffset(float offset) {
    const float width = float(m_segmentSize.width);
    // One call reuses at most one tile, so a longer step could outrun the row and leave a gap.
    // With tiles 50 wide, 120 becomes 50 and -120 becomes -50; the rest of the distance is
    // dropped.
    if (std::fabs(offset) > width) offset = std::copysign(std::trunc(width), offset);
    moveSegmentsWithOffset(offset);
    reuseOffScreenSegmentsWithDirectionHeadToTail(offset > 0);
    // Counts opposite to the motion: moving the waveform left by 30 raises it by 30. The capped
    // offset is used, so it matches what the layers did.
    m_contentOffset -= offset;
}

void WaveformGraphView::moveSegmentsWithOffset(float offset) {
    for (auto& segment : m_segments) {
        Point position = segment->layer().position();
        position.x += offset;
        segment->layer().setPosition(position);
    }
}

// Tests just the end tile that the motion pushes outward: the last one when the waveform moves
// right, the first when it moves left. An offset of 0 tests the first.
void WaveformGraphView::reuseOffScreenSegmentsWithDirectionHeadToTail(bool headToTail) {
    if (m_segments.empty()) return;
    if (headToTail) {
        if (isSegmentOffScreen(*m_segments.back())) appendTailBeforeHead();
    } else {
        if (isSegmentOffScreen(*m_segments.front())) appendHeadAfterTail();
    }
}

// Unsigned wrap takes index 0xFFFFFFFF on to 0. The tail reference points into m_segments, so it
// must be read before erase shifts the elements; head is a copy that keeps the tile alive in
// between.
void WaveformGraphView::appendHeadAfterTail() {
    if (m_segments.size() < 2) return;
    auto head = m_segments.front();
    const auto& tail = m_segments.back();
    head->setSegmentIndex(tail->segmentIndex() + 1);
    positionSegmentAfterSegment(*head, *tail);
    m_segments.erase(m_segments.begin());
    m_segments.push_back(head);
    assignRangeForSegment(*head);
}

void WaveformGraphView::appendTailBeforeHead() {
    if (m_segments.size() < 2) return;
    auto tail = m_segments.back();
    const auto& head = m_segments.front();
    tail->setSegmentIndex(head->segmentIndex() - 1);
    positionSegmentBeforeSegment(*tail, *head);
    m_segments.pop_back();
    m_segments.insert(m_segments.begin(), tail);
    assignRangeForSegment(*tail);
}

float WaveformGraphView::maxWidth() const {
    return float(bounds().size.width) + kStripExtra;
}

bool WaveformGraphView::isSegmentOffScreen(const GraphSegment& segment) const {
    const Rect b = bounds();
    const double width = maxWidth();
    const Rect strip((width - b.size.width) * -0.5, b.origin.y, width, b.size.height);
    return !segment.isVisibleInRect(strip);
}

void WaveformGraphView::positionSegmentBeforeSegment(GraphSegment& segment,
                                                     const GraphSegment& neighbour) const {
    const Point p = neighbour.layer().position();
    segment.layer().setPosition({p.x - segment.layer().frame().size.width, p.y});
}

void WaveformGraphView::positionSegmentAfterSegment(GraphSegment& segment,
                                                    const GraphSegment& neighbour) const {
    const Point p = neighbour.layer().position();
    segment.layer().setPosition({p.x + segment.layer().frame().size.width, p.y});
}

// A range past the peaks arrives as {0, 0}: the tile gets an empty list and is still redrawn, so
// it does not keep showing the peaks it had before reuse.
void WaveformGraphView::assignRangeForSegment(GraphSegment& segment) const {
    const PeakRange range = tripRangeForPeaksCount(rangeFromSegmentIndex(segment.segmentIndex()));
    const auto first = m_peakPoints.begin() + range.location;
    segment.setPeakPoints(std::vector<float>(first, first + range.length));
    segment.reset();
}

void WaveformGraphView::assignPositionForSegment(GraphSegment& segment) const {
    size_t place = 0;
    while (place < m_segments.size() && m_segments[place].get() != &segment) ++place;
    const double w = m_segmentSize.width;
    const double h = m_segmentSize.height;
    // The position is the tile's centre: with tiles 50 wide the first sits at -25, just outside
    // the view, and the second at 25, so it starts at 0.
    segment.layer().setPosition({w * double(place) - w * 0.5, h * 0.5});
}

PeakRange WaveformGraphView::tripRangeForPeaksCount(PeakRange range) const {
    const auto count = static_cast<uint32_t>(m_peakPoints.size());
    if (range.location >= count) return {0, 0};
    // With 110 peaks, {100, 25} is cut to {100, 10}, while {125, 25} has already become {0, 0}
    // above. Comparing with count - location avoids the sum location + length, which could wrap.
    if (range.length > count - range.location) range.length = count - range.location;
    return range;
}

PeakRange WaveformGraphView::rangeFromSegmentIndex(uint32_t index) {
    // For index 0xFFFFFFFF the product wraps to 4294967271, beyond any peak count up to that
    // number, so the tile left of the sound comes out blank.
    return {index * kPeakForSegment, kPeakForSegment};
}

}  // namespace tunavo
