// The editor's trimming strip: the scrolling waveform, two trim pins, the ribbon between them with the play
// position, and the prescroll that scrolls the waveform while a pin is held near either edge. It keeps the
// geometric limits of trimming (borders, narrowest and widest range, the waveform's ends; a waveform
// narrower than the strip ends the pins' way at its last peak and never scrolls), tells its delegate when
// the trimmed range changes and reports the trim as fractions of the waveform's width. It knows nothing of
// seconds. Every touch on or near it lands on the strip, which routes it to the ribbon or
// the nearer pin; a cancelled touch sequence ends like a lifted finger. Main thread.
#pragma once

#include <memory>
#include <vector>

#include "app/Views/SoundProcessingViews/PinView.h"
#include "app/Views/SoundProcessingViews/RibbonView.h"
#include "app/Views/SoundProcessingViews/WaveformGraphView.h"
#include "kit/base/Weak.h"
#include "kit/foundation/loop/RunLoop.h"
#include "kit/ui/View.h"

namespace tunavo {

class WaveformDraggerViewDelegate {
public:
    virtual ~WaveformDraggerViewDelegate() = default;
    // The trimmed range changed: a pin moved or the waveform scrolled under the pins.
    virtual void soundOffsetsChanged() = 0;
    // The user pointed into the ribbon at this fraction (0..1) of the trimmed range.
    virtual void indicatorPointedAtPercent(float percent) = 0;
};

class WaveformDraggerView : public kit::ui::View, public PinViewDelegate {
    KIT_OBJECT(WaveformDraggerView, kit::ui::View)
public:
    static constexpr const char* LeftPinName = "leftPin";
    static constexpr const char* RightPinName = "rightPin";
    static constexpr const char* RibbonName = "ribbonView";
    // The prescroll zones reach this far inside each border.
    static constexpr float kPrescrollZone = 40;
    static constexpr double kPrescrollInterval = 1.0 / 60;

    // Clears both pins' delegates and stops the prescroll timer.
    ~WaveformDraggerView() override;

    void initAndPositionPins();
    // Width: the screen's shorter side; height: waveform height + the pin's extra (53 tablet, 30 phone).
    kit::ui::Size intrinsicContentSize() const override;
    void setupRibbonView();
    // Builds the waveform, pins and ribbon; once, after ribbonMaxStretch and ribbonMinStretch are set.
    void setupWaveformWithPeaks(const std::vector<float>& peaks);
    void setupRibbonBoarders(const PinView& movedPin);
    void setupPinCenters();

    // Prescroll.
    void invalidateWaveViewScrollTimer();
    void scrollWaveView(const PinView& pin);
    void fireWaveViewScrollTimer(const std::shared_ptr<PinView>& pin);
    void pinOnBoarderCheck();
    bool isPrescrolling() const;

    // PinViewDelegate.
    void pinTouchBegan(PinView& pin) override;
    void pinTouchEnd(PinView& pin) override;
    void wantDragForOffset(PinView& pin, float offset) override;

    // Moves one pin by offset, clamped to the borders and the narrowest range.
    void alignPinOnBoarder(PinView& pin, float offset);
    // Scrolls the waveform, stopping its ends on the borders; a waveform that fits never scrolls.
    void dragWaveformForDistance(int distance);
    // The trim as fractions of the waveform's width: within 0..1, since the pins stay on the waveform (0 when
    // it has no width).
    void leftPinOffset(float& left, float& right) const;
    // Jog-wheel moves of the selected pin: dragToLeft moves it right by x points, dragToRight left.
    void dragToLeft(double x);
    void dragToRight(double x);
    void nonTimerDragForOffset(PinView& pin, float offset);
    float offboarOffsetForPin(const PinView& pin, float offset) const;

    // Touch routing.
    kit::ui::View* hitTest(kit::ui::Point point, const kit::ui::Event* event) override;
    void beganTouchOnPins(const kit::ui::TouchSet& touches, const kit::ui::Event* event);
    void moveTouchOnPins(const kit::ui::TouchSet& touches, const kit::ui::Event* event);
    void endedTouchOnPins(const kit::ui::TouchSet& touches, const kit::ui::Event* event);
    void touchesBegan(const kit::ui::TouchSet& touches, const kit::ui::Event* event) override;
    void touchesMoved(const kit::ui::TouchSet& touches, const kit::ui::Event* event) override;
    void touchesEnded(const kit::ui::TouchSet& touches, const kit::ui::Event* event) override;
    void touchesCancelled(const kit::ui::TouchSet& touches, const kit::ui::Event* event) override;
    bool positionRibbonIndicatorForTouch(const kit::ui::TouchSet& touches);

    float contentWidth() const;

    std::shared_ptr<PinView> leftPin() const { return m_leftPin; }
    std::shared_ptr<PinView> rightPin() const { return m_rightPin; }
    std::shared_ptr<PinView> selectedPin() const { return m_selectedPin; }
    std::shared_ptr<PinView> touchedPin() const { return m_touchedPin; }
    std::shared_ptr<RibbonView> ribbonView() const { return m_ribbonView; }
    std::shared_ptr<WaveformGraphView> graphView() const { return m_graphView; }
    std::shared_ptr<WaveformDraggerViewDelegate> delegate() const { return m_delegate.lock(); }
    void setDelegate(kit::Weak<WaveformDraggerViewDelegate> delegate) { m_delegate = std::move(delegate); }
    float ribbonMaxStretch() const { return m_ribbonMaxStretch; }
    void setRibbonMaxStretch(float stretch) { m_ribbonMaxStretch = stretch; }
    float ribbonMinStretch() const { return m_ribbonMinStretch; }
    void setRibbonMinStretch(float stretch) { m_ribbonMinStretch = stretch; }
    float ribbonHeight() const { return m_ribbonHeight; }
    float boarderOffset() const { return m_boarderOffset; }
    float leftBoarder() const { return m_leftBoarder; }
    float rightBoarder() const { return m_rightBoarder; }
    float draggingSpeed() const { return m_draggingSpeed; }
    bool prescrollModeActive() const { return m_prescrollModeActive; }
    void setPrescrollModeActive(bool active) { m_prescrollModeActive = active; }
    bool indicatorDragging() const { return m_indicatorDragging; }

protected:
    // initWithCoder: (made from the editor's interface file).
    explicit WaveformDraggerView(kit::ui::Rect frame = {});

private:
    void showSelectedPin(const std::shared_ptr<PinView>& pin);
    std::shared_ptr<PinView> sharedPin(const PinView& pin) const;

    std::shared_ptr<PinView> m_leftPin;
    std::shared_ptr<PinView> m_rightPin;
    std::shared_ptr<PinView> m_selectedPin;
    std::shared_ptr<PinView> m_touchedPin;
    std::shared_ptr<RibbonView> m_ribbonView;
    std::shared_ptr<WaveformGraphView> m_graphView;
    kit::Weak<WaveformDraggerViewDelegate> m_delegate;
    float m_ribbonMaxStretch = 0;
    float m_ribbonMinStretch = 0;
    float m_ribbonHeight = 0;
    float m_boarderOffset = 0;
    float m_leftBoarder = 0;
    float m_rightBoarder = 0;
    float m_draggingSpeed = 5.0f;
    bool m_prescrollModeActive = true;
    bool m_indicatorDragging = false;
    std::shared_ptr<kit::Timer> m_waveViewScrollTimer;
};

}  // namespace tunavo
