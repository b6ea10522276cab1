// The recorder: the settings it takes, the file it cannot open, the microphone's sound paced by the manual
// clock, stop and the duration limit, and the permission answer and refused categories of the session.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kit/foundation/loop/ManualClockScope.h"
#include "kit/foundation/loop/RunLoop.h"
#include "kit/media/AudioFileDecoder.h"
#include "kit/media/AudioRecorder.h"
#include "kit/media/AudioSession.h"
#include "kit/media/tests/MediaFixtures.h"
#include "tests/support/ScopedRuntime.h"

namespace kit {
namespace {

// Stands in for the app's delegate. Each callback goes into a list of its own kind and into one
// shared list, so a test can check both the counts and which call came first.
class Finished : public AudioRecorderDelegate {
public:
    void audioRecorderDidFinishRecording(AudioRecorder&, bool successfully) override {
        finished.push_back(successfully);
        heard.push_back(successfully ? "finished" : "finished unsuccessfully");
    }
    void audioRecorderEncodeErrorDidOccur(AudioRecorder&, const Error& error) override {
        errors.push_back(error.description);
        heard.push_back("encode error");
    }
    std::vector<bool> finished;
    std::vector<std::string> errors;
    std::vector<std::string> heard;  // both, in order
};

class AudioRecorderTest : public ::testing::Test {
protected:
    void SetUp() override {
        input = folder.file("input.wav");
        // Three seconds of mono sound, 132300 frames. No take in these tests runs longer than two
        // seconds, so none reaches the end of the input.
        mediatest::writeWav(input, 44100 * 3, 44100, mediatest::tone, 1);
        ASSERT_TRUE(Microphone::shared().setInputFile(input));
    }
    void TearDown() override {
        // The microphone, the main loop and the session are shared by the whole process, so
        // whatever a test leaves in them would reach the next one. This runs before the fixture's
        // members are destroyed, while the manual clock is still in place.
        Microphone::shared().clearInput();
        RunLoop::main().reset();
        AudioSession::sharedInstance()->reset();
    }
    // Each call writes to the same take.caf in the test's own folder. A failure is recorded here
    // and gives null, so callers assert the pointer before they use it.
    std::shared_ptr<AudioRecorder> make() {
        auto made = AudioRecorder::create(Url::fileUrl(folder.file("take.caf")), AudioRecorderSettings{});
        // The message is evaluated only when the expectation fails, so error() is read only when
        // there is one.
        EXPECT_TRUE(made) << made.error().toString();
        if (!made) return nullptr;
        (*made)->setDelegate(delegate);
        return *made;
    }
    // A file that cannot be opened and a length that cannot be told both give 0. The callers
    // compare with a count above zero, so either case fails the test.
    static uint64_t framesOf(const std::string& path) {
        auto decoder = AudioFileDecoder::open(path);
        if (!decoder) return 0;
        auto frames = (*decoder)->fileLengthFrames();
        return frames ? uint64_t(*frames) : 0;
    }

