// The tiled waveform: how many tiles a width gets, which peaks each tile holds, how scrolling moves and
// recycles them, and what a tile draws.
#include <gtest/gtest.h>

#include <cmath>
#include <numeric>

#include "app/Views/SoundProcessingViews/WaveformGraphView.h"
#include "kit/ui/GraphicsContext.h"
#include "kit/ui/Image.h"

using kit::ui::Rect;
using namespace tunavo;

namespace {

// Rises from 0 and stays below 1 with no value repeated, so a tile's peaks show which part of the
// sound they came from: of 400, peak 200 is 0.5.
std::vector<float> rampPeaks(size_t count) {
    std::vector<float> peaks(count);
    for (size_t i = 0; i < count; ++i) peaks[i] = float(i) / float(count);
    return peaks;
}

// Peaks stand 2 points apart and are stroked 1 point wide, so a tile 50 points wide holds 25 of
// them. The expected indexes, frames and peak ranges below rest on these two numbers.
std::shared_ptr<WaveformGraphView> makeView(double width, std::vector<float> peaks, double height = 68) {
    return WaveformGraphView::create(Rect(0, 0, width, height), std::move(peaks), 2.0f, 1.0f);
}

// Tiles whose layer waits to be drawn; each is then marked drawn.
int takeRedraws(const WaveformGraphView& view) {
    int redraws = 0;
    for (const auto& segment : view.segments()) {
        // The flag is read before the layer is displayed, because displaying clears it and the
        // tile would go uncounted.
        if (segment->layer().needsDisplay()) ++redraws;
        segment->layer().displayIfNeeded();
    }
    return redraws;
}

TEST(WaveformGraphView, TheTileCountFollowsTheWidthOnly) {
    const struct {
        double width;
        size_t peaks;
        // These counts equal the width over 50, rounded up, plus three: 320 / 50 = 6.4 gives 7 + 3
        // = 10. At 375 points, 30 and 18000 peaks both give 11, and a sound with no peaks still
        // gets its full row.
        size_t tiles;
    } cases[] = {{320, 30, 10}, {375, 30, 11}, {768, 30, 19}, {375, 18000, 11}, {320, 0, 10}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << " points, " << c.peaks << " peaks");
        auto view = makeView(c.width, rampPeaks(c.peaks));
        EXPECT_EQ(view->segments().size(), c.tiles);
        EXPECT_EQ(view->layer().sublayers().size(), c.tiles);
        EXPECT_EQ(view->segmentSize(), (kit::ui::Size{50, 68}));
        EXPECT_EQ(view->peakForSegment(), 25u);
    }
}

TEST(WaveformGraphView, TilesStartWithABlankHeadLeftOfTheViewAndTwentyFivePeaksEach) {
    auto view = makeView(320, rampPeaks(400));
    const auto& tiles = view->segments();
    ASSERT_EQ(tiles.size(), 10u);
    // The index is unsigned, so the tile before the first is -1 wrapped round. Position i in the
    // row holds index i - 1 at x = 50 * (i - 1).
    EXPECT_EQ(tiles[0]->segmentIndex(), 0xFFFFFFFFu);
    EXPECT_EQ(tiles[0]->layer().frame(), Rect(-50, 0, 50, 68));
    EXPECT_TRUE(tiles[0]->peakPoints().empty());
    EXPECT_EQ(tiles[1]->segmentIndex(), 0u);
    EXPECT_EQ(tiles[1]->layer().frame(), Rect(0, 0, 50, 68));
    const auto peaks = rampPeaks(400);
    EXPECT_EQ(tiles[1]->peakPoints(), std::vector<float>(peaks.begin(), peaks.begin() + 25));
    EXPECT_EQ(tiles[9]->segmentIndex(), 8u);
    EXPECT_EQ(tiles[9]->layer().frame(), Rect(400, 0, 50, 68));
    // Index 8 starts at peak 8 * 25 = 200.
    EXPECT_EQ(tiles[9]->peakPoints().front(), peaks[200]);
    EXPECT_EQ(view->contentOffset(), 0.0f);
}

