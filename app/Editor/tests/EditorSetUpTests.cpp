// The editor's set-up on phone and tablet: the interface file's outlets, the pins' sizes and span, the
// trim that reaches the chain, the cut seconds and the labels, the session's log lines and the strip's
// fade-in; and the faults of a short sound's right pin past the waveform's end and of an empty one.
#include <gtest/gtest.h>

#include "app/Editor/tests/EditorFixture.h"
#include "kit/base/Log.h"
#include "kit/runtime/Class.h"
#include "kit/ui/TouchSequence.h"

namespace editortest {
namespace {

TEST_F(EditorTest, ScreenIsFoundByItsClassName) {
    const kit::runtime::Class* cls = kit::runtime::classNamed("SoundProcessingController");
    ASSERT_TRUE(cls);
    EXPECT_TRUE(std::dynamic_pointer_cast<SoundProcessingController>(cls->makeInstance()));
}

TEST_F(EditorTest, InterfaceFilesConnectEveryOutletOnPhoneAndTablet) {
    struct Case {
        kit::InterfaceIdiom idiom;
        kit::ScreenSize screen;
        double pinWidth, pinHeight, lineWidth;
    };
    for (const Case& c : {Case{kit::InterfaceIdiom::Phone, {375, 667}, 46, 180, 3},
                          Case{kit::InterfaceIdiom::Pad, {768, 1024}, 86, 187, 4}}) {
        kit::Device::current().setIdiom(c.idiom);
        kit::Device::current().setScreenSize(c.screen);
        auto screen = show(tone(30), peaks(ShortPeaks));
        SCOPED_TRACE(c.screen.width);
        ASSERT_TRUE(screen->waveformView());
        for (const auto& outlet : {screen->fadeInSwitch(), screen->fadeOutSwitch(), screen->reverseSwitch()})
            ASSERT_TRUE(outlet);
        for (const auto& label :
             {screen->artistLabel(), screen->trackLabel(), screen->pitchValueLabel(),
              screen->leftCropBoarderLabel(), screen->rightCropBoarderLabel(), screen->playbackTimerLabel()})
            ASSERT_TRUE(label);
        ASSERT_TRUE(screen->tunerView() && screen->tunerView()->tuneView());
        ASSERT_TRUE(screen->playButton() && screen->pauseButton() && screen->saveButton() &&
                    screen->headerView());
        auto strip = screen->waveformView();
        EXPECT_EQ(strip->frame().width(), c.screen.width);
        auto pin = strip->leftPin();
        ASSERT_TRUE(pin);
        EXPECT_EQ(pin->frame().width(), c.pinWidth);
        EXPECT_EQ(pin->frame().height(), c.pinHeight);
        EXPECT_EQ(strip->frame().height(), c.pinHeight) << "the strip is as tall as its pins";
        EXPECT_EQ(strip->alpha(), 1) << "faded in";
        EXPECT_FALSE(screen->playButton()->isHidden());
        EXPECT_TRUE(screen->pauseButton()->isHidden());
        EXPECT_TRUE(strip->ribbonView()->isStreamIndicatorHidden());
        EXPECT_EQ(text(screen->pitchValueLabel()), "0");
        EXPECT_EQ(text(screen->trackLabel()), "00:00 / 00:30");
        EXPECT_EQ(text(screen->artistLabel()), "tone.wav");
        EXPECT_TRUE(screen->fadeInSwitch()->isOn());
        EXPECT_TRUE(screen->fadeOutSwitch()->isOn());
        EXPECT_FALSE(screen->reverseSwitch()->isOn());
        navigation->setViewControllers({}, false);
    }
}

}  // namespace
}  // namespace editortest

