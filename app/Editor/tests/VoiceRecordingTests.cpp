// The source screen's recording: the file it writes, the stop button's four seconds, the 40-second limit,
// the microphone permission and the audio session's categories, the recorder made on every appearance,
// and the ways a recording ends without an editor.
#include <fstream>

#include "app/Catalogue/tests/CatalogueTestSupport.h"
#include "app/Editor/tests/SourceScreenFixture.h"
#include "kit/media/library/URLAsset.h"
#include "tests/support/ScopedRuntime.h"
#include "tests/support/SmallDisk.h"

namespace sourcetest {
namespace {

using kit::ui::Application;

class VoiceRecording : public SourceScreenTest {
protected:
    // A press of the record button, with the permission answer delivered.
    void pressRecord() {
        screen->chooseVoiceRecord();
        advance(0.01);
    }
    bool recording() const { return screen->recorder() && screen->recorder()->isRecording(); }
    std::string label() const { return screen->recordTimeLabel()->text(); }
    bool recordingFace() const {
        return screen->recordButton()->isHidden() && !screen->stopButton()->isHidden() &&
               !screen->recordTimeLabel()->isHidden();
    }
    static size_t framesOf(const std::string& path) { return sources::decodeAll(path).size(); }
};

TEST_F(VoiceRecording, WritesMonoSixteenBitPcmInCafAndOpensTheEditor) {
    show();
    pressRecord();
    ASSERT_TRUE(recording());
    EXPECT_TRUE(recordingFace());
    EXPECT_FALSE(screen->libraryButton()->isUserInteractionEnabled());
    advance(5.0);
    screen->stopRecord();
    advance(0.01);
    EXPECT_FALSE(recording());
    EXPECT_EQ(overlaySubtitle(), "Processing Sound");

    std::ifstream in(SourceScreenTest::recording(), std::ios::binary);
    std::string magic(4, '\0');
    in.read(magic.data(), 4);
    EXPECT_EQ(magic, "caff");
    auto asset = kit::URLAsset::create(kit::Url::fileUrl(SourceScreenTest::recording()));
    auto tracks = asset->tracksWithMediaType(kit::AVMediaTypeAudio);
    ASSERT_EQ(tracks.size(), 1u);
    const auto& format = *tracks[0].formatDescriptions.at(0).streamDescription;
    EXPECT_EQ(format.mFormatID, kit::kAudioFormatLinearPCM);
    EXPECT_EQ(format.mSampleRate, 44100);
    EXPECT_EQ(format.mChannelsPerFrame, 1u);
    EXPECT_EQ(format.mBitsPerChannel, 16u);
    // Five seconds from the permission answer (delivered a hundredth of a second into the press).
    EXPECT_NEAR(double(framesOf(SourceScreenTest::recording())), 5.01 * 44100, 1);
    // The recording is the microphone's sound, sample for sample.
    const auto heard = sources::decodeAll(voice);
    const auto kept = sources::decodeAll(SourceScreenTest::recording());
    EXPECT_TRUE(std::equal(kept.begin(), kept.end(), heard.begin()));

    ASSERT_TRUE(waitFor([] { return Application::sharedApplication().isIgnoringInteractionEvents(); }));
    advance(1.1);
    ASSERT_TRUE(editor());
    EXPECT_EQ(editor()->trackTitle(), "Voice record");
    EXPECT_EQ(editor()->artistTitle(), std::nullopt);
    EXPECT_EQ(editor()->trackDuration(), 5);
    EXPECT_FALSE(screen->recordButton()->isHidden());
    EXPECT_TRUE(screen->stopButton()->isHidden());
}

TEST_F(VoiceRecording, StopIsHeldBackForTheFirstFourSeconds) {
    show();
    pressRecord();
    EXPECT_FALSE(screen->stopButton()->isUserInteractionEnabled());
    advance(3.8);
    EXPECT_EQ(label(), "00:03");
    EXPECT_FALSE(screen->stopButton()->isUserInteractionEnabled());
    screen->stopButtonPressed();
    EXPECT_EQ(screen->recordTimeLabel()->textColor(), kit::ui::Color::rgba(0, 0, 0));
    screen->stopRecord();  // a release before 4.0 s is ignored
    EXPECT_EQ(screen->recordTimeLabel()->textColor(), kit::ui::Color::rgba(1, 1, 1));
    EXPECT_TRUE(recording());
    advance(0.2);  // the tick at 4.0 s itself
    EXPECT_EQ(label(), "00:04");
    EXPECT_TRUE(screen->stopButton()->isUserInteractionEnabled());
    screen->stopRecord();
    advance(0.01);
    EXPECT_FALSE(recording());
    EXPECT_TRUE(overlayUp());
}

TEST_F(VoiceRecording, StopsByItselfAfterFortySeconds) {
    show();
    pressRecord();
    std::string highest = label();
    for (int tick = 0; tick < 41 * 5; ++tick) {
        advance(0.2);
        if (!screen->recordTimeLabel()->isHidden()) highest = std::max(highest, label());
    }
    EXPECT_FALSE(recording());
    EXPECT_LE(highest, "00:40");
    EXPECT_GE(highest, "00:39");
    EXPECT_EQ(framesOf(SourceScreenTest::recording()), 1764000u);
    ASSERT_TRUE(waitFor([this] { return editor() != nullptr; }));
    EXPECT_EQ(editor()->trackDuration(), 40);
}

struct SessionCase {
    const char* name;
    bool granted;
    const char* refused;  // a category the device refuses, or empty
    const char* category;
    bool recorderMade;
    bool libraryHidden;
    const char* pressAlert;  // what a press of the record button shows when it cannot record
};

class SessionCategories : public VoiceRecording, public ::testing::WithParamInterface<SessionCase> {};

TEST_P(SessionCategories, FollowPermissionAndRefusals) {
    const SessionCase& c = GetParam();
    auto session = kit::AudioSession::sharedInstance();
    session->setRecordPermissionGranted(c.granted);
    if (*c.refused) session->setCategoryRefused(c.refused, true);
    show();
    EXPECT_EQ(session->category(), c.category);
    EXPECT_EQ(screen->recorder() != nullptr, c.recorderMade);
    EXPECT_EQ(screen->libraryButton()->isHidden(), c.libraryHidden);

    pressRecord();
    EXPECT_EQ(recording(), c.recorderMade);
    if (!c.recorderMade) {
        // No recording without a recorder: the idle face stays.
        EXPECT_FALSE(recordingFace());
        EXPECT_TRUE(screen->recordButton()->isUserInteractionEnabled());
        EXPECT_EQ(alertTitle(), c.pressAlert);
        return;
    }
    screen->popController();  // leaving while recording
    advance(2.0);
    EXPECT_EQ(session->category(), kit::AVAudioSessionCategoryPlayback);
    EXPECT_EQ(navigation->viewControllers().size(), 1u);
    EXPECT_FALSE(overlayUp());
}

INSTANTIATE_TEST_SUITE_P(
    Table, SessionCategories,
    ::testing::Values(
        SessionCase{"Granted", true, "", kit::AVAudioSessionCategoryPlayAndRecord, true, false, ""},
        SessionCase{"Denied", false, "", kit::AVAudioSessionCategoryPlayback, false, false,
                    "The microphone is off"},
        SessionCase{"PlayAndRecordRefused", true, kit::AVAudioSessionCategoryPlayAndRecord,
                    kit::AVAudioSessionCategoryPlayback, false, false, "Warning"},
        SessionCase{"DeniedAndPlaybackRefused", false, kit::AVAudioSessionCategoryPlayback,
                    kit::AVAudioSessionCategorySoloAmbient, false, true, "The microphone is off"}),
    [](const auto& param) { return std::string(param.param.name); });

TEST_F(VoiceRecording, WithoutPermissionTheLibraryStillWorks) {
    kit::AudioSession::sharedInstance()->setRecordPermissionGranted(false);
    show();
    pressRecord();
    advance(0.1);
    EXPECT_EQ(alertTitle(), "The microphone is off");
    EXPECT_EQ(kit::ui::AlertView::topAlert()->message(),
              "Please turn the microphone on in the privacy settings");
    screen->chooseSourceFromLibrary();
    EXPECT_TRUE(screen->libraryChooseInAction());
    EXPECT_TRUE(screen->mediaPicker());
}

// The microphone refused when the screen appeared and allowed before Record is pressed (the setting changed
// meanwhile): the press sets recording up and records; where the session still refuses play and record, a
// "Warning" says so and the screen stays idle, and a later press once it accepts records.
TEST_F(VoiceRecording, AMicrophoneAllowedOnTheSameScreenRecords) {
    const struct {
        const char* what;
        bool playbackRefused;  // at the appearance: the library button was hidden too
        bool playAndRecordRefused;
    } cases[] = {
        {"allowed", false, false},
        {"allowed, after neither category could be taken", true, false},
        {"allowed, but the session refuses play and record", false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto session = kit::AudioSession::sharedInstance();
        session->reset();
        session->setRecordPermissionGranted(false);
        session->setCategoryRefused(kit::AVAudioSessionCategoryPlayback, c.playbackRefused);
        show();
        ASSERT_FALSE(screen->recorder());
        EXPECT_EQ(screen->libraryButton()->isHidden(), c.playbackRefused);
        session->setRecordPermissionGranted(true);
        session->setCategoryRefused(kit::AVAudioSessionCategoryPlayAndRecord, c.playAndRecordRefused);

        pressRecord();
        advance(0.1);
        if (c.playAndRecordRefused) {
            EXPECT_FALSE(recording());
            EXPECT_FALSE(recordingFace());
            EXPECT_EQ(alertTitle(), "Warning");
            EXPECT_NE(kit::ui::AlertView::topAlert()->message().find("refused"), std::string::npos);
            EXPECT_TRUE(screen->recordButton()->isUserInteractionEnabled());
            kit::ui::AlertView::topAlert()->dismissWithClickedButtonIndex(0, false);
            advance(0.5);
            session->setCategoryRefused(kit::AVAudioSessionCategoryPlayAndRecord, false);
            pressRecord();
        }
        EXPECT_EQ(alertTitle(), "");
        ASSERT_TRUE(recording());
        EXPECT_TRUE(recordingFace());
        EXPECT_EQ(session->category(), kit::AVAudioSessionCategoryPlayAndRecord);
        EXPECT_FALSE(screen->libraryButton()->isHidden()) << "the session plays again";
        advance(4.2);
        screen->stopRecord();
        advance(0.01);
        EXPECT_FALSE(recording());
        EXPECT_TRUE(overlayUp()) << "the recording goes on to the analysis";
        ASSERT_TRUE(waitFor([] { return Application::sharedApplication().isIgnoringInteractionEvents(); }));
        advance(1.1);
        ASSERT_TRUE(editor());
        EXPECT_EQ(editor()->trackDuration(), 4);
        navigation->setViewControllers({}, false);
        advance(0.5);
    }
}

TEST_F(VoiceRecording, TheSourceButtonsWaitForEachOther) {
    show();
    screen->chooseSourceFromLibrary();
    pressRecord();  // while the picker is up
    EXPECT_FALSE(recording());
    screen->pickerDidCancel();
    pressRecord();
    ASSERT_TRUE(recording());
    screen->chooseSourceFromLibrary();  // while recording
    EXPECT_FALSE(screen->libraryChooseInAction());
    EXPECT_TRUE(screen->backButton()->isEnabled());
}

TEST_F(VoiceRecording, ReturningFromTheEditorStartsAFreshFile) {
    show();
    pressRecord();
    advance(5.0);
    screen->stopRecord();
    ASSERT_TRUE(waitFor([] { return Application::sharedApplication().isIgnoringInteractionEvents(); }));
    advance(1.1);
    ASSERT_TRUE(editor());
    const auto recorded = std::filesystem::file_size(SourceScreenTest::recording());
    EXPECT_GT(recorded, 5u * 44100 * 2);
    auto first = screen->recorder();
    navigation->popViewControllerAnimated(false);
    advance(0.5);
    EXPECT_NE(screen->recorder(), first);
    EXPECT_LT(std::filesystem::file_size(SourceScreenTest::recording()), 4096u);
    EXPECT_EQ(kit::AudioSession::sharedInstance()->category(), kit::AVAudioSessionCategoryPlayAndRecord);
}

// A recording that cannot be written ends with the screen idle, no editor and one "Recording failed" that
// says why: an encoder that refuses the samples, a file system that fills up while the voice is recorded
// or just as the file is finished (the file size limit, and a disk really full), a file the encoder
// cannot finish, and a finish the recorder reports unsuccessful with no encode error before it.
class RecordingFailure : public VoiceRecording {
protected:
    struct Case {
        const char* name;
        std::function<void()> during;  // what goes wrong while recording
        std::function<void()> atStop;  // what goes wrong just before Stop
        std::string reason;
    };

    void runCase(const Case& c) {
        SCOPED_TRACE(c.name);
        show();
        ASSERT_TRUE(screen->recorder());
        if (c.during) c.during();
        pressRecord();
        advance(5.0);
        if (c.atStop) c.atStop();
        if (recording()) screen->stopRecord();
        advance(0.5);
        refusing.reset();
        unfinished.reset();
        limit.reset();
        if (disk) disk->empty();
        EXPECT_FALSE(recording());
        EXPECT_FALSE(screen->recordInAction());
        EXPECT_FALSE(recordingFace());
        EXPECT_TRUE(screen->recordButton()->isUserInteractionEnabled());
        EXPECT_TRUE(screen->libraryButton()->isUserInteractionEnabled());
        EXPECT_FALSE(overlayUp());
        ASSERT_EQ(alertTitle(), "Recording failed");
        EXPECT_NE(kit::ui::AlertView::topAlert()->message().find(c.reason), std::string::npos)
            << kit::ui::AlertView::topAlert()->message();
        kit::ui::AlertView::topAlert()->dismissWithClickedButtonIndex(0, false);
        advance(2.0);
        EXPECT_EQ(alertTitle(), "") << "one alert";
        EXPECT_FALSE(editor()) << "no editor for a recording that was not written whole";
    }

    // The recording file's size now: a limit at it lets nothing more be written.
    static rlim_t recordedBytes() {
        return rlim_t(std::filesystem::file_size(SourceScreenTest::recording()));
    }

    std::optional<tunavo::testing::ScopedReplacement<kit::AudioRecorderWriteSamples>> refusing;
    std::optional<tunavo::testing::ScopedReplacement<kit::AudioRecorderFinishFile>> unfinished;
    std::optional<tunavo::testing::FileSizeLimit> limit;
    std::optional<kit::testing::SmallDisk> disk;
};

TEST_F(RecordingFailure, EndsInOneAlertThatSaysWhyAndNoEditor) {
    const std::vector<Case> cases = {
        {"the encoder refuses the samples",
         [&] {
             refusing.emplace(kit::AudioRecorder::staticClass(),
                              [](kit::AudioRecorder&, const int16_t* const*, uint32_t) -> kit::ErrorOr<void> {
                                  return kit::fail("NSOSStatusErrorDomain", -1,
                                                   "the encoder refused the samples");
                              });
         },
         {},
         "the encoder refused the samples"},
        {"the file cannot be finished: the disk is found full as it closes",
         {},
         [&] {
             unfinished.emplace(
                 kit::AudioRecorder::staticClass(), [](kit::AudioRecorder&) -> kit::ErrorOr<void> {
                     return kit::fail(
                         kit::AudioFileErrorDomain, kit::kAudioFileDiskFullError,
                         "recorder_voice.caf: cannot complete the file (No space left on device)");
                 });
         },
         "Not enough space to save"},
        {"the file size limit is met while recording", [&] { limit.emplace(4096); }, {}, "File too large"},
        {"the file size limit is met as the file is finished",
         {},
         [&] { limit.emplace(recordedBytes()); },
         "File too large"},
        {"the recorder reports its finish unsuccessful, with no encode error",
         {},
         [&] {
             // The recorder stops without telling the screen, which hears an unsuccessful finish alone.
             auto recorder = screen->recorder();
             recorder->setDelegate({});
             recorder->stop();
             screen->audioRecorderDidFinishRecording(*recorder, false);
         },
         "could not be written to its end"},
    };
    for (const auto& c : cases) runCase(c);
}

// The same on a disk that is really full (ENOSPC), while recording and just before Stop.
TEST_F(RecordingFailure, OnADiskWithNoSpaceLeftSaysNotEnoughSpace) {
    disk.emplace(kit::Sandbox::cachesPath(), 2 * 1024 * 1024);
    if (!disk->mounted()) GTEST_SKIP() << "ENOSPC not covered here: " << disk->refusal();
    const std::vector<Case> cases = {
        {"the disk fills up while recording",
         [&] { ASSERT_TRUE(disk->fill()); },
         {},
         "Not enough space to save"},
        {"the disk fills up just before Stop",
         {},
         [&] { ASSERT_TRUE(disk->fill()); },
         "Not enough space to save"},
    };
    for (const auto& c : cases) runCase(c);
}

TEST_F(VoiceRecording, ARecorderThatCannotBeMadeWarns) {
    // A folder where the recording file should go cannot be deleted or written.
    std::filesystem::create_directories(SourceScreenTest::recording() + "/inside");
    show();
    EXPECT_FALSE(screen->recorder());
    EXPECT_EQ(alertTitle(), "Warning");
    kit::ui::AlertView::topAlert()->dismissWithClickedButtonIndex(0, false);
    advance(0.5);
    // Record tries again and says again why it cannot.
    pressRecord();
    advance(0.1);
    EXPECT_FALSE(recordingFace());
    EXPECT_EQ(alertTitle(), "Warning");
}

}  // namespace
}  // namespace sourcetest