TEST(WaveformGraphView, AShortSoundFillsTheFirstTilesAndLeavesTheRestBlank) {
    auto view = makeView(320, rampPeaks(30));
    EXPECT_EQ(view->contentWidth(), 60.0f);
    const auto& tiles = view->segments();
    EXPECT_EQ(tiles[1]->peakPoints().size(), 25u);
    EXPECT_EQ(tiles[2]->peakPoints().size(), 5u);
    for (size_t i = 3; i < tiles.size(); ++i) EXPECT_TRUE(tiles[i]->peakPoints().empty()) << i;

    EXPECT_EQ(makeView(320, {})->contentWidth(), 0.0f);
    // The view has 30 peaks: a range starting at 30 is past the end and collapses to {0, 0}, while
    // one starting at 25 is cut to the 5 that remain.
    EXPECT_EQ(view->tripRangeForPeaksCount({30, 25}), (PeakRange{0, 0}));
    EXPECT_EQ(view->tripRangeForPeaksCount({25, 25}), (PeakRange{25, 5}));
    // The start is -1 * 25 = -25 in wrapped 32-bit arithmetic, far beyond any real peak count.
    EXPECT_EQ(WaveformGraphView::rangeFromSegmentIndex(0xFFFFFFFFu), (PeakRange{0xFFFFFFE7u, 25}));
}

TEST(WaveformGraphView, OneScrollStepMovesAtMostOneTile) {
    const struct {
        float offset;
        double moved;
    } cases[] = {{80, 50}, {-80, -50}, {51, 50}, {-51, -50}, {30, 30}, {-50, -50}, {0, 0}};
    // A step is limited to one tile's width either way, so 80 and 51 both move 50. The content
    // offset runs against the movement: tiles going left raise it. Each case gets a new view so
    // that steps don't add up.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.offset);
        auto view = makeView(320, rampPeaks(400));
        const double before = view->segments()[1]->layer().frame().origin.x;
        view->scrollWithOffset(c.offset);
        EXPECT_EQ(view->contentOffset(), float(-c.moved));
        // Tile 0 has moved by the step, wherever it now sits in the row.
        for (const auto& segment : view->segments())
            if (segment->segmentIndex() == 0) {
                EXPECT_EQ(segment->layer().frame().origin.x, before + c.moved);
            }
    }
}

TEST(WaveformGraphView, ScrollingLeftRecyclesTheHeadOnceItLeavesTheWidenedStrip) {
    auto view = makeView(320, rampPeaks(400));
    const auto peaks = rampPeaks(400);
    // Holding the pointer lets the checks below tell that the same tile object is moved to the
    // back, not replaced by a new one.
    auto head = view->segments().front();
    view->scrollWithOffset(-5);
    EXPECT_EQ(view->segments().front(), head) << "the head still overlaps the strip from -10";
    view->scrollWithOffset(-4);
    EXPECT_EQ(view->segments().front(), head) << "at -9 it overlaps the strip by a point";
    // The head began with its right edge at 0, so after 5 + 4 + 1 points that edge is at -10 and
    // only touches the strip. The last tile, index 8, has gone from 400 to 390, which puts the
    // recycled one at 390 + 50 = 440 with index 9 and peaks from 9 * 25 = 225.
    view->scrollWithOffset(-1);
    EXPECT_EQ(view->segments().back(), head) << "at -10 it no longer does";
    EXPECT_EQ(head->segmentIndex(), 9u);
    EXPECT_EQ(head->layer().frame(), Rect(440, 0, 50, 68));
    EXPECT_EQ(head->peakPoints(), std::vector<float>(peaks.begin() + 225, peaks.begin() + 250));
    EXPECT_EQ(view->contentOffset(), 10.0f);
}