namespace editortest {
namespace {

// The pins' span in seconds of sound, from the strip's own fractions.
double spanSeconds(const SoundProcessingController& screen) {
    float left = 0, right = 0;
    screen.waveformView()->leftPinOffset(left, right);
    return double(right - left) * double(screen.mediaTrack()->totalDuration());
}

TEST_F(EditorTest, ShortSoundSpansTheWholeWaveformAndLongOneFortySeconds) {
    struct Case {
        double seconds;
        size_t peaks;
        double span;
        const char* left;
        const char* right;
        const char* length;
    };
    // 90 s: 243 peaks are 486 points, 5.4 points a second, so 40 s are 216 points centred on the strip.
    // 41 s: the waveform's 326 points are 7.95 a second, so 40 s are 318 points centred between the borders
    // (24 and 350, the waveform's end); 40 s is the longest sound whose pins start at its two ends.
    for (const Case& c : {Case{30, ShortPeaks, 30, "0:00:00", "0:30:00", "00:30"},
                          Case{40, ShortPeaks, 40, "0:00:00", "0:40:00", "00:40"},
                          Case{41, ShortPeaks, 40, "0:00:50", "0:40:50", "00:40"},
                          Case{90, LongPeaks, 40, "0:10:27", "0:50:27", "00:40"}}) {
        SCOPED_TRACE(c.seconds);
        auto screen = show(tone(c.seconds), peaks(c.peaks));
        // The short sound's pins stand 327 points apart over its 326: the strip's span is a point more.
        EXPECT_NEAR(spanSeconds(*screen), c.span, 0.1);
        EXPECT_EQ(text(screen->leftCropBoarderLabel()), c.left);
        EXPECT_EQ(text(screen->rightCropBoarderLabel()), c.right);
        EXPECT_EQ(text(screen->playbackTimerLabel()), c.length);
        float left = 0, right = 0;
        screen->trimFractions(left, right);
        EXPECT_EQ(screen->audioPlayer()->leftBoarderPercent(), left);
        EXPECT_EQ(screen->audioPlayer()->rightBoarderPercent(), right);
        EXPECT_EQ(screen->mediaTrack()->cutFromSec(), int32_t(left * float(c.seconds)));
        EXPECT_EQ(screen->mediaTrack()->cutToSec(), int32_t(right * float(c.seconds)));

        // Spreading the pins wider pulls the other pin along; pushing them together stops at 0.2 s.
        auto strip = screen->waveformView();
        strip->wantDragForOffset(*strip->leftPin(), -30);
        EXPECT_NEAR(spanSeconds(*screen), c.span, 0.1) << "never wider";
        strip->wantDragForOffset(*strip->leftPin(), 1000);
        EXPECT_NEAR(spanSeconds(*screen), 0.2, 0.001) << "never closer";
        strip->pinTouchEnd(*strip->leftPin());
        navigation->setViewControllers({}, false);
    }
}

// A 10 s tone on the 375-point phone: 163 peaks make 326 points, a point less than the span between the
// strip's borders, so the right pin starts on the waveform's last peak rather than past it. What the labels
// show is what the chain plays and the cut keeps.
TEST_F(EditorTest, TenSecondToneTrimsToWhatThePinsShow) {
    auto screen = show(tone(10), peaks(ShortPeaks));
    auto strip = screen->waveformView();
    float rawLeft = 0, rawRight = 0;
    strip->leftPinOffset(rawLeft, rawRight);
    EXPECT_EQ(rawRight, 1.0f) << "the right pin on the waveform's end";
    EXPECT_EQ(screen->audioPlayer()->rightBoarderPercent(), 1.0f);
    EXPECT_EQ(screen->mediaTrack()->cutToSec(), 10);
    EXPECT_EQ(text(screen->rightCropBoarderLabel()), "0:10:00");

    strip->wantDragForOffset(*strip->leftPin(), 66);  // 2.02 s of the 32.6 points a second
    strip->pinTouchEnd(*strip->leftPin());
    float left = 0, right = 0;
    screen->trimFractions(left, right);
    EXPECT_NEAR(left, 0.2025f, 0.0001f);
    EXPECT_EQ(right, 1.0f);
    EXPECT_EQ(screen->audioPlayer()->leftBoarderPercent(), left) << "the chain took the new range";
    EXPECT_EQ(screen->audioPlayer()->rightBoarderPercent(), 1.0f);
    EXPECT_EQ(screen->mediaTrack()->cutFromSec(), 2);
    EXPECT_EQ(screen->mediaTrack()->cutToSec(), 10) << "never past the file's end";
    EXPECT_EQ(text(screen->leftCropBoarderLabel()), "0:02:02");
    EXPECT_EQ(text(screen->playbackTimerLabel()), "00:07");
}

// Empty peaks and a source under a second (0 whole seconds): every quotient is 0, nothing is NaN (UBSan
// stops the run at a NaN turned into an integer).
TEST_F(EditorTest, EmptyPeaksAndZeroDurationGiveZeroesNotNaN) {
    auto screen = show(tone(0.5), peaks(0));
    EXPECT_EQ(screen->mediaTrack()->totalDuration(), 0);
    EXPECT_EQ(screen->pixelsPerOneHundredthPartOfSec(), 0);
    float left = -1, right = -1;
    screen->trimFractions(left, right);
    EXPECT_EQ(left, 0);
    EXPECT_EQ(right, 0);
    EXPECT_EQ(text(screen->leftCropBoarderLabel()), "0:00:00");
    EXPECT_EQ(text(screen->rightCropBoarderLabel()), "0:00:00");
    EXPECT_EQ(text(screen->playbackTimerLabel()), "00:00");
    EXPECT_EQ(screen->mediaTrack()->cutFromSec(), 0);
    EXPECT_EQ(screen->mediaTrack()->cutToSec(), 0);
    screen->tunedToDirection(0, 45);
    screen->tunedToDirection(1, 45);
    screen->indicatorPointedAtPercent(std::nanf(""));
    screen->playSound();
    advance(0.5);
    screen->updatePlayTimeLabel(std::nanf(""));
    EXPECT_EQ(text(screen->playbackTimerLabel()), "00:00");
    screen->pauseSound();
}

// A finger holding the right pin in the right border's zone of a 90 s tone scrolls the waveform under it;
// when the touch is cancelled (an alert comes in front, the application leaves the foreground) the
// scrolling stops there, as when the finger is lifted, and the trim stays where it was.
TEST_F(EditorTest, CancelledHoldStopsTheScrollingAndTheTrim) {
    auto screen = show(tone(90), peaks(LongPeaks));
    auto strip = screen->waveformView();
    auto pin = strip->rightPin();
    const kit::ui::Point flag = pin->convertPointToView({pin->bounds().midX(), 5}, nullptr);
    auto finger = kit::ui::TouchSequence::begin(*window, flag);
    ASSERT_TRUE(finger);
    for (int step = 1; step <= 8; ++step) {
        finger->moveTo({flag.x + 5 * step, flag.y});
        advance(1.0 / 60);
    }
    ASSERT_TRUE(strip->isPrescrolling());
    advance(0.2);
    const std::string scrolledTo = text(screen->rightCropBoarderLabel());
    EXPECT_NE(scrolledTo, "0:50:27") << "the waveform scrolled under the held pin";
    finger->cancel();
    EXPECT_FALSE(strip->isPrescrolling());
    EXPECT_FALSE(strip->touchedPin());
    const float offset = strip->graphView()->contentOffset();
    advance(2.0);
    EXPECT_EQ(strip->graphView()->contentOffset(), offset);
    EXPECT_EQ(text(screen->rightCropBoarderLabel()), scrolledTo);
    float left = 0, right = 0;
    screen->trimFractions(left, right);
    EXPECT_EQ(screen->audioPlayer()->rightBoarderPercent(), right);
}

TEST_F(EditorTest, LoadingLogsTheSessionAndTheStripScale) {
    kit::LogCapture capture;
    auto screen = show(tone(30), peaks(ShortPeaks));
    const std::vector<std::string> expected{"pixelsPerOneHundredthPartOfSec = 0.108667",
                                            "fixed point",
                                            "device is running",
                                            "running iphone or ipod touch...",
                                            "device type is: iPhone",
                                            "OS version is: 9.3",
                                            "setting buffer duration to: 0.023220",
                                            "Actual sample rate is: 44100.000000",
                                            "Actual current hardware io buffer duration: 0.023220 ",
                                            "number of channels: 1"};
    std::vector<std::string> lines;
    for (const auto& line : capture.lines())
        if (std::find(expected.begin(), expected.end(), line) != expected.end()) lines.push_back(line);
    EXPECT_EQ(lines, expected);
    EXPECT_FALSE(capture.contains("Error")) << "every session step succeeds";
    auto session = kit::AudioSession::sharedInstance();
    EXPECT_EQ(session->category(), kit::AVAudioSessionCategoryPlayback);
    EXPECT_TRUE(session->isActive());
    EXPECT_EQ(session->preferredSampleRate(), 44100);
}

TEST_F(EditorTest, StripFadesInAfterThreeTenthsWithoutHoldingTheScreen) {
    kit::ui::Animator::clearRecorded();
    auto screen = show(tone(30), peaks(ShortPeaks));
    const kit::ui::Animator::Record* fade = nullptr;
    for (const auto& record : kit::ui::Animator::recorded())
        if (record.view == screen->waveformView().get() && record.property == "alpha") fade = &record;
    ASSERT_TRUE(fade);
    EXPECT_EQ(std::get<double>(fade->from), 0);
    EXPECT_EQ(std::get<double>(fade->to), 1);
    EXPECT_EQ(fade->delay, 0.3);
    EXPECT_EQ(fade->duration, 0.3);
    kit::Weak<SoundProcessingController> weak = screen;
    navigation->setViewControllers({}, false);
    screen.reset();
    EXPECT_TRUE(weak.expired());
}

}  // namespace
}  // namespace editortest
