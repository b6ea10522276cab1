/*
 * Checks what a capture reads from the shared microphone when a sound file, or nothing, stands
 * behind it. The tests write small WAV files, set one as the input, start a capture and compare
 * the samples block by block. A read always fills the whole buffer here but returns only the
 * number of samples that came from the file. Buffers are filled with -1 beforehand, a value
 * neither silence nor the ramp contains, so untouched samples show.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <vector>

#include "kit/media/Microphone.h"
#include "kit/media/tests/MediaFixtures.h"

namespace {

using kit::Microphone;

class MicrophoneTest : public ::testing::Test {
protected:
    mediatest::TempFolder folder;
    // Clears the shared input before the folder, a member, is deleted with the file in it.
    void TearDown() override { Microphone::shared().clearInput(); }

    // A mono 44.1 kHz file whose samples are their own frame number (times 3), so every sample is checkable.
    std::string rampFile(uint32_t frames) {
        auto path = folder.file("ramp.wav");
        // frame * 3 fits in 16 bits up to frame 10922; the longest ramp used here has 1000 frames
        // and ends at 2997.
        mediatest::writeWav(
            path, frames, 44100, [](uint32_t frame, int) { return int16_t(frame * 3); }, 1);
        return path;
    }
};

TEST_F(MicrophoneTest, CaptureHearsTheFileThenSilenceAcrossReads) {
    ASSERT_TRUE(Microphone::shared().setInputFile(rampFile(1000)));
    EXPECT_DOUBLE_EQ(Microphone::shared().inputDuration(), 1000 / 44100.0);

    auto capture = Microphone::shared().startCapture();
    std::vector<int16_t> block(600, int16_t(-1));
    EXPECT_EQ(capture.read(block.data(), 600), 600u);
    EXPECT_EQ(block[599], int16_t(599 * 3));
    EXPECT_FALSE(capture.reachedEndOfInput());
    // The read that crosses the end: 400 samples of sound, then silence over what the buffer held before.
    std::fill(block.begin(), block.end(), int16_t(-1));
    EXPECT_EQ(capture.read(block.data(), 600), 400u);
    EXPECT_EQ(block[0], int16_t(600 * 3));
    EXPECT_EQ(block[399], int16_t(999 * 3));
    EXPECT_TRUE(std::all_of(block.begin() + 400, block.end(), [](int16_t s) { return s == 0; }));
    EXPECT_TRUE(capture.reachedEndOfInput());
    EXPECT_EQ(capture.read(block.data(), 600), 0u);
    // Three reads of 600: the position counts the silence too, not just the 1000 samples of the
    // file.
    EXPECT_EQ(capture.position(), 1800u);
}

TEST_F(MicrophoneTest, StereoFileAtAnotherRateIsHeardAsMonoAtTheRecordingRate) {
    auto path = folder.file("stereo.wav");
    mediatest::writeWav(path, 22050, 22050, mediatest::tone);  // one second
    ASSERT_TRUE(Microphone::shared().setInputFile(path));
    // Counting the file's 22050 frames at 44100 Hz without converting them would give 0.5 seconds.
    // The tolerance leaves room for a few frames gained or lost in conversion.
    EXPECT_NEAR(Microphone::shared().inputDuration(), 1.0, 0.01);
}

TEST_F(MicrophoneTest, UnreadableFileFailsAndKeepsThePreviousInput) {
    auto good = rampFile(500);
    ASSERT_TRUE(Microphone::shared().setInputFile(good));
    auto broken = folder.file("broken.wav");
    std::ofstream(broken) << "not a sound";
    // One path exists but holds no sound, the other does not exist. Both must leave the earlier
    // file and its duration in place.
    for (const auto& path : {broken, folder.file("missing.wav")}) {
        SCOPED_TRACE(path);
        EXPECT_FALSE(Microphone::shared().setInputFile(path));
        EXPECT_EQ(Microphone::shared().inputFile(), good);
        EXPECT_DOUBLE_EQ(Microphone::shared().inputDuration(), 500 / 44100.0);
    }
}

TEST_F(MicrophoneTest, StartedCaptureKeepsItsInputAndNoInputIsSilence) {
    ASSERT_TRUE(Microphone::shared().setInputFile(rampFile(100)));
    auto started = Microphone::shared().startCapture();
    // The capture already started goes on reading the ramp; only captures started later find no
    // input.
    Microphone::shared().clearInput();
    EXPECT_FALSE(Microphone::shared().inputFile());

    std::vector<int16_t> block(50, int16_t(-1));
    EXPECT_EQ(started.read(block.data(), 50), 50u);
    EXPECT_EQ(block[10], int16_t(30));

    auto silent = Microphone::shared().startCapture();
    std::fill(block.begin(), block.end(), int16_t(-1));
    EXPECT_EQ(silent.read(block.data(), 50), 0u);
    EXPECT_TRUE(std::all_of(block.begin(), block.end(), [](int16_t s) { return s == 0; }));
    // With no input, the end is reached from the first read.
    EXPECT_TRUE(silent.reachedEndOfInput());
}

}  // namespace
