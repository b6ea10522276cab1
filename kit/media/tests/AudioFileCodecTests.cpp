// The FFmpeg core: the whole-file loader, the streaming decoder and the M4A writer.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <optional>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include "kit/media/AudioFileDecoder.h"
#include "kit/media/AudioFileWriter.h"
#include "kit/media/tests/MediaFixtures.h"
#include "tests/support/ScopedRuntime.h"

namespace kit {

TEST(AudioFileLoader, LoadsPcmExactlyInTheEngineFormat) {
    mediatest::TempFolder folder;
    // Shorter than one of the loader's read packets, and several packets with a part-filled last one.
    for (const uint32_t frames : {10000u, 100003u}) {
        const auto path = folder.file("tone.wav");
        mediatest::writeWav(path, frames, 44100, mediatest::tone);
        auto loaded = AudioFileDecoder::loadWhole(path, engineStreamFormat());
        ASSERT_TRUE(loaded) << loaded.error().toString();
        ASSERT_EQ(loaded->frames, frames);
        // The byte size must describe the frames loaded and not any spare room: 10,000 frames are
        // 20,000 bytes in each channel's buffer.
        ASSERT_EQ(loaded->buffers.list().mBuffers[0].mDataByteSize, frames * sizeof(int16_t));
        for (uint32_t j = 0; j < frames; ++j) {
            // ASSERT ends the test at the first wrong sample, where EXPECT could print a hundred
            // thousand failures.
            ASSERT_EQ(loaded->buffers.samples(0)[j], mediatest::tone(j, 0)) << frames << " frame " << j;
            ASSERT_EQ(loaded->buffers.samples(1)[j], mediatest::tone(j, 1)) << frames << " frame " << j;
        }
    }
}

TEST(AudioFileLoader, ConvertsRateAndChannelsToTheEngineFormat) {
    mediatest::TempFolder folder;
    const auto path = folder.file("mono22k.wav");
    // 22,050 mono frames at 22,050 Hz last one second, so the engine's rate should give about
    // 44,100. The 64 frames of slack below are for what a resampler may add or lose at the edges.
    mediatest::writeWav(
        path, 22050, 22050, [](uint32_t, int) { return int16_t(8000); }, 1);
    auto loaded = AudioFileDecoder::loadWhole(path, engineStreamFormat());
    ASSERT_TRUE(loaded) << loaded.error().toString();
    EXPECT_NEAR(double(loaded->frames), 44100.0, 64.0);
    EXPECT_NEAR(loaded->buffers.samples(0)[20000], loaded->buffers.samples(1)[20000], 1);
    // Frame 20,000 is well inside the sound, away from the resampler's edges. Asking for over 4000
    // out of 8000 allows for a mono-to-stereo gain below 1, such as 0.707.
    EXPECT_GT(loaded->buffers.samples(0)[20000], 4000);
}

TEST(AudioFileLoader, UnreadableFilesFailWithAnError) {
    mediatest::TempFolder folder;
    const auto text = folder.file("notes.wav");
    // The temporary stream is closed at the end of this statement, so the text is on disk before
    // the loader opens the file.
    std::ofstream(text) << "not a sound at all";
    for (const auto& path : {folder.file("missing.wav"), text}) {
        auto loaded = AudioFileDecoder::loadWhole(path, engineStreamFormat());
        ASSERT_FALSE(loaded) << path;
        EXPECT_EQ(loaded.error().domain, AudioFileErrorDomain);
        EXPECT_NE(loaded.error().code, 0);
    }
}

TEST(AudioFileDecoder, SeeksToAnExactFrameAndReportsTheEnd) {
    mediatest::TempFolder folder;
    const auto path = folder.file("tone.wav");
    mediatest::writeWav(path, 50000, 44100, mediatest::tone);
    auto decoder = AudioFileDecoder::open(path);
    ASSERT_TRUE(decoder);
    EXPECT_EQ(*(*decoder)->fileLengthFrames(), 50000);
    ASSERT_TRUE((*decoder)->seek(30001));
    std::vector<int16_t> samples(2 * 30000);
    // One plane takes both channels interleaved, hence room for two samples per frame, with left
    // at index 0 and right at index 1.
    void* planes[1] = {samples.data()};
    auto read = (*decoder)->read(30000, planes);
    ASSERT_TRUE(read);
    // 30,000 frames are asked for but only 50,000 - 30,001 = 19,999 remain. A short read is a
    // success, and so is the read of 0 frames at the end.
    EXPECT_EQ(*read, 19999u);
    EXPECT_EQ(samples[0], mediatest::tone(30001, 0));
    EXPECT_EQ(samples[1], mediatest::tone(30001, 1));
    EXPECT_EQ(*(*decoder)->read(100, planes), 0u);
}

namespace {

// The defaults match nothing a test expects, so a file that cannot be opened fails the checks on
// its stream.
struct M4AInfo {
    std::string brand;
    AVCodecID codec = AV_CODEC_ID_NONE;
    int profile = -1;
    int rate = 0;
    int channels = 0;
};

M4AInfo inspect(const std::string& path) {
    M4AInfo info;
    std::ifstream file(path, std::ios::binary);
    char header[12] = {};
    file.read(header, 12);
    // An MP4 file begins with a box holding a 4-byte size, the type "ftyp" and then the 4-byte
    // major brand, so the brand sits at offset 8.
    info.brand.assign(header + 8, 4);
    AVFormatContext* format = nullptr;
    if (avformat_open_input(&format, path.c_str(), nullptr, nullptr) < 0) return info;
    avformat_find_stream_info(format, nullptr);
    const AVCodecParameters* parameters = format->streams[0]->codecpar;
    // The parameters belong to the format context and are freed with it, so the values are copied
    // out before the close.
    info.codec = parameters->codec_id;
    info.profile = parameters->profile;
    info.rate = parameters->sample_rate;
    info.channels = parameters->ch_layout.nb_channels;
    avformat_close_input(&format);
    return info;
}

}  // namespace

TEST(AudioFileWriter, WritesAacLcInAnM4AFileOfTheFramesGiven) {
    mediatest::TempFolder folder;
    const auto path = folder.file("out.m4r");
    const auto writer = AudioFileWriter::create(engineStreamFormat());
    // The brand follows the file type given here; the .m4r extension does not change it.
    ASSERT_TRUE(writer->beginWriting(path, kAudioFileM4AType));
    AudioBufferStorage block(2, 2048);
    const uint32_t blocks = 30;
    for (uint32_t b = 0; b < blocks; ++b) {
        for (uint32_t j = 0; j < 2048; ++j)
            for (int c = 0; c < 2; ++c) block.samples(uint32_t(c))[j] = mediatest::tone(b * 2048 + j, c);
        ASSERT_EQ(writer->addAudioSynchronously(block.list(), 2048), 0);
    }
    // A short last block leaves a part-filled encoder frame for the finish.
    const uint32_t tail = 700;
    // AAC-LC frames hold 1,024 samples per channel, so the 61,440 frames so far fill exactly 60 of
    // them and these 700 stay in a part-filled one. The samples repeat the start of the last
    // block, as only the length is checked.
    ASSERT_EQ(writer->addAudioSynchronously(block.list(), tail), 0);
    ASSERT_TRUE(writer->finishWriting());
    const auto info = inspect(path);
    EXPECT_EQ(info.brand, "M4A ");
    EXPECT_EQ(info.codec, AV_CODEC_ID_AAC);
    EXPECT_EQ(info.profile, FF_PROFILE_AAC_LOW);
    EXPECT_EQ(info.rate, 44100);
    EXPECT_EQ(info.channels, 2);
    auto decoded = AudioFileDecoder::loadWhole(path, engineStreamFormat());
    ASSERT_TRUE(decoded);
    // The encoder works in whole frames, so the decoded length may differ from 62,140 by up to one
    // of them.
    EXPECT_NEAR(double(decoded->frames), double(blocks * 2048 + tail), 1024.0);
}

// "/dev/full" answers every write as a full disk does: the writer fails, wherever that shows first (the
// header, a block, the finish), with the system's disk-full status; a first failed add keeps its error.
TEST(AudioFileWriter, AFullDiskFailsWithTheDiskFullStatus) {
    const auto writer = AudioFileWriter::create(engineStreamFormat());
    std::optional<Error> failure;
    if (auto begun = writer->beginWriting("/dev/full", kAudioFileM4AType); !begun) {
        failure = begun.error();
    } else {
        AudioBufferStorage block(2, 2048);
        // Writes may be buffered, so one block need not reach the disk. Up to 819,200 frames are
        // offered, and the loop ends at the first failed add.
        for (int b = 0; b < 400 && !writer->addError(); ++b)
            (void)writer->addAudioSynchronously(block.list(), 2048);
        failure = writer->addError();
        // The finish is called even after a failed add, but its error counts only when no add
        // failed before it.
        if (auto finished = writer->finishWriting(); !failure && !finished) failure = finished.error();
    }
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->domain, AudioFileErrorDomain);
    EXPECT_EQ(failure->code, kAudioFileDiskFullError) << failure->toString();
}

