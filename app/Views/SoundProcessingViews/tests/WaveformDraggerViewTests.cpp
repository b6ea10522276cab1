// The trim strip on the default 375-point phone: set-up, the limits a pin drag keeps, how touches are routed,
// prescroll while a pin is held near an edge, the jog wheel's moves, the fractions it reports, and what a
// cancelled touch or a released strip leaves behind.
#include <gtest/gtest.h>

#include <cmath>

#include "app/Views/SoundProcessingViews/WaveformDraggerView.h"
#include "kit/foundation/loop/ManualClockScope.h"
#include "kit/foundation/loop/RunLoop.h"
#include "kit/foundation/system/Device.h"
#include "kit/ui/Application.h"
#include "kit/ui/TouchSequence.h"
#include "kit/ui/Window.h"

using kit::ui::Point;
using kit::ui::Rect;
using namespace tunavo;

namespace {

struct StripEvents : WaveformDraggerViewDelegate {
    int offsetsChanged = 0;
    std::vector<float> pointed;
    void soundOffsetsChanged() override { ++offsetsChanged; }
    void indicatorPointedAtPercent(float percent) override { pointed.push_back(percent); }
};

// The strip sits at y = 300 in a 375 x 667 window, 180 points high (waveform 150 + 30 for the flags).
class StripTest : public ::testing::Test {
protected:
    static constexpr double kTop = 300;

    void TearDown() override {
        kit::ui::Application::reset();
        kit::Device::current().reset();
    }

    void build(size_t peakCount, float maxStretch, float minStretch, double width = 375,
               double height = 180) {
        window->makeKeyAndVisible();
        window->addSubview(behind);
        strip = WaveformDraggerView::create();
        strip->setFrame(Rect(0, kTop, width, height));
        strip->setRibbonMaxStretch(maxStretch);
        strip->setRibbonMinStretch(minStretch);
        strip->setupWaveformWithPeaks(std::vector<float>(peakCount, 0.5f));
        strip->setDelegate(events);
        window->addSubview(strip);
    }
    float leftX() const { return float(strip->leftPin()->center().x); }
    float rightX() const { return float(strip->rightPin()->center().x); }
    // A point of the strip in window coordinates.
    static Point inStrip(double x, double y) { return {x, kTop + y}; }
    std::pair<float, float> fractions() const {
        float left = -1, right = -1;
        strip->leftPinOffset(left, right);
        return {left, right};
    }

