// The scrolling waveform: one vertical stroke per peak, drawn by a fixed row of tiles (GraphSegment, 25
// peaks each) laid a little wider than the view. Scrolling only moves the tiles' layers; a tile that leaves
// the visible strip on one side is reused on the other with the next 25 peaks and redrawn. The number of
// tiles depends on the view's width at creation, never on the sound's length. Main thread.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "kit/ui/GraphicsContext.h"
#include "kit/ui/Layer.h"
#include "kit/ui/Path.h"
#include "kit/ui/View.h"

namespace tunavo {

// A range of peak indices (location, length), unsigned 32-bit as the tiles count them.
struct PeakRange {
    uint32_t location = 0;
    uint32_t length = 0;
    bool operator==(const PeakRange&) const = default;
};

// One tile: a free layer of the view's layer, drawn by this object as the layer's delegate. Index k shows
// peaks 25k..25k+24; the tiles left of tile 0 count down from 0xFFFFFFFF.
class GraphSegment : public kit::Object, public kit::ui::LayerDelegate {
    KIT_OBJECT(GraphSegment, kit::Object)
public:
    ~GraphSegment() override;

    // Asks the layer to redraw.
    void reset();
    bool isVisibleInRect(const kit::ui::Rect& rect) const;
    // The half waveform: for each peak v at x = i * peakOffset, a move to (x, 0) and a line to (x, v).
    void fillHalfPathFromSamples(kit::ui::Path& path) const;
    // Strokes the tile's peaks in white, antialiasing off, mirrored around the horizontal centre line.
    void renderPeakSamples(kit::ui::GraphicsContext& context) const;
    void drawLayer(kit::ui::Layer& layer, kit::ui::GraphicsContext& context) override;

    kit::ui::Layer& layer() const { return *m_layer; }
    std::shared_ptr<kit::ui::Layer> layerPointer() const { return m_layer; }
    float penWidth() const { return m_penWidth; }
    void setPenWidth(float width) { m_penWidth = width; }
    const std::vector<float>& peakPoints() const { return m_peakPoints; }
    void setPeakPoints(std::vector<float> peaks) { m_peakPoints = std::move(peaks); }
    float peakOffset() const { return m_peakOffset; }
    void setPeakOffset(float offset) { m_peakOffset = offset; }
    uint32_t segmentIndex() const { return m_segmentIndex; }
    void setSegmentIndex(uint32_t index) { m_segmentIndex = index; }

protected:
    // initWithSize:
    explicit GraphSegment(kit::ui::Size size);
    void didCreate();  // becomes its layer's delegate

private:
    std::shared_ptr<kit::ui::Layer> m_layer;
    float m_penWidth = 0;
    std::vector<float> m_peakPoints;
    float m_peakOffset = 0;
    uint32_t m_segmentIndex = 0;
};

class WaveformGraphView : public kit::ui::View {
    KIT_OBJECT(WaveformGraphView, kit::ui::View)
public:
    static constexpr uint32_t kPeakForSegment = 25;

    // Detaches every tile's layer.
    ~WaveformGraphView() override;

    void initSegmentSize();
    void fillGraphSegments();
    std::shared_ptr<GraphSegment> createSegmentForIndex(uint32_t index) const;
    // peakOffset x the number of peaks.
    float contentWidth() const;
    // Positive moves the waveform right; one call moves it at most one tile width.
    void scrollWithOffset(float offset);
    void moveSegmentsWithOffset(float offset);
    void reuseOffScreenSegmentsWithDirectionHeadToTail(bool headToTail);
    void appendHeadAfterTail();
    void appendTailBeforeHead();
    // The bounds' width + 20: the visible strip reaches 10 points beyond each side.
    float maxWidth() const;
    bool isSegmentOffScreen(const GraphSegment& segment) const;
    void positionSegmentBeforeSegment(GraphSegment& segment, const GraphSegment& neighbour) const;
    void positionSegmentAfterSegment(GraphSegment& segment, const GraphSegment& neighbour) const;
    void assignRangeForSegment(GraphSegment& segment) const;
    void assignPositionForSegment(GraphSegment& segment) const;
    PeakRange tripRangeForPeaksCount(PeakRange range) const;
    static PeakRange rangeFromSegmentIndex(uint32_t index);

    uint32_t peakForSegment() const { return m_peakForSegment; }
    kit::ui::Size segmentSize() const { return m_segmentSize; }
    float penWidth() const { return m_penWidth; }
    void setPenWidth(float width) { m_penWidth = width; }
    float peakOffset() const { return m_peakOffset; }
    void setPeakOffset(float offset) { m_peakOffset = offset; }
    const std::vector<float>& peakPoints() const { return m_peakPoints; }
    void setPeakPoints(std::vector<float> peaks) { m_peakPoints = std::move(peaks); }
    const std::vector<std::shared_ptr<GraphSegment>>& segments() const { return m_segments; }
    float contentOffset() const { return m_contentOffset; }
    void setContentOffset(float offset) { m_contentOffset = offset; }

protected:
    // initWithFrame:peaks:peakOffset:penWidth:. An offset of 0 or less stops the program with the
    // assertion "offset > .0".
    WaveformGraphView(kit::ui::Rect frame, std::vector<float> peaks, float peakOffset, float penWidth);
    void didCreate();  // the segment size and the tiles, once the frame is set

private:
    uint32_t m_peakForSegment = kPeakForSegment;
    kit::ui::Size m_segmentSize;
    float m_penWidth = 0;
    float m_peakOffset = 0;
    std::vector<float> m_peakPoints;
    std::vector<std::shared_ptr<GraphSegment>> m_segments;
    float m_contentOffset = 0;
};

}  // namespace tunavo
