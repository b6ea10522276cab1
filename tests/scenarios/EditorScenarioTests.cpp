// The ringtone editor driven through the simulated device: the whole application launched as the device
// launches it, the editor pushed on its navigation stack over a generated tone with the tone's own peaks,
// then the user's hands: a pin dragged and held (near the border of a long tone, so the waveform scrolls
// under it), a tap into the ribbon, a turn of the jog wheel, play, pause, pitch and the switches, with a
// shot of each state. Phone and tablet, 10 s and 90 s. The shots go to the folder TUNAVO_EDITOR_SHOTS names
// (else into the device home, removed at the end).
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "app/Application/ApplicationSetup.h"
#include "app/Application/TNVAppDelegate.h"
#include "app/Application/tests/AppDelegateFixture.h"
#include "app/Editor/SoundProcessingController.h"
#include "app/SoundProcessingUtils/SoundsFileConverter.h"
#include "kit/foundation/loop/ManualClockScope.h"
#include "kit/foundation/loop/RunLoop.h"
#include "kit/media/tests/MediaFixtures.h"
#include "kit/runtime/Class.h"
#include "kit/ui/Application.h"
#include "kit/ui/NavigationController.h"
#include "kit/ui/Window.h"
#include "tests/support/ScopedRuntime.h"
#include "tests/support/TestFiles.h"
#include "tools/tunavo-device/DeviceSession.h"

using namespace tunavo;

namespace {

constexpr int ToneRate = 44100;
constexpr const char* ShotsVariable = "TUNAVO_EDITOR_SHOTS";
// The cross-promotion wall is left out: its network traffic plays no part in editing.
constexpr const char* WallClassName = "LMLumora";

struct Setting {
    const char* device;
    double seconds;
};

class EditorScenario : public ::testing::TestWithParam<Setting> {
public:
    kit::ManualClockScope clock{kit::testing::realNow()};
    kit::testing::TemporaryFolder tones{"tunavo-editor-tones"};
    std::unique_ptr<device::DeviceSession> session;
    std::shared_ptr<SoundProcessingController> editor;
    std::unique_ptr<tunavo::testing::ScopedAvailability> withoutWall;

    void SetUp() override {
        apptest::AppDelegateFixture::resetSharedState();
        // Windows an earlier test of this program left alive are not this device's: out of the way.
        for (kit::ui::Window* stale : kit::ui::Application::sharedApplication().windows())
            stale->setHidden(true);
        if (const kit::runtime::Class* wall = kit::runtime::classNamed(WallClassName))
            withoutWall = std::make_unique<tunavo::testing::ScopedAvailability>(*wall, false);
        device::DeviceOptions options;
        options.device = GetParam().device;
        options.catalogueFolder = TUNAVO_SAMPLE_CATALOGUE_DIR;
        if (const char* shots = std::getenv(ShotsVariable)) options.shotsFolder = shots;
        auto launched = device::DeviceSession::launch(options, [] {
            prepareApplication();
            return TNVAppDelegate::create();
        });
        ASSERT_TRUE(launched) << launched.error().toString();
        session = std::move(*launched);
    }
    void TearDown() override {
        editor.reset();
        session.reset();
        apptest::AppDelegateFixture::resetSharedState();
    }

    std::string run(const std::string& line) {
        auto result = session->execute(line);
        EXPECT_TRUE(result) << line << ": " << (result ? "" : result.error().description);
        return result ? *result : std::string();
    }
    std::string shot(const std::string& state) {
        return run(
            kit::format("shot editor-%s-%gs-%s", GetParam().device, GetParam().seconds, state.c_str()));
    }