TEST(AudioFileWriter, AnUnwritablePathFailsAtBegin) {
    mediatest::TempFolder folder;
    const auto writer = AudioFileWriter::create(engineStreamFormat());
    auto begun = writer->beginWriting(folder.file("no/such/folder/out.m4r"), kAudioFileM4AType);
    ASSERT_FALSE(begun);
    EXPECT_EQ(begun.error().domain, AudioFileErrorDomain);
    EXPECT_NE(begun.error().code, kAudioFileDiskFullError);
    AudioBufferStorage block(2, 16);
    // After a failed begin the writer must refuse blocks with an error status instead of accepting
    // sound it has nowhere to put.
    EXPECT_NE(writer->addAudioSynchronously(block.list(), 16), 0);
}

// The add goes through the class's table: a replacement for a scope sees every block handed to any writer
// and may wrap what the writer did; once the scope ends the writer adds on its own again.
TEST(AudioFileWriter, AReplacedAddSeesEveryBlockForItsScope) {
    mediatest::TempFolder folder;
    const auto writer = AudioFileWriter::create(engineStreamFormat());
    ASSERT_TRUE(writer->beginWriting(folder.file("out.m4r"), kAudioFileM4AType));
    AudioBufferStorage block(2, 2048);
    std::vector<uint32_t> seen;
    {
        // The replacement has to reach the function it replaced through `tap` itself, so `tap`
        // must exist before the lambda is made. The optional allows this, and the lambda uses it
        // only once a block is added.
        std::optional<tunavo::testing::ScopedReplacement<AudioFileWriterAddAudio>> tap;
        tap.emplace(AudioFileWriter::staticClass(),
                    [&](AudioFileWriter& self, const AudioBufferList& audio, uint32_t frames) {
                        seen.push_back(frames);
                        return tap->previous()(self, audio, frames);
                    });
        for (const uint32_t frames : {2048u, 700u})
            EXPECT_EQ(writer->addAudioSynchronously(block.list(), frames), 0);
    }
    // This block comes after the scope has ended, so it is missing from `seen` but still counts in
    // the file: 2048 + 700 + 1024 = 3,772 frames.
    EXPECT_EQ(writer->addAudioSynchronously(block.list(), 1024), 0);
    EXPECT_EQ(seen, (std::vector<uint32_t>{2048, 700}));
    ASSERT_TRUE(writer->finishWriting());
    auto decoded = AudioFileDecoder::loadWhole(folder.file("out.m4r"), engineStreamFormat());
    ASSERT_TRUE(decoded);
    EXPECT_NEAR(double(decoded->frames), 2048.0 + 700 + 1024, 1024.0);
}

}  // namespace kit
