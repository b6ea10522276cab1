/*
 * Lets the user choose a range of a waveform with two pins, and keeps the pins, the ribbon between
 * them and the scrolled waveform consistent. setupWaveformWithPeaks builds everything and must run
 * first; until then most methods return early. A touch goes either to the ribbon's play line or to
 * the nearest pin, which calls back through wantDragForOffset, while the jog wheel moves the
 * selected pin through nonTimerDragForOffset. Both ways limit the moved pin, fit the ribbon to it,
 * put both pins on the ribbon's ends and then tell the delegate, which can read the range from
 * leftPinOffset.
 */
#include "app/Views/SoundProcessingViews/WaveformDraggerView.h"

#include <algorithm>
#include <cmath>

#include "app/Views/SoundProcessingViews/WaveformGraphConfig.h"
#include "kit/foundation/system/Device.h"
#include "kit/runtime/Class.h"
#include "kit/ui/Image.h"

using kit::ui::Point;
using kit::ui::Rect;
using kit::ui::Size;

namespace tunavo {

KIT_DEFINE_CLASS(WaveformDraggerView, "WaveformDraggerView")

namespace {

constexpr float kPositionTolerance = 1.1920929e-7f;
constexpr double kTabletPinExtra = 53;
constexpr double kPhonePinExtra = 30;
// Touches this far above the strip and below it still land on it.
constexpr double kHitAbove = 30;
constexpr double kHitBelow = 20;
constexpr double kHiddenAlpha = 0.01;

std::shared_ptr<kit::ui::Image> pinImage(const char* stem) {
    return kit::ui::Image::imageNamed(std::string(stem) +
                                      (WaveformGraphConfig::isTablet() ? "-pad.png" : "-phone.png"));
}

// A pin's line, in the strip's double-precision coordinates: sums and differences of the float limits stay
// exact there, so a pin stopped at a limit stands on it and two pins at the narrowest range are exactly that
// far apart (in floats, 351 - 1.08 and 1.08 apart again differ in the last place).
double pinX(const PinView& pin) {
    return pin.center().x;
}

void setPinX(PinView& pin, double x) {
    pin.setCenter({x, pin.center().y});
}

}  // namespace

WaveformDraggerView::WaveformDraggerView(Rect frame) : View(frame) {
    m_prescrollModeActive = true;
    m_draggingSpeed = 5.0f;
}

// A pin may be held elsewhere through a shared pointer and outlive the strip, so both lose their
// delegate here. The timer is stopped at once instead of at its next tick.
WaveformDraggerView::~WaveformDraggerView() {
    if (m_leftPin) m_leftPin->setDelegate({});
    if (m_rightPin) m_rightPin->setDelegate({});
    invalidateWaveViewScrollTimer();
}

void WaveformDraggerView::initAndPositionPins() {
    // shared_from_this needs a strip already owned by a shared_ptr, so this can't run from the
    // constructor.
    auto self = std::static_pointer_cast<WaveformDraggerView>(shared_from_this());
    m_leftPin = PinView::create(pinImage("a"), pinImage("A_sel"), PinView::kAlignmentLeft);
    m_rightPin = PinView::create(pinImage("b"), pinImage("B_sel"), PinView::kAlignmentRight);
    m_leftPin->setName(LeftPinName);
    m_rightPin->setName(RightPinName);
    m_leftPin->setDelegate(kit::Weak<PinViewDelegate>(self));
    m_rightPin->setDelegate(kit::Weak<PinViewDelegate>(self));

    // The two lines stand the widest range apart, centred between the borders: on the strip's centre when
    // the waveform spans the strip, on the waveform's when it is narrower.
    const Size strip = bounds().size;
    const Size pin = m_leftPin->frame().size;
    // With borders at 20 and 380, a widest range of 300 and pins 46 wide, the centre is 200 and
    // the margin 200 - 150 - 23 = 27. The lines then stand at 50 and 350, as a pin's line is at
    // the middle of its frame.
    const double centre = (double(m_leftBoarder) + double(m_rightBoarder)) / 2;
    const double margin = centre - double(m_ribbonMaxStretch) / 2 - pin.width / 2;
    m_leftPin->setFrame(Rect(margin, strip.height - pin.height, pin.width, pin.height));
    const Size right = m_rightPin->frame().size;
    m_rightPin->setFrame(
        Rect(margin + m_ribbonMaxStretch, strip.height - right.height, right.width, right.height));
}

Size WaveformDraggerView::intrinsicContentSize() const {
    const auto screen = kit::Device::current().screenSize();
    // The shorter side of the screen, so the width doesn't depend on how the device is held.
    return {std::min(screen.width, screen.height),
            double(WaveformGraphConfig::graphHeight()) +
                (WaveformGraphConfig::isTablet() ? kTabletPinExtra : kPhonePinExtra)};
}

void WaveformDraggerView::setupRibbonView() {
    // The x and width given here are provisional; setupRibbonBoarders sets them from the pins.
    const Size strip = bounds().size;
    m_ribbonView =
        RibbonView::create(Rect(0, strip.height - m_ribbonHeight, m_ribbonMaxStretch, m_ribbonHeight));
    m_ribbonView->setName(RibbonName);
    m_ribbonView->setUserInteractionEnabled(true);
}

void WaveformDraggerView::setupWaveformWithPeaks(const std::vector<float>& peaks) {
    // The order of steps matters. The graph comes first because contentWidth() reads it, the
    // borders and ranges next because the pins are placed by them, and the ribbon's height before
    // the ribbon. setupRibbonBoarders needs both pins and the ribbon and returns without effect if
    // one is absent.
    m_boarderOffset = WaveformGraphConfig::boarderOffset();
    const Size strip = bounds().size;
    const double graphHeight = WaveformGraphConfig::graphHeight();
    m_graphView =
        WaveformGraphView::create(Rect(0, strip.height - graphHeight, strip.width, graphHeight), peaks,
                                  WaveformGraphConfig::peakOffset(), WaveformGraphConfig::penWidth());
    m_graphView->scrollWithOffset(m_boarderOffset);
    addSubview(m_graphView);

    // The borders, and with them every pin position, stay on the waveform drawn: a waveform narrower than
    // the span between the strip's borders ends the pins' way at its last peak (and then never scrolls), and
    // the pins can never stand wider apart than it is.
    m_leftBoarder = m_boarderOffset;
    // With a strip 400 wide, an offset of 20 and a waveform of 200, the right border is min(380,
    // 220) = 220 and the widest range at most 200.
    m_rightBoarder = std::min(float(strip.width) - m_boarderOffset, m_leftBoarder + contentWidth());
    m_ribbonMaxStretch = std::min(m_ribbonMaxStretch, m_rightBoarder - m_leftBoarder);
    // The narrowest range must not exceed the widest, or the two limits in setupRibbonBoarders
    // would contradict each other.
    m_ribbonMinStretch = std::min(m_ribbonMinStretch, m_ribbonMaxStretch);

    m_ribbonHeight = float(graphHeight);
    initAndPositionPins();
    setupRibbonView();
    setupRibbonBoarders(*m_leftPin);
    setupPinCenters();

    addSubview(m_ribbonView);
    addSubview(m_leftPin);
    addSubview(m_rightPin);

    showSelectedPin(m_leftPin);
}

// The ribbon's width is the pins' distance held within the narrowest and widest range, and the
// moved pin keeps its place while the other end gives way. With a narrowest range of 30, a left
// pin moved to 290 beside a right pin at 300 gives a ribbon from 290 to 320; setupPinCenters then
// pushes the right pin to 320. In the same way, a pin dragged beyond the widest range pulls the
// other along.
void WaveformDraggerView::setupRibbonBoarders(const PinView& movedPin) {
    if (!m_ribbonView || !m_leftPin || !m_rightPin) return;
    double distance = pinX(*m_rightPin) - pinX(*m_leftPin);
    distance = std::max(distance, double(m_ribbonMinStretch));
    distance = std::min(distance, double(m_ribbonMaxStretch));
    Rect frame = m_ribbonView->frame();
    frame.origin.x = &movedPin == m_leftPin.get() ? pinX(*m_leftPin) : pinX(*m_rightPin) - distance;
    frame.size.width = distance;
    m_ribbonView->setFrame(frame);
}

// Runs after setupRibbonBoarders, whose frame it takes as the truth for both pins, including the
// one that wasn't touched.
void WaveformDraggerView::setupPinCenters() {
    if (!m_ribbonView || !m_leftPin || !m_rightPin) return;
    const Rect ribbon = m_ribbonView->frame();
    setPinX(*m_leftPin, ribbon.origin.x);
    setPinX(*m_rightPin, ribbon.origin.x + ribbon.size.width);
}

// ---- Prescroll ----

void WaveformDraggerView::invalidateWaveViewScrollTimer() {
    // Invalidated before the pointer is dropped, so the timer stops even if something else still
    // holds it.
    if (m_waveViewScrollTimer) m_waveViewScrollTimer->invalidate();
    m_waveViewScrollTimer.reset();
}

void WaveformDraggerView::scrollWaveView(const PinView& pin) {
    // Distances are whole points, so a fractional speed is cut: 5.9 would scroll by 5 a tick. The
    // left pin scrolls with a positive distance, towards the start of the sound, the right pin
    // towards its end.
    const int speed = int(m_draggingSpeed);
    dragWaveformForDistance(&pin == m_leftPin.get() ? speed : -speed);
}

void WaveformDraggerView::fireWaveViewScrollTimer(const std::shared_ptr<PinView>& pin) {
    // At most one timer runs. pinOnBoarderCheck comes here on each drag inside the zone, so the
    // interval starts anew with each of them.
    invalidateWaveViewScrollTimer();
    // The timer holds the strip and the pin weakly: a tick after either is gone does nothing.
    kit::Weak<WaveformDraggerView> weakSelf =
        std::static_pointer_cast<WaveformDraggerView>(shared_from_this());
    kit::Weak<PinView> weakPin = pin;
    m_waveViewScrollTimer =
        kit::Timer::scheduled(kPrescrollInterval, true, [weakSelf, weakPin](kit::Timer& timer) {
            auto self = weakSelf.lock();
            auto target = weakPin.lock();
            if (!self || !target) {
                timer.invalidate();
                return;
            }
            self->scrollWaveView(*target);
        });
}

bool WaveformDraggerView::isPrescrolling() const {
    return m_waveViewScrollTimer && m_waveViewScrollTimer->isValid();
}

// Decides after each drag whether the waveform should scroll by itself. A pin near its border
// starts the timer if it's the selected one or if the other pin is pushing it; otherwise the timer
// stops.
void WaveformDraggerView::pinOnBoarderCheck() {
    if (!m_prescrollModeActive || !m_leftPin || !m_rightPin || !m_ribbonView) {
        invalidateWaveViewScrollTimer();
        return;
    }
    // The exact comparison works because setupRibbonBoarders assigns this very value when it
    // limits the width.
    const bool pushed = m_ribbonView->frame().size.width == double(m_ribbonMinStretch);
    if (pinX(*m_leftPin) < double(m_leftBoarder) + kPrescrollZone) {
        if (m_selectedPin == m_leftPin || pushed)
            fireWaveViewScrollTimer(m_leftPin);
        else
            invalidateWaveViewScrollTimer();
    } else if (pinX(*m_rightPin) > double(m_rightBoarder) - kPrescrollZone) {
        if (m_selectedPin == m_rightPin || pushed)
            fireWaveViewScrollTimer(m_rightPin);
        else
            invalidateWaveViewScrollTimer();
    } else {
        invalidateWaveViewScrollTimer();
    }
}

// ---- Pin delegate ----

void WaveformDraggerView::pinTouchBegan(PinView& pin) {
    showSelectedPin(sharedPin(pin));
}

void WaveformDraggerView::pinTouchEnd(PinView&) {
    invalidateWaveViewScrollTimer();
}

void WaveformDraggerView::wantDragForOffset(PinView& pin, float offset) {
    // Each step uses the result of the one before, and the border check needs the final positions
    // of both pins. The delegate comes last, so it reads a settled range.
    alignPinOnBoarder(pin, offset);
    setupRibbonBoarders(pin);
    setupPinCenters();
    pinOnBoarderCheck();
    if (auto delegate = m_delegate.lock()) delegate->soundOffsetsChanged();
}

// Only the given pin moves here. Stopping it the narrowest range before the far border leaves room
// for the pin it pushes: with a right border of 380 and a narrowest range of 30, the left pin
// stops at 350 and the right one is pushed no further than 380.
void WaveformDraggerView::alignPinOnBoarder(PinView& pin, float offset) {
    const double d = pinX(pin) + double(offset);
    const double left = m_leftBoarder, right = m_rightBoarder, narrowest = m_ribbonMinStretch;
    double x = d;
    if (&pin == m_leftPin.get()) {
        // The left pin stops the narrowest range before the right border.
        const double highest = right - narrowest;
        if (d < left)
            x = left;
        else if (d > highest)
            x = highest;
    } else {
        const double lowest = left + narrowest;
        if (d > right)
            x = right;
        else if (d < lowest)
            x = lowest;
    }
    setPinX(pin, x);
}

void WaveformDraggerView::dragWaveformForDistance(int distance) {
    if (!m_graphView) return;
    const float offset = m_graphView->contentOffset();
    const float width = contentWidth();
    // A waveform that fits between the pins' widest range or between the borders never scrolls.
    if (width <= m_ribbonMaxStretch || width <= m_rightBoarder - m_leftBoarder) return;
    // The offset falls as the distance grows, and a step that would pass an end is shortened to
    // land on it. With a left border of 20, an offset of -18 and a distance of 5, the result of
    // -23 is too low, so the distance becomes 2. At the other end, a width of 1000, a right border
    // of 380, an offset of 617 and a distance of -5 give -3, which ends at 620.
    const float result = offset - float(distance);
    if (result < -m_leftBoarder)
        distance = int(std::fabs(offset + m_leftBoarder));
    else if (width - result < m_rightBoarder)
        distance = -int(width - offset - m_rightBoarder);
    // At an end of the waveform the timer may go on ticking; without this return each tick would
    // report a change that didn't happen.
    if (distance == 0) return;
    m_graphView->scrollWithOffset(float(distance));
    if (auto delegate = m_delegate.lock()) delegate->soundOffsetsChanged();
}

void WaveformDraggerView::leftPinOffset(float& left, float& right) const {
    left = 0;
    right = 0;
    if (!m_graphView || !m_leftPin || !m_rightPin) return;
    const float width = contentWidth();
    // A waveform without peaks has no width: the quotients are 0 rather than not a number.
    if (!(width > 0)) return;
    // A pin's place in the waveform is its x in the strip plus the scroll offset. With an offset
    // of 100, a width of 1000 and pins at 50 and 350, the fractions are 0.15 and 0.45.
    const double offset = m_graphView->contentOffset();
    left = float((pinX(*m_leftPin) + offset) / width);
    right = float((pinX(*m_rightPin) + offset) / width);
}

// ---- Jog wheel ----

void WaveformDraggerView::dragToLeft(double x) {
    // A positive x moves the selected pin towards larger x here, and towards smaller x in
    // dragToRight, which negates it.
    if (m_selectedPin) nonTimerDragForOffset(*m_selectedPin, float(x));
}

void WaveformDraggerView::dragToRight(double x) {
    if (m_selectedPin) nonTimerDragForOffset(*m_selectedPin, float(-x));
}

void WaveformDraggerView::nonTimerDragForOffset(PinView& pin, float offset) {
    // Must be read before the pin moves: only a pin already standing on its border counts, so the
    // step that first reaches the border doesn't scroll. The overshoot gives just the direction;
    // the waveform moves by one point however large it is.
    const float overshoot = offboarOffsetForPin(pin, offset);
    alignPinOnBoarder(pin, offset);
    setupRibbonBoarders(pin);
    setupPinCenters();
    if (std::fabs(overshoot) > kPositionTolerance) dragWaveformForDistance(overshoot < 0 ? -1 : 1);
    if (auto delegate = m_delegate.lock()) delegate->soundOffsetsChanged();
}

// Finds the pin that stands on its border and is either the moved one or pushed by it, and returns
// how far the offset would carry it outside. With a left pin on a border at 20, an offset of -3
// gives 3; with a right pin on a border at 380, an offset of 3 gives -3. In other cases it's 0.
float WaveformDraggerView::offboarOffsetForPin(const PinView& pin, float offset) const {
    if (!m_leftPin || !m_rightPin || !m_ribbonView) return 0;
    const bool pushed = m_ribbonView->frame().size.width == double(m_ribbonMinStretch);
    const PinView* anchor = nullptr;
    if (std::fabs(pinX(*m_leftPin) - m_leftBoarder) <= kPositionTolerance &&
        (&pin == m_leftPin.get() || pushed))
        anchor = m_leftPin.get();
    else if (std::fabs(pinX(*m_rightPin) - m_rightBoarder) <= kPositionTolerance &&
             (&pin == m_rightPin.get() || pushed))
        anchor = m_rightPin.get();
    if (!anchor) return 0;
    const double u = pinX(*anchor) + double(offset);
    if (u < m_leftBoarder) return float(m_leftBoarder - u);
    if (u > m_rightBoarder) return float(m_rightBoarder - u);
    return 0;
}

// ---- Touch routing ----

kit::ui::View* WaveformDraggerView::hitTest(Point point, const kit::ui::Event*) {
    if (isHidden() || alpha() < kHiddenAlpha || !isUserInteractionEnabled()) return nullptr;
    // The strip answers for itself and not for its subviews, so pins and ribbon get touches only
    // through the routing below. Just y is tested, with x left open.
    if (point.y > -kHitAbove && point.y < bounds().size.height + kHitBelow) return this;
    return nullptr;
}

void WaveformDraggerView::beganTouchOnPins(const kit::ui::TouchSet& touches, const kit::ui::Event* event) {
    if (touches.empty() || !m_leftPin || !m_rightPin) return;
    const double x = touches.front()->locationInView(this).x;
    const double toLeft = std::fabs(pinX(*m_leftPin) - x);
    const double toRight = std::fabs(pinX(*m_rightPin) - x);
    // At equal distance the right pin wins: a touch at 200 between pins at 50 and 350 goes to the
    // right one.
    m_touchedPin = toRight <= toLeft ? m_rightPin : m_leftPin;
    // The local pointer keeps the pin alive during the call, even if a callback clears
    // m_touchedPin.
    auto pin = m_touchedPin;
    pin->touchesBegan(touches, event);
}

void WaveformDraggerView::moveTouchOnPins(const kit::ui::TouchSet& touches, const kit::ui::Event* event) {
    if (auto pin = m_touchedPin) pin->touchesMoved(touches, event);
}

void WaveformDraggerView::endedTouchOnPins(const kit::ui::TouchSet& touches, const kit::ui::Event* event) {
    if (auto pin = m_touchedPin) pin->touchesEnded(touches, event);
    m_touchedPin.reset();
}

void WaveformDraggerView::touchesBegan(const kit::ui::TouchSet& touches, const kit::ui::Event* event) {
    m_indicatorDragging = false;
    // The play line has precedence, and the choice made here holds for the whole sequence. A touch
    // outside the ribbon or the range between the pins goes to a pin.
    if (positionRibbonIndicatorForTouch(touches)) {
        m_indicatorDragging = true;
        return;
    }
    beganTouchOnPins(touches, event);
}

void WaveformDraggerView::touchesMoved(const kit::ui::TouchSet& touches, const kit::ui::Event* event) {
    // A finger that leaves the ribbon moves nothing, but the sequence stays with the play line and
    // takes effect again once the finger is back.
    if (m_indicatorDragging)
        positionRibbonIndicatorForTouch(touches);
    else
        moveTouchOnPins(touches, event);
}

void WaveformDraggerView::touchesEnded(const kit::ui::TouchSet& touches, const kit::ui::Event* event) {
    // m_indicatorDragging keeps its value here; the next touchesBegan clears it.
    if (!m_indicatorDragging) endedTouchOnPins(touches, event);
}

// A cancelled sequence (the application left the foreground, an alert came in front) ends like a lifted
// finger: the touched pin hears its end, which stops the prescroll, and no pin stays touched.
void WaveformDraggerView::touchesCancelled(const kit::ui::TouchSet& touches, const kit::ui::Event* event) {
    touchesEnded(touches, event);
}

bool WaveformDraggerView::positionRibbonIndicatorForTouch(const kit::ui::TouchSet& touches) {
    if (touches.empty() || !m_ribbonView || !m_leftPin || !m_rightPin) return false;
    const auto& touch = touches.front();
    const Point inRibbon = touch->locationInView(m_ribbonView.get());
    const Point inStrip = touch->locationInView(this);
    const double ribbonHeight = m_ribbonView->bounds().size.height;
    // Touches above the ribbon, such as on a flag, are refused here so that they can reach a pin.
    if (inRibbon.y < 0 || inRibbon.y > ribbonHeight) return false;
    if (inStrip.x < pinX(*m_leftPin) || inStrip.x > pinX(*m_rightPin)) return false;
    const double width = m_ribbonView->bounds().size.width;
    float percent = width > 0 ? float(inRibbon.x / width) : 0.0f;
    // The range test uses strip coordinates and the fraction ribbon coordinates, so rounding at
    // the edges could give a value just outside 0..1.
    percent = std::clamp(percent, 0.0f, 1.0f);
    m_ribbonView->setStreamPercent(percent);
    if (auto delegate = m_delegate.lock()) delegate->indicatorPointedAtPercent(percent);
    return true;
}

float WaveformDraggerView::contentWidth() const {
    return m_graphView ? m_graphView->contentWidth() : 0;
}

// ---- Helpers ----

void WaveformDraggerView::showSelectedPin(const std::shared_ptr<PinView>& pin) {
    if (!pin) return;
    // The selected pin stays selected after the finger lifts, unlike m_touchedPin, because the jog
    // wheel acts on it later.
    m_selectedPin = pin;
    m_leftPin->setSelected(pin == m_leftPin);
    m_rightPin->setSelected(pin == m_rightPin);
}

// Pin callbacks bring a plain reference, while the selection needs shared ownership. An unknown
// pin gives null, which showSelectedPin ignores.
std::shared_ptr<PinView> WaveformDraggerView::sharedPin(const PinView& pin) const {
    if (&pin == m_leftPin.get()) return m_leftPin;
    if (&pin == m_rightPin.get()) return m_rightPin;
    return nullptr;
}

}  // namespace tunavo
