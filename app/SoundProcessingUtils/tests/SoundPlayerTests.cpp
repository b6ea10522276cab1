// The processing chain as the editor drives it: pitch filter in and out, chunk selection, position, seek,
// release, and the faults around the end of play and the chain's teardown.
#include <gtest/gtest.h>

#include "app/SoundProcessingUtils/tests/ChainFixture.h"
#include "kit/base/Log.h"

using namespace tunavo;

using chaintest::kRate;

namespace {

class SoundPlayerTest : public chaintest::ChainTest {
protected:
    // Both fades are on with a range of 0.05, the value the chunk selection test later expects to
    // survive a refused change.
    std::shared_ptr<SoundPlayer> makeChain(double seconds = 2.0) {
        auto chain = SoundPlayer::initWithSoundURL(makeFile("source.wav", seconds));
        chain->setFadeIn(true);
        chain->setFadeOut(true);
        chain->setFadeDistanceRange(0.05f);
        return chain;
    }
    // Runs the output until the chain stops playing (or `limit` seconds pass).
    void playOut(const std::shared_ptr<SoundPlayer>& chain, double limit) {
        for (double t = 0; t < limit && chain->playing(); t += 0.05) kit::RunLoop::main().runFor(0.05);
        // The chain can stop playing before its end notice has been delivered on the main loop;
        // this last step gives the notice time to arrive.
        kit::RunLoop::main().runFor(0.05);
    }
};

}  // namespace

TEST_F(SoundPlayerTest, PitchFilterIsInTheGroupExactlyWhileAPitchIsSet) {
    auto chain = makeChain();
    ASSERT_TRUE(chain->pitchFilter());
    EXPECT_TRUE(engine->filters(chain->samplerCroup()).empty());
    struct Step {
        float semitones;
        bool inChain;
        float cents;
    };
    // A semitone is 100 cents, so 6 gives 600. The steps cross from positive to negative without
    // leaving the group, then pass through 0, where the filter leaves it but still exists and
    // reads 0 cents, and finally bring it back.
    for (const Step step :
         {Step{1, true, 100}, Step{-1, true, -100}, Step{0, false, 0}, Step{6, true, 600}}) {
        chain->setPitchMutation(step.semitones);
        EXPECT_EQ(engine->filters(chain->samplerCroup()).size(), step.inChain ? 1u : 0u) << step.semitones;
        EXPECT_EQ(chain->pitchFilter()->parameter(kit::kNewTimePitchParam_Pitch), step.cents)
            << step.semitones;
        EXPECT_EQ(chain->player()->volume(), 1.0f);
    }
}

TEST_F(SoundPlayerTest, ChunkSelectionSetsBothBordersOrNothing) {
    auto chain = makeChain();
    chain->selectPlayableChunkFrom(0.1f, 0.3f);
    struct Case {
        float from, to, left, right;
    };
    // The first and last pairs are accepted. The others are out of order or leave 0..1, and then
    // neither border moves: -0.1 with 0.5 does not set the right border to 0.5, although that
    // value alone would be valid.
    const Case cases[] = {{0.5f, 0.8f, 0.5f, 0.8f},
                          {0.8f, 0.5f, 0.1f, 0.3f},
                          {-0.1f, 0.5f, 0.1f, 0.3f},
                          {0.2f, 1.2f, 0.1f, 0.3f},
                          {0.0f, 1.0f, 0.0f, 1.0f}};
    for (const auto& c : cases) {
        // Every row starts again from 0.1..0.3, so a refused pair is recognised by these values
        // and not by what the row before left. The pair under test is then set while the chain
        // plays.
        chain->selectPlayableChunkFrom(0.1f, 0.3f);
        chain->play();
        chain->selectPlayableChunkFrom(c.from, c.to);
        EXPECT_EQ(chain->leftBoarderPercent(), c.left) << c.from << ".." << c.to;
        EXPECT_EQ(chain->rightBoarderPercent(), c.right) << c.from << ".." << c.to;
        // The player holds the borders too, and they must agree with the chain's after accepted
        // and refused pairs alike.
        EXPECT_EQ(chain->player()->startFromPercent(), c.left) << c.from << ".." << c.to;
        EXPECT_EQ(chain->player()->endOnPercent(), c.right) << c.from << ".." << c.to;
        chain->stop();
    }
    chain->setFadeDistanceRange(0.5f);
    EXPECT_EQ(chain->fadeDistanceRange(), 0.05f);
}

