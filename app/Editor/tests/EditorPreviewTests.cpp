// The editor's preview: play, pause and stop, the moving line, pointing into the ribbon, reverse, the
// pitch buttons, the wheel and pins stopping the preview, the analytics events, back, and the preview
// timer, which holds the screen weakly and does nothing once the screen is gone.
#include <gtest/gtest.h>

#include "app/Editor/tests/EditorFixture.h"

namespace editortest {
namespace {

// Each test starts with a stopped editor over a 30-second tone with the whole track as its trim,
// so a time in seconds divided by 30 is the expected place of the line on the ribbon. Tests act
// through the screen's own methods, let the manual clock run with advance, then compare the audio
// chain, the ribbon, the labels and the analytics journal, which should agree after each action.
class EditorPreviewTest : public EditorTest {
protected:
    void SetUp() override {
        EditorTest::SetUp();
        screen = show(tone(30), peaks(ShortPeaks));
        // Showing the editor may write to the journal, so it is emptied here, and the tests can
        // count only the events their own actions cause.
        kit::services::Journal::shared().reset();
    }
    void TearDown() override {
        // The fixture's own reference goes first, so that the base class, which clears the
        // navigation stack and the window before stopping the engine, is not left with a screen
        // still held here.
        screen.reset();
        EditorTest::TearDown();
    }
    // Needs a live screen; a test that has released it must keep the audio player in a local and
    // ask that.
    bool playing() const { return screen->audioPlayer()->playing(); }
    std::shared_ptr<tunavo::RibbonView> ribbon() const { return screen->waveformView()->ribbonView(); }
    // The display of a stopped screen: play shown, pause hidden, no line, no timer, stopped labels.
    void expectStoppedDisplay() const {
        EXPECT_FALSE(screen->playButton()->isHidden());
        EXPECT_TRUE(screen->pauseButton()->isHidden());
        EXPECT_TRUE(ribbon()->isStreamIndicatorHidden());
        EXPECT_FALSE(screen->playerTimer());
        // The second number is the length of the whole track, not of the trim, so it stays 00:30
        // even after a pin has moved.
        EXPECT_EQ(text(screen->trackLabel()), "00:00 / 00:30");
    }
    std::shared_ptr<SoundProcessingController> screen;
};

TEST_F(EditorPreviewTest, PlayMovesTheLineAndTheLabelsUntilPause) {
    screen->playSound();
    EXPECT_TRUE(playing());
    EXPECT_TRUE(screen->playButton()->isHidden());
    EXPECT_FALSE(screen->pauseButton()->isHidden());
    EXPECT_FALSE(ribbon()->isStreamIndicatorHidden());
    advance(3.0);
    // Three of 30 seconds is a tenth of the ribbon's width.
    EXPECT_NEAR(ribbon()->indicatorPosition() / ribbon()->frame().width(), 0.1, 0.01);
    EXPECT_EQ(text(screen->playbackTimerLabel()), "00:03");
    EXPECT_EQ(text(screen->trackLabel()), "00:03 / 00:30");

    screen->pauseSound();
    EXPECT_FALSE(playing());
    expectStoppedDisplay();
    EXPECT_EQ(text(screen->playbackTimerLabel()), "00:30") << "the trim length again";

    // The next play starts from the trim start, not from where it paused.
    screen->playSound();
    EXPECT_NEAR(screen->audioPlayer()->currentPercent(), 0, 0.001);
    advance(0.5);
    // Half a second is cut to 00:00. Had play resumed at the pause, the label would read 00:03.
    EXPECT_EQ(text(screen->playbackTimerLabel()), "00:00");
    screen->pauseSound();
    EXPECT_EQ(analytics(),
              (std::vector<std::string>{
                  "_Ringtone Processing View Action_ _Button tap_=_Ringtone processing play_",
                  "_Ringtone Processing View Action_ _Button tap_=_Ringtone processing pause_",
                  "_Ringtone Processing View Action_ _Button tap_=_Ringtone processing play_",
                  "_Ringtone Processing View Action_ _Button tap_=_Ringtone processing pause_"}));
}

TEST_F(EditorPreviewTest, PlayToTheEndOfTheTrimReturnsToStopped) {
    screen->playSound();
    // One second more than the 30-second trim, leaving time for the end to be noticed and the
    // display to be reset.
    advance(31);
    EXPECT_FALSE(playing());
    expectStoppedDisplay();
}

TEST_F(EditorPreviewTest, PointingWhileStoppedPositionsAndWhilePlayingJumps) {
    screen->indicatorPointedAtPercent(0.5f);
    EXPECT_FALSE(playing());
    EXPECT_FALSE(ribbon()->isStreamIndicatorHidden());
    // Half of 30 seconds: the line appears and the label reads 00:15 although nothing plays.
    EXPECT_NEAR(ribbon()->indicatorPosition() / ribbon()->frame().width(), 0.5, 0.001);
    EXPECT_EQ(text(screen->playbackTimerLabel()), "00:15");
    screen->playSound();
    EXPECT_NEAR(screen->audioPlayer()->currentPercent(), 0.5, 0.001) << "play starts where pointed";

    advance(1.0);
    screen->indicatorPointedAtPercent(0.25f);
    EXPECT_TRUE(playing()) << "pointing while playing keeps playing";
    EXPECT_NEAR(screen->audioPlayer()->currentPercent(), 0.25, 0.01);
    advance(0.5);
    EXPECT_TRUE(playing());
    // The jump must leave the timer in place, or the sound would go on while the line and labels
    // stood still.
    EXPECT_TRUE(screen->playerTimer());
}

TEST_F(EditorPreviewTest, ReversePlaysFromTheTrimEndWithTheLineRunningLeftwards) {
    screen->reverseSwitch()->invertSwitchView();  // a tap: on, through the action
    ASSERT_TRUE(screen->reverseSwitch()->isOn());
    EXPECT_TRUE(screen->audioPlayer()->isReverse());
    screen->playSound();
    EXPECT_NEAR(ribbon()->indicatorPosition(), ribbon()->frame().width(), 0.001);
    advance(3.0);
    // Reverse starts at the right edge, so after three seconds the line is at (30 - 3) / 30 = 0.9.
    EXPECT_NEAR(ribbon()->indicatorPosition() / ribbon()->frame().width(), 0.9, 0.01);
    // 30 - 3 is 27, but a value even slightly below 27 is cut to 26 whole seconds.
    EXPECT_EQ(text(screen->playbackTimerLabel()), "00:26") << "the elapsed label counts down from 30";
    screen->pauseSound();
    // The two events are those of play and pause.
    EXPECT_TRUE(analytics().size() == 2) << "reverse itself sends nothing";
}

TEST_F(EditorPreviewTest, MovingAPinOrTurningTheWheelStopsThePreview) {
    struct Case {
        const char* what;
        std::function<void()> act;
    };
    const Case cases[] = {
        {"wheel clockwise", [this] { screen->tunedToDirection(0, 10); }},
        {"wheel counter-clockwise", [this] { screen->tunedToDirection(1, 10); }},
        {"pin",
         [this] {
             auto strip = screen->waveformView();
             // A drag as the ribbon's touches would make it: 20 points leftwards from the right
             // end, then the finger lifted.
             strip->wantDragForOffset(*strip->rightPin(), -20);
             strip->pinTouchEnd(*strip->rightPin());
         }},
    };
    // The cases share one screen, so each must leave the preview stopped for the next to start it
    // again.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        screen->playSound();
        advance(0.5);
        // Without this check a preview that never started would pass as one that was stopped.
        ASSERT_TRUE(playing());
        c.act();
        EXPECT_FALSE(playing());
        expectStoppedDisplay();
    }
}

TEST_F(EditorPreviewTest, WheelMovesTheSelectedPinAHundredthOfASecondPerDegree) {
    auto strip = screen->waveformView();
    strip->wantDragForOffset(*strip->leftPin(), 100);  // off the border, so the waveform need not scroll
    strip->pinTouchEnd(*strip->leftPin());
    const double before = strip->leftPin()->center().x;
    struct Step {
        int direction;
        double degrees;
        double moved;  // in hundredths of a second
    };
    for (const Step& step :
         {Step{0, 50, 50}, Step{1, 20, -20}, Step{0, 0.29, 0}, Step{0, 0.3, 0.3}, Step{0, std::nan(""), 0}}) {
        // Taken anew for every step, so each move is measured alone.
        const double at = strip->leftPin()->center().x;
        screen->tunedToDirection(step.direction, step.degrees);
        EXPECT_NEAR(strip->leftPin()->center().x - at, step.moved * screen->pixelsPerOneHundredthPartOfSec(),
                    1e-3)
            << step.degrees;
    }
    // 50 - 20 + 0.3 = 30.3 hundredths: the ignored 0.29 is dropped, not saved up for the next
    // turn.
    EXPECT_NEAR(strip->leftPin()->center().x - before, 30.3 * screen->pixelsPerOneHundredthPartOfSec(), 1e-3);
}

TEST_F(EditorPreviewTest, PitchStaysWithinSixSemitonesEitherWay) {
    // One press more than the range, so the seventh must change nothing.
    for (int i = 0; i < 7; ++i) screen->incPitchShifting();
    EXPECT_EQ(text(screen->pitchValueLabel()), "6");
    EXPECT_EQ(screen->audioPlayer()->pitchMutation(), 6.0f);
    // From 6, twelve presses reach -6 and the thirteenth is refused.
    for (int i = 0; i < 13; ++i) screen->decPitchShifting();
    EXPECT_EQ(text(screen->pitchValueLabel()), "-6");
    EXPECT_EQ(screen->currentShift(), -6);
    EXPECT_EQ(screen->audioPlayer()->pitchMutation(), -6.0f);
    // A value out of range is ignored, not clamped: the shift stays at -6 and does not become 6.
    screen->setPitchShift(9);
    EXPECT_EQ(screen->currentShift(), -6);
    EXPECT_TRUE(analytics().empty()) << "pitch sends nothing";
}

TEST_F(EditorPreviewTest, FadeSwitchesSetTheChainAndReportTheirTaps) {
    // Both fades are on when the editor opens, so the first tap on either switch turns it off.
    EXPECT_TRUE(screen->audioPlayer()->fadeIn());
    EXPECT_TRUE(screen->audioPlayer()->fadeOut());
    EXPECT_EQ(screen->audioPlayer()->fadeDistanceRange(), 0.05f);
    screen->fadeInSwitch()->invertSwitchView();
    screen->fadeOutSwitch()->invertSwitchView();
    EXPECT_FALSE(screen->audioPlayer()->fadeIn());
    EXPECT_FALSE(screen->audioPlayer()->fadeOut());
    screen->fadeInSwitch()->invertSwitchView();
    EXPECT_TRUE(screen->audioPlayer()->fadeIn());
    // The event names the switch but not its new state: turning fade in off and on again sends the
    // same text.
    EXPECT_EQ(analytics(),
              (std::vector<std::string>{
                  "_Ringtone Processing View Action_ _Switch tap_=_Ringtone processing toggle fade in_",
                  "_Ringtone Processing View Action_ _Switch tap_=_Ringtone processing toggle fade out_",
                  "_Ringtone Processing View Action_ _Switch tap_=_Ringtone processing toggle fade in_"}));
}

TEST_F(EditorPreviewTest, BackStopsAndPops) {
    auto first = SoundProcessingController::create();
    // The fixture shows the editor as the root, which has nothing to pop to, so another screen is
    // put beneath it.
    navigation->setViewControllers({first, screen}, false);
    screen->playSound();
    advance(0.5);
    screen->popController();
    EXPECT_FALSE(playing());
    // Time for the pop to finish before the top of the stack is read.
    advance(1.0);
    EXPECT_EQ(navigation->topViewController(), first.get());
    EXPECT_TRUE(analytics().size() == 1) << "back sends nothing";
}

// The timer and the switches' actions hold the screen weakly: a screen released while previewing goes at
// once, and the timer's late ticks find nothing to do.
TEST_F(EditorPreviewTest, ReleasedWhilePlayingTheScreenGoesAndLateTicksDoNothing) {
    screen->playSound();
    advance(0.5);
    // The chain and the switch are held strongly so that they outlive the screen and can be
    // checked after it; the screen itself is followed only by a weak reference.
    auto chain = screen->audioPlayer();
    auto fadeIn = screen->fadeInSwitch();
    kit::Weak<SoundProcessingController> weak = screen;
    // The stack, the window and the fixture each lead to the screen, and all three must let go
    // before it can be destroyed.
    navigation->setViewControllers({}, false);
    window->setRootViewController(nullptr);
    screen.reset();
    advance(0.1);
    EXPECT_TRUE(weak.expired());
    EXPECT_FALSE(chain->playing()) << "release stops the chain";
    // Long enough for ticks of a timer that outlived the screen to come and do harm if they could.
    advance(1.0);
    fadeIn->invertSwitchView();  // an action after the screen is gone does nothing
    // The one event is from play; neither the release nor the late switch tap adds another.
    EXPECT_TRUE(analytics().size() == 1);
}

}  // namespace
}  // namespace editortest
