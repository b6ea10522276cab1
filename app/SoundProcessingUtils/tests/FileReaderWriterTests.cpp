// The audio file reader and writer, the buffer list helpers and the error printer.
#include <gtest/gtest.h>

#include <fstream>

#include "app/SoundProcessingUtils/AudioBufferListAllocation.h"
#include "app/SoundProcessingUtils/CheckResult.h"
#include "app/SoundProcessingUtils/EAFRead.h"
#include "app/SoundProcessingUtils/EAFWrite.h"
#include "kit/media/AudioFileDecoder.h"
#include "kit/media/tests/MediaFixtures.h"

using namespace tunavo;

TEST(CheckResult, PrintsNonZeroStatusesAsCharactersOrNumbers) {
    struct Case {
        int32_t status;
        bool failed;
        std::string printed;
    };
    // Zero means success and prints nothing. A status whose four bytes are readable is expected as
    // quoted characters; -50 is 0xFFFFFFCE, whose bytes are not printable ASCII, and is expected
    // as a number.
    const Case cases[] = {{0, false, ""},
                          {int32_t(kit::fourCharCode("fmt?")), true, "Ошибка: write block ('fmt?')\n"},
                          {-50, true, "Ошибка: write block (-50)\n"}};
    for (const auto& c : cases) {
        ::testing::internal::CaptureStderr();
        // The return value is true for a failure, not for success.
        EXPECT_EQ(CheckResult("write block", c.status), c.failed) << c.status;
        EXPECT_EQ(::testing::internal::GetCapturedStderr(), c.printed) << c.status;
    }
}

TEST(EAFRead, OpensAtTheFilesOwnRateAndChannels) {
    mediatest::TempFolder folder;
    const auto path = folder.file("low.wav");
    mediatest::writeWav(path, 22050, 22050, mediatest::tone);
    auto reader = EAFRead::init();
    // With -1.0 and -1 for rate and channels the reader is expected to keep those of the file, so
    // no rate conversion takes place and the ratio is 1.
    ASSERT_EQ(reader->openFileForRead(path, -1.0, -1), 0);
    EXPECT_EQ(reader->mExtAFNumChannels(), 2);
    EXPECT_EQ(reader->sampleRate(), 22050.0);
    EXPECT_EQ(reader->mExtAFRateRatio(), 1.0);
    EXPECT_EQ(reader->fileNumFrames(), 22050);
    EXPECT_EQ(reader->closeFile(), 0);
    // Closing clears the rate, and closing a second time still reports success.
    EXPECT_EQ(reader->sampleRate(), 0.0);
    EXPECT_EQ(reader->closeFile(), 0);
}

TEST(EAFRead, ReadsNearTheEndDeliverWhatIsLeftThenNothing) {
    mediatest::TempFolder folder;
    const auto path = folder.file("tone.wav");
    mediatest::writeWav(path, 44100, 44100, mediatest::tone);
    auto reader = EAFRead::init();
    ASSERT_EQ(reader->openFileForRead(path, -1.0, -1), 0);
    reader->setPlayableChunkFrom(0.0f, 1.0f);
    // 44100 - 43100 leaves 1000 frames, fewer than the 4096 asked for, so the read comes back
    // short and reaches the end of the file.
    reader->seekToFrame(43100);
    std::vector<int16_t> samples(4096 * 2);
    auto read = reader->readShortsInterleaved(4096, samples.data());
    ASSERT_TRUE(read);
    EXPECT_EQ(*read, 1000);
    EXPECT_TRUE(reader->mExtAFReachedEOF());
    EXPECT_EQ(reader->tell(), 44100);
    EXPECT_EQ(samples[0], mediatest::tone(43100, 0));
    EXPECT_EQ(samples[1], mediatest::tone(43100, 1));
    // At the end a read succeeds with 0 frames; it does not become an error, which lets callers
    // tell the end from a failure.
    EXPECT_EQ(reader->readShortsInterleaved(4096, samples.data()), EAFReadResult(0));
}

// A failure is never a frame count: it is its own kind of result, with the status.
TEST(EAFRead, FailedReadsAreNotFrameCounts) {
    // No file has been opened, so each kind of read has to fail with -1. The float pointers are
    // null, so the call must fail before it writes through them.
    auto reader = EAFRead::init();
    std::vector<int16_t> samples(64);
    float* floats[2] = {nullptr, nullptr};
    int16_t* shorts[2] = {samples.data(), samples.data() + 32};
    const EAFReadResult results[] = {reader->readShortsInterleaved(16, samples.data()),
                                     reader->readFloatsConsecutive(16, floats),
                                     reader->readShortsConsecutive(16, shorts)};
    for (const auto& result : results) {
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error(), -1);
    }
    mediatest::TempFolder folder;
    // The temporary stream is closed at the end of this statement, so the text is on disk before
    // the reader opens it.
    std::ofstream(folder.file("text.wav")) << "no sound here";
    EXPECT_NE(reader->openFileForRead(folder.file("text.wav"), -1.0, -1), 0);
}