TEST_F(SoundPlayerTest, PositionRunsFromZeroForwardsAndFromOneReversed) {
    auto chain = makeChain();
    for (bool reverse : {false, true}) {
        chain->setIsReverse(reverse);
        chain->selectPlayableChunkFrom(0.25f, 0.75f);
        // The selection is half of two seconds, so the tolerance of 1/44100 is one frame at 44,100
        // Hz. Reversed play starts at the right border and therefore reads 1.
        EXPECT_NEAR(chain->currentPercent(), reverse ? 1.0f : 0.0f, 1.0f / 44100) << reverse;
        chain->seekToPercentInSelectedChunk(0.5f);
        EXPECT_NEAR(chain->currentPercent(), 0.5f, 1.0f / 44100) << reverse;
    }
}

TEST_F(SoundPlayerTest, SeekToTheEndStopsForwardPlayAtOnce) {
    auto chain = makeChain();
    kit::LogCapture log;
    chain->selectPlayableChunkFrom(0.5f, 1.0f);
    chain->seekToPercentInSelectedChunk(1.0f);
    // The selection ends where the file ends, so the playhead stands one past the last frame and
    // play has nothing left to render.
    EXPECT_EQ(chain->player()->playhead(), int32_t(2 * kRate));
    chain->play();
    kit::RunLoop::main().runFor(0.05);
    EXPECT_FALSE(chain->playing());
    EXPECT_EQ(log.lines(), std::vector<std::string>{"playing finished"});
}

TEST_F(SoundPlayerTest, PlayAfterAnEndPlaysTheSelectionAgain) {
    auto chain = makeChain(1.0);
    for (int round = 0; round < 2; ++round) {
        chain->selectPlayableChunkFrom(0.0f, 0.5f);
        chain->play();
        // Output of earlier rounds stays in the recording, so the count starts from the frames
        // already heard.
        const size_t start = heardFrames();
        playOut(chain, 2.0);
        EXPECT_FALSE(chain->playing()) << round;
        const auto loud =
            std::count_if(heard[0].begin() + long(start), heard[0].end(), [](int16_t s) { return s != 0; });
        // Half a second is 22,050 frames at 44,100 Hz; the bound of 20,000 leaves room for samples
        // that are zero within the tone and its fades.
        EXPECT_GT(loud, 20000) << round;
        EXPECT_EQ(engine->channels(chain->samplerCroup()).size(), 1u) << "the player stays in its group";
    }
}

TEST_F(SoundPlayerTest, ReleasingTheChainSilencesOutputAndLeavesTheEngine) {
    auto chain = makeChain();
    // Taken before the release, since the chain can no longer be asked for its group afterwards.
    const auto group = chain->samplerCroup();
    chain->play();
    kit::RunLoop::main().runFor(0.2);
    // Without sound before the release, the silence checked after it would prove nothing.
    ASSERT_GT(std::count_if(heard[0].begin(), heard[0].end(), [](int16_t s) { return s != 0; }), 0);
    chain.reset();
    const size_t heardAtRelease = heardFrames();
    kit::RunLoop::main().runFor(0.5);
    EXPECT_EQ(heardFrames(), heardAtRelease);
    EXPECT_FALSE(engine->hasGroup(group));
    EXPECT_FALSE(engine->running());
}

TEST_F(SoundPlayerTest, ANoticePendingWhenTheChainIsReleasedIsDropped) {
    auto chain = makeChain(1.0);
    // A tenth of one second is 4,410 frames at 44,100 Hz, so the single block of 8,192 rendered
    // below runs past the end.
    chain->selectPlayableChunkFrom(0.9f, 1.0f);
    chain->play();
    // A weak pointer does not keep the player alive, so its expiry shows that the pending notice
    // does not hold the player either.
    std::weak_ptr<TNVAudioFilePlayer> player = chain->player();
    // With the engine stopped, the test renders the block itself and the main loop does not run
    // before the chain is released.
    engine->stop();
    kit::AudioBufferStorage block(2, 8192);
    engine->renderMainOutput({}, 8192,
                             block.list());  // the player ends here; its notice waits for the main loop
    ASSERT_FALSE(chain->playing());
    kit::LogCapture log;
    chain.reset();
    EXPECT_TRUE(player.expired());
    kit::RunLoop::main().runFor(0.1);
    EXPECT_FALSE(log.contains("playing finished"));
}