    // The tone analysed as the source screen analyses it, and the editor pushed over it.
    void pushEditor() {
        const std::string path = tones.path() + "/tone.wav";
        mediatest::writeWav(path, uint32_t(GetParam().seconds * ToneRate), ToneRate, mediatest::tone, 1);
        auto converter = SoundsFileConverter::create();
        converter->createPeaksArray(path);
        ASSERT_TRUE(kit::RunLoop::main().runUntil(
            [&] { return converter->peaksArray() && !converter->peaksArray()->empty(); }, 30));
        auto track = MediaTrack::initWithAudioURL(kit::Url::fileUrl(path));
        ASSERT_GT(converter->peaksArray()->size(), 0u);
        ASSERT_EQ(track->totalDuration(), int64_t(GetParam().seconds));
        editor = SoundProcessingController::create();
        editor->setPeaksArray(converter->peaksArray());
        editor->setMediaTrack(track);
        editor->setTrackTitle(track->trackTitle());
        editor->setArtistTitle(track->artistTitle());
        editor->setTrackDuration(track->totalDuration());
        auto* window = kit::ui::Application::sharedApplication().keyWindow();
        ASSERT_TRUE(window);
        auto navigation =
            std::dynamic_pointer_cast<kit::ui::NavigationController>(window->rootViewController());
        ASSERT_TRUE(navigation);
        navigation->pushViewController(editor, false);
        run("wait 1");
    }
    std::string label(const std::shared_ptr<kit::ui::Label>& shown) const {
        return shown ? shown->text() : "";
    }
};

TEST_P(EditorScenario, TrimPreviewPitchAndSwitchesByHand) {
    pushEditor();
    ASSERT_TRUE(editor && editor->isViewLoaded());
    const bool longTone = GetParam().seconds > 41;
    EXPECT_NE(run("screen").find("rightPin"), std::string::npos);
    // The editor is on the stack: launches through shortcuts and notifications must not leave it.
    auto delegate =
        std::dynamic_pointer_cast<TNVAppDelegate>(kit::ui::Application::sharedApplication().delegate());
    ASSERT_TRUE(delegate);
    EXPECT_FALSE(delegate->canGoToSomeViewController());
    shot("loaded");

    // A pin dragged and held: the right one into the right border's zone of a long tone, whose waveform
    // then scrolls under it while the finger stays down; the left one inwards on a short tone.
    const std::string rightBefore = label(editor->rightCropBoarderLabel());
    const std::string leftBefore = label(editor->leftCropBoarderLabel());
    if (longTone) {
        run("drag rightPin 40 hold 1");
        EXPECT_NE(label(editor->rightCropBoarderLabel()), rightBefore);
        EXPECT_FALSE(editor->waveformView()->isPrescrolling()) << "lifting the finger ends the prescroll";
    } else {
        run("drag leftPin 40 hold 0.5");
        EXPECT_NE(label(editor->leftCropBoarderLabel()), leftBefore);
        EXPECT_EQ(label(editor->rightCropBoarderLabel()), GetParam().seconds == 10 ? "0:10:00" : rightBefore);
    }
    shot("dragged");

    // A tap into the ribbon shows the play position there.
    run("tap-at ribbonView 0.5 0.5");
    EXPECT_FALSE(editor->waveformView()->ribbonView()->isStreamIndicatorHidden());
    EXPECT_NEAR(editor->waveformView()->ribbonView()->indicatorPosition() /
                    editor->waveformView()->ribbonView()->frame().width(),
                0.5, 0.02);
    shot("pointed");

    // A quarter turn of the wheel moves the selected pin by 0.9 s of sound and hides the position.
    const std::string beforeTurn =
        label(editor->leftCropBoarderLabel()) + label(editor->rightCropBoarderLabel());
    run("turn tuneView 90");
    EXPECT_NE(label(editor->leftCropBoarderLabel()) + label(editor->rightCropBoarderLabel()), beforeTurn);
    EXPECT_TRUE(editor->waveformView()->ribbonView()->isStreamIndicatorHidden());
    shot("turned");

    run("tap playButton");
    run("wait 2");
    EXPECT_TRUE(editor->audioPlayer()->playing());
    EXPECT_TRUE(editor->playButton()->isHidden());
    EXPECT_EQ(label(editor->playbackTimerLabel()), "00:02");
    shot("playing");

    run("tap pauseButton");
    EXPECT_FALSE(editor->audioPlayer()->playing());
    EXPECT_FALSE(editor->playButton()->isHidden());
    shot("paused");

    for (int i = 0; i < 3; ++i) run("tap incPitchButton");
    EXPECT_EQ(label(editor->pitchValueLabel()), "3");
    shot("pitch");

    run("tap fadeInSwitch");
    run("tap reverseSwitch");
    EXPECT_FALSE(editor->fadeInSwitch()->isOn());
    EXPECT_TRUE(editor->reverseSwitch()->isOn());
    EXPECT_FALSE(editor->audioPlayer()->fadeIn());
    EXPECT_TRUE(editor->audioPlayer()->isReverse());
    shot("switches");

    run("tap playButton");
    run("wait 1");
    EXPECT_GT(editor->waveformView()->ribbonView()->indicatorPosition(), 0) << "reversed from the trim's end";
    shot("reversed");
    run("tap pauseButton");
}

INSTANTIATE_TEST_SUITE_P(Devices, EditorScenario,
                         ::testing::Values(Setting{"phone", 10}, Setting{"phone", 90}, Setting{"tablet", 10},
                                           Setting{"tablet", 90}),
                         [](const ::testing::TestParamInfo<Setting>& setting) {
                             return std::string(setting.param.device) + "_" +
                                    std::to_string(int(setting.param.seconds)) + "s";
                         });

}  // namespace