    // Declared first, so it is built before the other members and destroyed after them.
    ManualClockScope clock;
    mediatest::TempFolder folder;
    std::string input;
    std::shared_ptr<Finished> delegate = std::make_shared<Finished>();
};

TEST_F(AudioRecorderTest, RefusesWhatItCannotWrite) {
    // Each of the three settings changes a single field of the defaults, which make() expects to
    // be accepted, so a refusal can only come from that field.
    AudioRecorderSettings compressed;
    compressed.formatID = fourCharCode("aac ");
    AudioRecorderSettings wideRate;
    wideRate.sampleRate = 48000;
    AudioRecorderSettings manyChannels;
    manyChannels.numberOfChannels = 6;
    for (const auto& settings : {compressed, wideRate, manyChannels})
        EXPECT_FALSE(AudioRecorder::create(Url::fileUrl(folder.file("x.caf")), settings));
    // The settings are the defaults here, so the failure comes from the folder that does not
    // exist, and it shows at creation, before any recording is asked for.
    auto unwritable = AudioRecorder::create(Url::fileUrl(folder.file("missing/folder/x.caf")), {});
    ASSERT_FALSE(unwritable);
    EXPECT_FALSE(unwritable.error().description.empty());
}

TEST_F(AudioRecorderTest, RecordsTheMicrophoneAsTheClockRunsAndStopsAtTheLimit) {
    auto recorder = make();
    ASSERT_TRUE(recorder);
    ASSERT_TRUE(recorder->prepareToRecord());
    ASSERT_TRUE(recorder->recordForDuration(2.0));
    EXPECT_FALSE(recorder->recordForDuration(2.0)) << "one recording at a time";
    // The two runs add up to 2.5 seconds, so the limit of 2.0 falls inside the second one and not
    // at its end.
    RunLoop::main().runFor(1.5);
    EXPECT_TRUE(recorder->isRecording());
    // Exact equality is possible because the time follows the manual clock and not the real one.
    EXPECT_DOUBLE_EQ(recorder->currentTime(), 1.5);
    RunLoop::main().runFor(1.0);
    EXPECT_FALSE(recorder->isRecording());
    EXPECT_EQ(recorder->currentTime(), 0);
    EXPECT_EQ(delegate->finished, std::vector<bool>{true});
    // 88200 frames. A recording that went on to the end of the second run would hold 110250.
    EXPECT_EQ(framesOf(folder.file("take.caf")), 2u * 44100);
}

TEST_F(AudioRecorderTest, StopEndsAtTheClocksTimeAndAWriteErrorDropsTheTake) {
    auto recorder = make();
    ASSERT_TRUE(recorder);
    recorder->stop();  // not recording: nothing
    // Gives a finish that was queued by mistake the chance to arrive before the list is checked.
    RunLoop::main().runFor(0.01);
    EXPECT_TRUE(delegate->finished.empty());
    // The limit is far beyond the time run below, so it is stop() that ends the take.
    ASSERT_TRUE(recorder->recordForDuration(40));
    RunLoop::main().runFor(0.5);
    recorder->stop();
    RunLoop::main().runFor(0.01);
    EXPECT_EQ(delegate->finished, std::vector<bool>{true});
    // 22050 frames for half a second. The short run after stop() would have added 441 more if
    // sound were still being taken.
    EXPECT_EQ(framesOf(folder.file("take.caf")), 44100u / 2);

    {
        // An encoder that refuses the samples, for this recording.
        tunavo::testing::ScopedReplacement<AudioRecorderWriteSamples> refusing(
            AudioRecorder::staticClass(),
            [](AudioRecorder&, const int16_t* const*, uint32_t) -> ErrorOr<void> {
                // This description must reach the delegate unchanged; the list of errors is
                // compared with it at the end.
                return fail("NSOSStatusErrorDomain", -1, "the encoder refused the samples");
            });
        ASSERT_TRUE(recorder->recordForDuration(40));  // reopens the file
        // Must run inside the block, since the replacement ends with it.
        RunLoop::main().runFor(0.5);
    }
    // Nobody called stop() and the limit is far off, so the failed write alone ended the
    // recording.
    EXPECT_FALSE(recorder->isRecording());
    EXPECT_EQ(delegate->errors.size(), 1u);
    EXPECT_EQ(delegate->heard,
              (std::vector<std::string>{"finished", "encode error", "finished unsuccessfully"}))
        << "the error, then a finish that says the recording stopped because of it";

    {
        // A file that cannot be finished (the disk found full as the last bytes go out) is an encode error
        // with the encoder's own words, and the finish is unsuccessful.
        tunavo::testing::ScopedReplacement<AudioRecorderFinishFile> unfinished(
            AudioRecorder::staticClass(), [](AudioRecorder&) -> ErrorOr<void> {
                return fail(AudioFileErrorDomain, kAudioFileDiskFullError,
                            "take.caf: cannot complete the file (No space left on device)");
            });
        // The same recorder starts again after a failed take, so an error does not leave it
        // unusable.
        ASSERT_TRUE(recorder->recordForDuration(40));
        RunLoop::main().runFor(0.5);
        // The samples are written normally this time, and the failure comes only when the file is
        // completed. Both the stop and the run after it stay within the replacement's life.
        recorder->stop();
        RunLoop::main().runFor(0.01);
    }
    EXPECT_EQ(delegate->errors,
              (std::vector<std::string>{"the encoder refused the samples",
                                        "take.caf: cannot complete the file (No space left on device)"}));
    // One entry for each take: the clean stop, the refused samples and the file that could not be
    // completed.
    EXPECT_EQ(delegate->finished, (std::vector<bool>{true, false, false}))
        << "a file that was not finished is no successful recording";
}

TEST(AudioSessionRecording, PermissionAnswersOnTheMainQueueAndRefusedCategoriesFail) {
    auto session = AudioSession::sharedInstance();
    session->reset();
    std::vector<bool> answers;
    // The callback holds a reference to the local list, so the loop has to run it before the test
    // returns.
    session->requestRecordPermission([&](bool granted) { answers.push_back(granted); });
    EXPECT_TRUE(answers.empty()) << "answered later, on the main queue";
    // Delivers the first answer while permission is still granted. Only then is it withdrawn, so
    // the two answers differ.
    RunLoop::main().runFor(0.01);
    session->setRecordPermissionGranted(false);
    session->requestRecordPermission([&](bool granted) { answers.push_back(granted); });
    RunLoop::main().runFor(0.01);
    EXPECT_EQ(answers, (std::vector<bool>{true, false}));

    session->setCategoryRefused(AVAudioSessionCategoryPlayAndRecord, true);
    EXPECT_FALSE(session->setCategory(AVAudioSessionCategoryPlayAndRecord));
    EXPECT_EQ(session->category(), AVAudioSessionCategorySoloAmbient);
    // A refusal applies to the category it was set for; others can still be chosen.
    EXPECT_TRUE(session->setCategory(AVAudioSessionCategoryPlayback));
    session->reset();
    // The reset undoes both the denied permission and the refused category.
    EXPECT_TRUE(session->recordPermissionGranted());
    EXPECT_TRUE(session->setCategory(AVAudioSessionCategoryPlayAndRecord));
    session->reset();
    RunLoop::main().reset();
}

}  // namespace
}  // namespace kit