TEST(WaveformGraphView, ScrollingRightFromTheStartBringsBlankTilesFromTheLeft) {
    auto view = makeView(320, rampPeaks(400));
    for (int i = 0; i < 30; ++i) view->scrollWithOffset(5);
    EXPECT_EQ(view->contentOffset(), -150.0f);
    const auto& head = view->segments().front();
    // After 150 points index 0 stands at x = 150 and index -3 at 0, so reaching -10 takes index -4
    // (0xFFFFFFFC) or lower. The bound accepts wrapped values down to -16.
    EXPECT_GE(head->segmentIndex(), 0xFFFFFFF0u) << "a negative index";
    EXPECT_TRUE(head->peakPoints().empty());
    EXPECT_LE(head->layer().frame().minX(), -10.0);
    // The tiles stay a gapless row.
    for (size_t i = 1; i < view->segments().size(); ++i)
        EXPECT_EQ(view->segments()[i]->layer().frame().minX(),
                  view->segments()[i - 1]->layer().frame().maxX());
}

TEST(WaveformGraphView, ALongSoundKeepsTheTilesOfAShortOneAndRedrawsAtMostOneAStep) {
    // Ten minutes at the editor's analysis for a long sound: far more peaks than tiles can hold.
    auto longView = makeView(375, rampPeaks(18000));
    auto shortView = makeView(375, rampPeaks(30));
    EXPECT_EQ(longView->segments().size(), shortView->segments().size());
    // Every tile of a new view may still be waiting for its first drawing; clearing those here
    // keeps them out of the first step's count.
    takeRedraws(*longView);
    int total = 0;
    for (int step = 0; step < 400; ++step) {
        // The steps go 1500 points left and then 500 back, so tiles are recycled at both ends of
        // the row.
        longView->scrollWithOffset(step < 300 ? -5 : 5);
        const int redraws = takeRedraws(*longView);
        // A step moves the whole row, so this fails if moving alone makes tiles redraw; only the
        // one that is given new peaks may.
        ASSERT_LE(redraws, 1) << "step " << step;
        total += redraws;
    }
    // Guards against passing because nothing was ever redrawn: 1500 points to the left alone bring
    // in about 30 tiles.
    EXPECT_GT(total, 20);
}

TEST(GraphSegment, APeakSpansItsShareOfTheTileHeightAroundTheMiddle) {
    const struct {
        float peak;
        int from;
        int to;  // white rows [from, to)
    } cases[] = {{0.5f, 17, 51}, {1.0f, 0, 68}, {0.0f, 0, 0}, {2.0f, 0, 68}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.peak);
        // Twenty-five equal peaks fill exactly the first tile after the blank head.
        auto view = makeView(320, std::vector<float>(25, c.peak));
        const auto& tile = view->segments()[1];
        kit::ui::ImageContext context({50, 68}, false, 1);
        tile->drawLayer(tile->layer(), context.context());
        auto image = context.image();
        ASSERT_TRUE(image);
        // Peak 3 stands at x = 6; antialiasing is off, so a column is wholly white or clear.
        int white = 0, first = -1;
        for (int y = 0; y < 68; ++y) {
            // A stroke one pixel wide centred on x = 6 lies between columns 5 and 6, so both are
            // searched. The white count matches the expected rows only if one of the two is
            // filled; both would double it.
            for (int x = 5; x <= 6; ++x) {
                if (image->pixelAt(x, y).alpha > 0.99) {
                    ++white;
                    if (first < 0) first = y;
                }
            }
        }
        EXPECT_EQ(white, c.to - c.from);
        if (c.to > c.from) {
            EXPECT_EQ(first, c.from);
        }
        // One-pixel strokes two pixels apart: two of any four neighbours on the middle row.
        int middle = 0;
        // Row 34 lies inside every span drawn here. A solid fill would give 4 of the 4 pixels.
        for (int x = 4; x <= 7; ++x) middle += image->pixelAt(x, 34).alpha > 0.99 ? 1 : 0;
        EXPECT_EQ(middle, c.to > c.from ? 2 : 0);
    }
}

TEST(WaveformGraphViewDeath, AnOffsetOfZeroOrLessStopsTheProgram) {
    // In this style the child process runs the test program afresh up to the death statement,
    // instead of continuing from a bare fork.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // Zero is tested beside a negative value because the condition is strict: 0 itself must be
    // refused.
    for (float offset : {0.0f, -2.0f}) {
        EXPECT_DEATH(WaveformGraphView::create(Rect(0, 0, 320, 68), rampPeaks(30), offset, 1.0f),
                     "offset > \\.0");
    }
}

}  // namespace