    kit::ManualClockScope clock;
    std::shared_ptr<kit::ui::Window> window = kit::ui::Window::create(Rect(0, 0, 375, 667));
    std::shared_ptr<kit::ui::View> behind = kit::ui::View::create(Rect(0, 0, 375, 667));
    std::shared_ptr<WaveformDraggerView> strip;
    std::shared_ptr<StripEvents> events = std::make_shared<StripEvents>();
};

TEST_F(StripTest, SetUpCentresThePinsTheWidestRangeApartWithTheLeftOneSelected) {
    build(243, 200, 40);
    EXPECT_EQ(strip->intrinsicContentSize(), (kit::ui::Size{375, 180}));
    EXPECT_EQ(strip->leftBoarder(), 24.0f);
    EXPECT_EQ(strip->rightBoarder(), 351.0f);
    EXPECT_EQ(leftX(), 87.5f);
    EXPECT_EQ(rightX(), 287.5f);
    EXPECT_EQ(strip->leftPin()->frame().maxY(), 180) << "the pins rest on the strip's bottom";
    EXPECT_EQ(strip->ribbonView()->frame(), Rect(87.5, 30, 200, 150));
    EXPECT_EQ(strip->graphView()->frame(), Rect(0, 30, 375, 150));
    EXPECT_EQ(strip->graphView()->contentOffset(), -24.0f) << "the first peak on the left border";
    EXPECT_EQ(strip->selectedPin(), strip->leftPin());
    EXPECT_TRUE(strip->leftPin()->isSelected());
    EXPECT_FALSE(strip->rightPin()->isSelected());
    EXPECT_EQ(strip->leftPin()->name(), "leftPin");
    EXPECT_EQ(strip->rightPin()->name(), "rightPin");
    EXPECT_EQ(strip->ribbonView()->name(), "ribbonView");
    const auto& order = strip->subviews();
    ASSERT_EQ(order.size(), 4u);
    EXPECT_EQ(order[1], strip->ribbonView());
    EXPECT_EQ(order[3], strip->rightPin());
}

TEST_F(StripTest, APinDragPushesOrPullsTheOtherAndStopsAtTheBorders) {
    const struct {
        const char* what;
        bool left;
        float offset;
        float leftAfter;
        float rightAfter;
    } cases[] = {
        {"pull: the left pin leaves the widest range", true, -60, 27.5f, 227.5f},
        {"push: the left pin comes within the narrowest range", true, 180, 267.5f, 307.5f},
        {"the left pin stops on the left border", true, -1000, 24, 224},
        {"the left pin stops the narrowest range before the right border", true, 1000, 311, 351},
        {"the right pin stops on the right border", false, 1000, 151, 351},
        {"the right pin stops the narrowest range after the left border", false, -1000, 24, 64},
        {"pull: the right pin leaves the widest range", false, 30, 117.5f, 317.5f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        build(243, 200, 40);
        auto pin = c.left ? strip->leftPin() : strip->rightPin();
        strip->wantDragForOffset(*pin, c.offset);
        EXPECT_EQ(leftX(), c.leftAfter);
        EXPECT_EQ(rightX(), c.rightAfter);
        EXPECT_EQ(strip->ribbonView()->frame().minX(), c.leftAfter);
        EXPECT_EQ(strip->ribbonView()->frame().width(), c.rightAfter - c.leftAfter);
        EXPECT_EQ(events->offsetsChanged, 1);
        strip->invalidateWaveViewScrollTimer();
        strip->removeFromSuperview();
        events->offsetsChanged = 0;
    }
}

// Each pin is dragged to just short of its limit, exactly onto it and just past it: it follows the finger
// up to the limit and stops there, the other pin never leaves its border and the two never come closer
// than the narrowest range. 1.08 points are 0.2 s of a 90 s sound; 40 points a range of whole points.
TEST_F(StripTest, APinStopsExactlyAtItsLimitFromEitherSide) {
    enum class Limit { LeftBeforeRightBorder, RightAfterLeftBorder, LeftOnLeftBorder, RightOnRightBorder };
    const float nearBy[] = {-0.5f, -0.01f, -0.0001f, 0.0f, 0.0001f, 0.01f, 0.5f};
    for (const float minStretch : {40.0f, 1.08f}) {
        for (const Limit limit : {Limit::LeftBeforeRightBorder, Limit::RightAfterLeftBorder,
                                  Limit::LeftOnLeftBorder, Limit::RightOnRightBorder}) {
            for (const float beyond : nearBy) {
                SCOPED_TRACE(::testing::Message() << "narrowest " << minStretch << ", limit " << int(limit)
                                                  << ", past it by " << beyond);
                build(243, 200, minStretch);
                const bool left = limit == Limit::LeftBeforeRightBorder || limit == Limit::LeftOnLeftBorder;
                auto pin = left ? strip->leftPin() : strip->rightPin();
                const double rb = strip->rightBoarder(), lb = strip->leftBoarder(), narrowest = minStretch;
                // Where the limit lies and which way is past it.
                double at = 0, outwards = 1;
                switch (limit) {
                    case Limit::LeftBeforeRightBorder:
                        at = rb - narrowest;
                        break;
                    case Limit::RightAfterLeftBorder:
                        at = lb + narrowest, outwards = -1;
                        break;
                    case Limit::LeftOnLeftBorder:
                        at = lb, outwards = -1;
                        break;
                    case Limit::RightOnRightBorder:
                        at = rb;
                        break;
                }
                const double wanted = at + outwards * double(beyond);
                strip->wantDragForOffset(*pin, float(wanted - pin->center().x));
                strip->invalidateWaveViewScrollTimer();
                const double reached = pin->center().x;
                if (beyond > 0)
                    EXPECT_EQ(reached, at) << "stopped at the limit";
                else
                    EXPECT_NEAR(reached, wanted, 0.0001) << "followed the finger";
                EXPECT_LE(outwards * reached, outwards * at) << "never past the limit";
                const double leftLine = strip->leftPin()->center().x,
                             rightLine = strip->rightPin()->center().x;
                EXPECT_GE(leftLine, lb);
                EXPECT_LE(rightLine, rb);
                EXPECT_GE(rightLine - leftLine, narrowest) << "never closer than the narrowest range";
                const auto [from, to] = fractions();
                EXPECT_GE(from, 0.0f);
                EXPECT_LE(to, 1.0f);
                strip->removeFromSuperview();
            }
        }
    }
}

TEST_F(StripTest, TouchesNearTheStripLandOnItAndGoToTheRibbonOrTheNearerPin) {
    build(243, 200, 40);
    const struct {
        const char* what;
        Point point;
        const char* lands;  // "strip", "behind"
        const char* takes;  // "ribbon", "leftPin", "rightPin", ""
    } cases[] = {
        {"25 points above", inStrip(100, -25), "strip", "leftPin"},
        {"29 points above", inStrip(100, -29), "strip", "leftPin"},
        {"30 points above", inStrip(100, -30), "behind", ""},
        {"35 points above", inStrip(100, -35), "behind", ""},
        {"15 points below", inStrip(100, 195), "strip", "leftPin"},
        {"19 points below", inStrip(100, 199), "strip", "leftPin"},
        {"20 points below", inStrip(100, 200), "behind", ""},
        {"on the ribbon", inStrip(150, 100), "strip", "ribbon"},
        {"on the ribbon at the left pin's line", inStrip(87.5, 100), "strip", "ribbon"},
        {"above the ribbon, nearer the right pin", inStrip(200, 10), "strip", "rightPin"},
        {"beside the ribbon, left of both pins", inStrip(30, 100), "strip", "leftPin"},
        {"halfway between the pins above the ribbon: a tie", inStrip(187.5, 10), "strip", "rightPin"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        events->pointed.clear();
        auto finger = kit::ui::TouchSequence::begin(*window, c.point);
        ASSERT_TRUE(finger);
        EXPECT_EQ(finger->view(), std::string(c.lands) == "strip" ? strip.get() : behind.get());
        if (std::string(c.takes) == "ribbon") {
            EXPECT_TRUE(strip->indicatorDragging());
            ASSERT_EQ(events->pointed.size(), 1u);
            EXPECT_FLOAT_EQ(events->pointed[0], float((c.point.x - 87.5) / 200));
            EXPECT_EQ(strip->touchedPin(), nullptr);
        } else if (*c.takes) {
            EXPECT_FALSE(strip->indicatorDragging());
            EXPECT_EQ(strip->touchedPin()->name(), c.takes);
            EXPECT_EQ(strip->selectedPin(), strip->touchedPin());
        }
        finger->end();
        EXPECT_EQ(strip->touchedPin(), nullptr);
    }
}

TEST_F(StripTest, PointingFollowsTheFingerAlongTheRibbonBetweenThePins) {
    build(243, 200, 40);
    auto finger = kit::ui::TouchSequence::begin(*window, inStrip(187.5, 100));
    finger->moveTo(inStrip(137.5, 60));
    finger->moveTo(inStrip(300, 100));  // past the right pin: not the ribbon any more
    finger->moveTo(inStrip(287.5, 100));
    finger->end();
    ASSERT_EQ(events->pointed.size(), 3u);
    EXPECT_FLOAT_EQ(events->pointed[0], 0.5f);
    EXPECT_FLOAT_EQ(events->pointed[1], 0.25f);
    EXPECT_FLOAT_EQ(events->pointed[2], 1.0f);
    EXPECT_EQ(strip->ribbonView()->lineView()->center().x, 200);
    EXPECT_EQ(leftX(), 87.5f) << "pointing moves no pin";
    EXPECT_EQ(rightX(), 287.5f);
}

// A 90 s tone on the 375-point phone: 243 peaks, 486 points, the pins 40 s (216 points) apart. With the right
// pin held inside the right zone the waveform scrolls 5 points a tick until its end reaches the right
// border: 159 points in 32 notices.
TEST_F(StripTest, HoldingTheRightPinNearTheEdgeScrollsTheWaveformToItsEndThenStops) {
    build(243, 216, 40);
    auto finger = kit::ui::TouchSequence::begin(*window, inStrip(300, 10));
    ASSERT_EQ(strip->touchedPin(), strip->rightPin());
    finger->moveTo(inStrip(330, 10));
    finger->moveTo(inStrip(370, 10));
    EXPECT_EQ(rightX(), 351.0f);
    EXPECT_EQ(leftX(), 135.0f) << "pulled along";
    EXPECT_TRUE(strip->isPrescrolling());
    events->offsetsChanged = 0;
    kit::RunLoop::main().runFor(1.0);
    EXPECT_EQ(events->offsetsChanged, 32);
    EXPECT_EQ(strip->graphView()->contentOffset(), -24.0f + 159.0f);
    const int atEnd = events->offsetsChanged;
    kit::RunLoop::main().runFor(1.0);
    EXPECT_EQ(events->offsetsChanged, atEnd) << "no notice once the end is on the border";
    EXPECT_TRUE(strip->isPrescrolling()) << "the finger is still down";
    finger->end();
    EXPECT_FALSE(strip->isPrescrolling());
    EXPECT_EQ(strip->touchedPin(), nullptr);
    const auto [left, right] = fractions();
    EXPECT_FLOAT_EQ(right, 1.0f) << "the right pin on the waveform's end";
    EXPECT_FLOAT_EQ(left, 270 / 486.0f);
}

TEST_F(StripTest, PrescrollFollowsTheSelectedPinOrAPushAndNeverMovesAWaveformThatFits) {
    const struct {
        const char* what;
        size_t peaks;
        float maxStretch;
        std::function<void(WaveformDraggerView&)> arrange;
        float rightPinDrag;  // the drag that runs the border check
        bool prescrolling;
        float scrolled;  // content offset change after a second
    } cases[] = {
        {"the selected right pin dragged into its zone", 243, 216,
         [](WaveformDraggerView& s) { s.pinTouchBegan(*s.rightPin()); }, 50, true, 159},
        // The zones are the 40 points inside each border (24 and 351): the right pin starts at 295.5.
        {"the selected right pin a point inside its zone", 243, 216,
         [](WaveformDraggerView& s) { s.pinTouchBegan(*s.rightPin()); }, 16.5f, true, 159},
        {"the selected right pin on the edge of its zone", 243, 216,
         [](WaveformDraggerView& s) { s.pinTouchBegan(*s.rightPin()); }, 15.5f, false, 0},
        {"the selected left pin a point inside its zone", 243, 216,
         [](WaveformDraggerView& s) {
             s.dragWaveformForDistance(-50);
             s.dragWaveformForDistance(-50);
             s.pinTouchBegan(*s.leftPin());
             s.wantDragForOffset(*s.leftPin(), -16.5f);  // from 79.5 to 63
         },
         -1, true, -100},
        {"the selected left pin on the edge of its zone", 243, 216,
         [](WaveformDraggerView& s) {
             s.dragWaveformForDistance(-50);
             s.dragWaveformForDistance(-50);
             s.pinTouchBegan(*s.leftPin());
             s.wantDragForOffset(*s.leftPin(), -15.5f);  // to 64
         },
         -1, false, 0},
        {"the left pin in its zone, the selected right one in its own", 243, 327,
         [](WaveformDraggerView& s) { s.pinTouchBegan(*s.rightPin()); }, -1, false, 0},
        {"the selected right pin pushing the left one in the left zone", 243, 327,
         [](WaveformDraggerView& s) {
             s.dragWaveformForDistance(-50);  // one tile at most per step
             s.dragWaveformForDistance(-50);
             s.pinTouchBegan(*s.rightPin());
         },
         -400, true, -100},
        {"a waveform no wider than the widest range", 163, 327, [](WaveformDraggerView&) {}, -1, true, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        build(c.peaks, c.maxStretch, 40);
        c.arrange(*strip);
        const float before = strip->graphView()->contentOffset();
        strip->wantDragForOffset(*strip->rightPin(), c.rightPinDrag);
        EXPECT_EQ(strip->isPrescrolling(), c.prescrolling);
        kit::RunLoop::main().runFor(1.0);
        EXPECT_EQ(strip->graphView()->contentOffset() - before, c.scrolled);
        strip->pinTouchEnd(*strip->rightPin());
        EXPECT_FALSE(strip->isPrescrolling());
        strip->removeFromSuperview();
    }
}

TEST_F(StripTest, TheWheelMovesTheSelectedPinAndScrollsOnePointWhenItPushesABorder) {
    build(243, 200, 40);
    strip->dragToLeft(10);
    EXPECT_EQ(leftX(), 97.5f) << "dragToLeft moves the pin right";
    strip->dragToRight(200);
    EXPECT_EQ(leftX(), 24.0f);
    EXPECT_EQ(events->offsetsChanged, 2);
    strip->dragWaveformForDistance(-40);  // away from the waveform's start
    const float offset = strip->graphView()->contentOffset();

    // Anchored on the left border, the selected left pin scrolls the waveform right by one point a call.
    strip->dragToRight(3);
    EXPECT_EQ(strip->graphView()->contentOffset(), offset - 1);
    EXPECT_EQ(leftX(), 24.0f);
    // The right pin selected, the left one on the border but not pushed: no anchor, no scroll.
    strip->pinTouchBegan(*strip->rightPin());
    strip->dragToRight(3);
    EXPECT_EQ(strip->graphView()->contentOffset(), offset - 1);
    EXPECT_EQ(rightX(), 221.0f);
    // Pushed to the narrowest range against the left border, the right pin scrolls for the left one.
    strip->dragToRight(500);
    EXPECT_EQ(rightX(), 64.0f);
    strip->dragToRight(2);
    EXPECT_EQ(strip->graphView()->contentOffset(), offset - 2);
    // Still anchored on the left pin, a long move right overshoots the right border: one point left.
    strip->dragToLeft(1000);
    EXPECT_EQ(rightX(), 351.0f);
    EXPECT_EQ(strip->graphView()->contentOffset(), offset - 1);
    // On the right border the selected right pin is the anchor.
    const float atRight = strip->graphView()->contentOffset();
    strip->dragToLeft(4);
    EXPECT_EQ(strip->graphView()->contentOffset(), atRight + 1);
}

// A waveform narrower than the span between the strip's borders (a 30 s sound on the 375-point phone, a
// minute of 16,384-frame peaks on the 768-point tablet) ends the pins' way at its last peak: they start on
// it, centred on it, never stand wider apart than it is, and never scroll it; the fractions stay within 0..1.
TEST_F(StripTest, APinNeverStandsPastTheEndOfAWaveformNarrowerThanTheStrip) {
    const struct {
        const char* what;
        bool tablet;
        size_t peaks;
        float maxStretch;
        float rightBorder;  // the waveform's end, or the strip's border when it spans the strip
        float maxAfter;     // the widest range it keeps
        float leftAt, rightAt;
        float scrolled;  // by the held pin and the wheel, to bring the waveform's end to the border
    } cases[] = {
        {"phone, 30 s: 326 points under a 327-point widest range", false, 163, 327, 350, 326, 24, 350, 0},
        {"phone, a waveform a point wider than the span", false, 164, 327, 351, 327, 24, 351, 1},
        {"tablet, one minute: 324 points, 40 s are 216", true, 162, 216, 370, 216, 100, 316, 0},
        {"tablet, a waveform two points short of the span", true, 337, 676, 720, 674, 46, 720, 0},
        {"tablet, a waveform as wide as the span", true, 338, 676, 722, 676, 46, 722, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.tablet) {
            kit::Device::current().setIdiom(kit::InterfaceIdiom::Pad);
            kit::Device::current().setScreenSize({768, 1024});
            build(c.peaks, c.maxStretch, 10, 768, 187);
        } else {
            build(c.peaks, c.maxStretch, 10);
        }
        EXPECT_EQ(strip->rightBoarder(), c.rightBorder);
        EXPECT_EQ(strip->ribbonMaxStretch(), c.maxAfter);
        EXPECT_EQ(leftX(), c.leftAt);
        EXPECT_EQ(rightX(), c.rightAt);
        EXPECT_EQ(strip->ribbonView()->frame().width(), c.rightAt - c.leftAt);
        const float width = strip->contentWidth(), start = strip->leftBoarder();
        auto [left, right] = fractions();
        EXPECT_FLOAT_EQ(left, (c.leftAt - start) / width);
        EXPECT_FLOAT_EQ(right, (c.rightAt - start) / width);

        // Held against the right border the right pin stops on the waveform's end, which stays put.
        const float offset = strip->graphView()->contentOffset();
        strip->pinTouchBegan(*strip->rightPin());
        strip->wantDragForOffset(*strip->rightPin(), 1000);
        EXPECT_EQ(rightX(), c.rightBorder);
        events->offsetsChanged = 0;
        kit::RunLoop::main().runFor(1.0);
        strip->dragToLeft(3);  // the wheel pushing the border
        strip->pinTouchEnd(*strip->rightPin());
        EXPECT_EQ(strip->graphView()->contentOffset(), offset + c.scrolled);
        std::tie(left, right) = fractions();
        EXPECT_EQ(right, 1.0f) << "the right pin on the waveform's last peak";
        strip->removeFromSuperview();
        kit::Device::current().reset();
    }
}

TEST_F(StripTest, AnEmptyWaveformGivesZeroFractionsAndNeverScrolls) {
    build(0, 327, 40);
    auto [left, right] = fractions();
    EXPECT_EQ(left, 0.0f);
    EXPECT_EQ(right, 0.0f);
    strip->dragToLeft(5);
    strip->dragWaveformForDistance(-5);
    EXPECT_EQ(strip->graphView()->contentOffset(), -24.0f);
    EXPECT_EQ(leftX(), 24.0f) << "the pins stay on the border";
    EXPECT_EQ(rightX(), 24.0f);
    strip->removeFromSuperview();

    // No range at all: pointing at the pins' common line gives 0, not 0/0.
    build(30, 0, 0);
    auto finger = kit::ui::TouchSequence::begin(*window, inStrip(leftX(), 100));
    finger->end();
    ASSERT_EQ(events->pointed.size(), 1u);
    EXPECT_EQ(events->pointed[0], 0.0f);
}

TEST_F(StripTest, ACancelledHoldEndsLikeALiftedFinger) {
    const struct {
        const char* what;
        std::function<void(std::shared_ptr<kit::ui::TouchSequence>&)> cancel;
    } cases[] = {
        {"the application leaves the foreground",
         [](auto&) {
             kit::ui::Application::sharedApplication().setApplicationState(
                 kit::ui::ApplicationState::Background);
         }},
        {"an alert comes in front",
         [](auto&) {
             kit::ui::Window::create(Rect(0, 0, 375, 667))->setWindowLevel(kit::ui::WindowLevelAlert);
         }},
        {"the sequence is cancelled", [](auto& finger) { finger->cancel(); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        kit::ui::Application::sharedApplication().setApplicationState(kit::ui::ApplicationState::Active);
        build(243, 216, 40);
        auto finger = kit::ui::TouchSequence::begin(*window, inStrip(300, 10));
        finger->moveTo(inStrip(340, 10));
        kit::RunLoop::main().runFor(0.1);
        ASSERT_TRUE(strip->isPrescrolling());
        c.cancel(finger);
        EXPECT_FALSE(strip->isPrescrolling());
        EXPECT_EQ(strip->touchedPin(), nullptr);
        const float offset = strip->graphView()->contentOffset();
        events->offsetsChanged = 0;
        kit::RunLoop::main().runFor(1.0);
        EXPECT_EQ(strip->graphView()->contentOffset(), offset) << "nothing scrolls by itself";
        EXPECT_EQ(events->offsetsChanged, 0);
        strip->removeFromSuperview();
    }
}

TEST_F(StripTest, APrescrollTickAfterTheStripIsGoneDoesNothing) {
    build(243, 327, 40);
    strip->pinTouchBegan(*strip->rightPin());
    strip->fireWaveViewScrollTimer(strip->rightPin());
    kit::RunLoop::main().runFor(0.05);
    const int heard = events->offsetsChanged;
    EXPECT_GT(heard, 0);
    // The strip goes while its timer is scheduled: the run loop keeps only the timer, which holds it weakly.
    kit::Weak<WaveformDraggerView> gone = strip;
    strip->removeFromSuperview();
    strip.reset();
    EXPECT_TRUE(gone.expired());
    kit::RunLoop::main().runFor(1.0);
    EXPECT_EQ(events->offsetsChanged, heard);
}

}  // namespace