TEST(EAFRead, ChunkFadesAreAtLeastOneSecond) {
    mediatest::TempFolder folder;
    const auto path = folder.file("ten.wav");
    // Ten seconds of a constant value: any fade applied to it would show as a sample other than
    // 1000.
    mediatest::writeWav(path, 441000, 44100, [](uint32_t, int) { return int16_t(1000); });
    auto reader = EAFRead::init();
    ASSERT_EQ(reader->openFileForRead(path, -1.0, -1), 0);
    reader->setPlayableChunkFrom(0.0f, 1.0f);
    // One second at 44100 frames per second. The fade in ends at frame 44100 and the fade out
    // begins at 441000 - 44100 = 396900.
    EXPECT_EQ(reader->mFadeDistance(), 44100.0);
    EXPECT_EQ(reader->fadeInBoarder(), 44100);
    EXPECT_EQ(reader->fadeOutBoarder(), 396900);
    reader->setFadeIn(true);
    std::vector<int16_t> left(1000), right(1000);
    int16_t* arrays[2] = {left.data(), right.data()};
    // Half of the chunk is frame 220500, between the two fade borders, so samples must pass
    // unchanged even with the fade in switched on.
    reader->seekToPercentInSelectedChunk(0.5f);
    ASSERT_EQ(reader->readShortsConsecutive(1000, arrays), EAFReadResult(1000));
    EXPECT_EQ(left[0], 1000) << "no ramp in the middle";
    EXPECT_NEAR(reader->currentPercent(), 0.5f + 1000.0f / 441000, 1e-6);
}

TEST(EAFWrite, WriteFloatsLimitsTheCallersSamplesAndWritesThem) {
    mediatest::TempFolder folder;
    const auto path = folder.file("floats.wav");
    auto writer = EAFWrite::init();
    ASSERT_EQ(writer->openFileForWrite(path, 44100, 1, 16, kit::fourCharCode("WAVE")), 0);
    std::vector<float> samples = {1.5f, -2.0f, 0.5f};
    float* arrays[1] = {samples.data()};
    EXPECT_EQ(writer->writeFloats(3, arrays), 0);
    // The limiting happens in the caller's own array: 1.5 becomes 0.999 and -2 becomes -1, while
    // 0.5 is within range and stays.
    EXPECT_EQ(samples, (std::vector<float>{0.999f, -1.0f, 0.5f}));
    // Zero frames and a missing array are both refused with -1.
    EXPECT_EQ(writer->writeFloats(0, arrays), -1);
    EXPECT_EQ(writer->quickWriteShorts(1, nullptr), -1);
    writer->closeFile();
    auto reader = EAFRead::init();
    ASSERT_EQ(reader->openFileForRead(path, -1.0, -1), 0);
    std::vector<int16_t> back(3);
    ASSERT_EQ(reader->readShortsInterleaved(3, back.data()), EAFReadResult(3));
    // Samples are scaled by 32768: 0.999 gives 32735.2, stored as 32735, -1 gives -32768 and 0.5
    // gives 16384.
    EXPECT_EQ(back, (std::vector<int16_t>{32735, -32768, 16384}));
}

TEST(EAFWrite, TypesFFmpegCannotWriteFailWithAStatus) {
    mediatest::TempFolder folder;
    struct Case {
        const char* type;
        bool writes;
    };
    for (const Case c : {Case{"WAVE", true}, Case{"AIFF", true}, Case{"caff", true}, Case{"NeXT", true},
                         Case{"m4af", true}, Case{"Sd2f", false}, Case{"MPG3", false}}) {
        auto writer = EAFWrite::init();
        ::testing::internal::CaptureStderr();
        // fourCharCode is given an array of five characters, four and the terminator, so the
        // pointer is cast back to that type. Each type in the table must therefore be exactly four
        // characters long.
        const int32_t status =
            writer->openFileForWrite(folder.file(std::string("out.") + c.type), 44100, 2, 16,
                                     kit::fourCharCode(*reinterpret_cast<const char(*)[5]>(c.type)));
        // Capturing ends before the branch because both kinds of case need it; GoogleTest allows
        // one stderr capture at a time.
        const auto printed = ::testing::internal::GetCapturedStderr();
        if (!c.writes) {
            EXPECT_NE(status, 0) << c.type;
            EXPECT_NE(printed.find("AudioFileCreate FAILED!"), std::string::npos) << c.type;
            continue;
        }
        ASSERT_EQ(status, 0) << c.type << printed;
        std::vector<int16_t> left(4096, 1000), right(4096, -1000);
        const int16_t* arrays[2] = {left.data(), right.data()};
        EXPECT_EQ(writer->writeShorts(4096, arrays), 0) << c.type;
        writer->closeFile();
        auto decoded = kit::AudioFileDecoder::loadWhole(folder.file(std::string("out.") + c.type),
                                                        kit::engineStreamFormat());
        ASSERT_TRUE(decoded) << c.type;
        // The decoded length may differ by up to 1024 frames, so 3072 to 5120 are accepted; the
        // test does not demand an exact count from each format.
        EXPECT_NEAR(double(decoded->frames), 4096.0, 1024.0) << c.type;
    }
}

// Sizes are in bytes for each buffer, so 64 makes index 63 the last byte. Asking for more than
// kMaxAudioBuffers yields no list, and destroying a null list has to be harmless.
TEST(AudioBufferListAllocation, MakesZeroedOneChannelBuffers) {
    auto list = AllocateAudioBufferList(2, 64);
    ASSERT_TRUE(list);
    EXPECT_EQ(list->mNumberBuffers, 2u);
    EXPECT_EQ(list->mBuffers[1].mDataByteSize, 64u);
    EXPECT_EQ(list->mBuffers[1].mNumberChannels, 1u);
    EXPECT_EQ(static_cast<const uint8_t*>(list->mBuffers[1].mData)[63], 0);
    EXPECT_FALSE(AllocateAudioBufferList(kit::kMaxAudioBuffers + 1, 64));
    DestroyAudioBufferList(nullptr);
}