TEST_F(SoundPlayerTest, APlayheadOutsideTheSelectionEndsPlayWithOneNotice) {
    auto chain = makeChain();
    kit::LogCapture log;
    chain->selectPlayableChunkFrom(0.25f, 0.5f);
    chain->player()->setCurrentTime(1.9);  // past the selection's end
    chain->play();
    kit::RunLoop::main().runFor(0.2);
    EXPECT_FALSE(chain->playing());
    EXPECT_EQ(log.lines(), std::vector<std::string>{"playing finished"});
    // After the end the playhead is back at the selection's start, a quarter of the file, and not
    // at the 1.9 seconds it was set to.
    EXPECT_EQ(chain->player()->playhead(), int32_t(0.25f * float(2 * kRate)));
}

// Past 2^24 frames the single-precision end of the selection lands beyond the file: 16,777,219 frames give
// an end of 16,777,220. Play and seeks stay inside the sound (ASan checks every read).
TEST_F(SoundPlayerTest, AFileLongerThanSinglePrecisionFramesPlaysOutInsideTheSound) {
    const uint32_t frames = 16777219;
    auto chain = SoundPlayer::initWithSoundURL(makeFile("long.wav", double(frames) / kRate));
    ASSERT_TRUE(chain->player());
    ASSERT_EQ(chain->player()->lengthInFrames(), frames);
    // Confirms the premise: single precision holds only even numbers here, and 16,777,219, halfway
    // between two of them, rounds up to 16,777,220.
    EXPECT_EQ(uint32_t(1.0f * float(frames)), frames + 1);
    chain->selectPlayableChunkFrom(0.0f, 1.0f);
    EXPECT_EQ(chain->player()->croppedStartFrame() + chain->player()->croppedLengthInFrames(), frames);
    // A fraction above 1 is held to the end of the sound, so 1.5 must behave as 1.0 does.
    for (float fraction : {1.0f, 1.5f}) {
        chain->seekToPercentInSelectedChunk(fraction);
        EXPECT_EQ(chain->player()->playhead(), int32_t(frames)) << fraction;
        chain->play();
        kit::RunLoop::main().runFor(0.1);
        EXPECT_FALSE(chain->playing()) << fraction;
    }
    for (bool reverse : {false, true}) {
        chain->setIsReverse(reverse);
        chain->selectPlayableChunkFrom(0.0f, 1.0f);
        // Starts close to the border that play runs towards: 0.0001 of the file is about 1,678
        // frames, some 0.04 seconds, so the end is reached without playing over six minutes of
        // sound.
        chain->seekToPercentInSelectedChunk(reverse ? 0.0001f : 0.9999f);
        chain->play();
        playOut(chain, 3.0);
        EXPECT_FALSE(chain->playing()) << reverse;
    }
}

TEST_F(SoundPlayerTest, AChainWhoseFileCannotBeLoadedOnlyStoresItsSettings) {
    kit::LogCapture log;
    auto chain = SoundPlayer::initWithSoundURL(folder.file("missing.wav"));
    EXPECT_FALSE(chain->player());
    EXPECT_TRUE(engine->channels(chain->samplerCroup()).empty());
    chain->setIsReverse(true);
    chain->setPitchMutation(2);
    chain->selectPlayableChunkFrom(0.2f, 0.4f);
    chain->seekToPercentInSelectedChunk(0.5f);
    chain->play();
    EXPECT_TRUE(chain->isReverse());
    EXPECT_EQ(chain->pitchMutation(), 2.0f);
    EXPECT_EQ(chain->leftBoarderPercent(), 0.2f);
    EXPECT_FALSE(chain->playing());
    // The seek to 0.5 leaves no trace, because without a player there is no position to report.
    EXPECT_EQ(chain->currentPercent(), 0.0f);
    render(chain, folder.file("out.m4r"));
    // A render without a player still reports to its delegate: progress 0 once, then the failure
    // as its only ending.
    EXPECT_EQ(recorder->progress, std::vector<float>{0.0f});
    EXPECT_EQ(recorder->endings, std::vector<std::string>{"rifleFailed"});
}

TEST_F(SoundPlayerTest, AWholePreviewWithPitchAndFadesAllocatesNothingInTheRender) {
    auto chain = makeChain(1.0);
    // The count runs over all three rounds and is read once at the end, so one allocation in any
    // of them fails the test. The rounds cover no pitch, pitch up, and pitch down in reverse.
    engine->setCountRenderAllocations(true);
    for (float pitch : {0.0f, 6.0f, -6.0f}) {
        chain->setPitchMutation(pitch);
        chain->setIsReverse(pitch < 0);
        chain->selectPlayableChunkFrom(0.1f, 0.9f);
        chain->play();
        playOut(chain, 2.0);
        EXPECT_FALSE(chain->playing()) << pitch;
    }
    EXPECT_EQ(engine->renderAllocations(), 0u);
}
