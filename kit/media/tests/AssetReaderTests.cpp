// The asset reader: a track read whole as 16-bit interleaved buffers at its own rate and channel count,
// and the ways a read ends (completed, failed, cancelled).
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "kit/media/library/AssetReader.h"
#include "kit/media/tests/MediaFixtures.h"

namespace {

using kit::AssetReader;

// Wraps a plain path as a file URL asset, the form the reader takes its tracks from.
std::shared_ptr<kit::URLAsset> assetAt(const std::string& path) {
    return kit::URLAsset::create(kit::Url::fileUrl(path));
}

// Compares what the reader delivers with the generator that wrote the file, for a stereo track, a
// mono track and a very short one.
TEST(AssetReader, ReadsTheWholeTrackInterleavedAtItsOwnRateAndChannels) {
    mediatest::TempFolder folder;
    const struct {
        int rate;
        int channels;
        uint32_t frames;
    } cases[] = {{22050, 2, 30000}, {44100, 1, 8192}, {8000, 1, 100}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.rate << " Hz, " << c.channels << " channels");
        // Each case overwrites the same file; the previous case's reader and asset are gone by
        // then.
        const std::string path = folder.path() + "/tone.wav";
        mediatest::writeWav(path, c.frames, c.rate, mediatest::tone, c.channels);
        auto asset = assetAt(path);
        const auto tracks = asset->tracksWithMediaType(kit::AVMediaTypeAudio);
        ASSERT_EQ(tracks.size(), 1u);
        auto reader = AssetReader::create(asset, tracks[0]);
        ASSERT_TRUE(reader);
        // Creating a reader does not start it: the status stays Unknown until startReading().
        EXPECT_EQ((*reader)->status(), kit::AVAssetReaderStatusUnknown);
        ASSERT_TRUE((*reader)->startReading());
        EXPECT_EQ((*reader)->status(), kit::AVAssetReaderStatusReading);

        std::vector<int16_t> samples;
        // A null buffer ends the loop on completion and on failure alike, so the status check
        // after it tells which one happened.
        while (auto buffer = (*reader)->copyNextSampleBuffer()) {
            EXPECT_EQ(buffer->channels, uint32_t(c.channels));
            EXPECT_EQ(buffer->sampleRate, c.rate);
            EXPECT_LE(buffer->frames, AssetReader::kFramesPerBuffer);
            // Two bytes per 16-bit sample: a stereo buffer of 1000 frames holds 4000 bytes.
            EXPECT_EQ(buffer->dataLength(), size_t(buffer->frames) * c.channels * 2);
            samples.insert(samples.end(), buffer->samples.begin(), buffer->samples.end());
        }
        EXPECT_EQ((*reader)->status(), kit::AVAssetReaderStatusCompleted);
        // Asking again after the end gives nothing.
        EXPECT_FALSE((*reader)->copyNextSampleBuffer());
        // The stereo case must give 30000 * 2 = 60000 samples, so no frame is lost or repeated
        // between buffers.
        ASSERT_EQ(samples.size(), size_t(c.frames) * c.channels);
        // First, middle and last frame. In the stereo case frame 15000, channel 1 is sample 30001;
        // exact equality shows that the samples pass through unchanged.
        for (uint32_t frame : {0u, c.frames / 2, c.frames - 1})
            for (int channel = 0; channel < c.channels; ++channel)
                EXPECT_EQ(samples[size_t(frame) * c.channels + channel], mediatest::tone(frame, channel));
    }
}

TEST(AssetReader, AReadEndsFailedOrCancelled) {
    mediatest::TempFolder folder;
    const std::string path = folder.path() + "/tone.wav";
    mediatest::writeWav(path, 40000, 44100, mediatest::tone, 2);

    {  // cancelled after the first buffer
        auto asset = assetAt(path);
        auto reader = AssetReader::create(asset, asset->tracksWithMediaType(kit::AVMediaTypeAudio)[0]);
        ASSERT_TRUE((*reader)->startReading());
        EXPECT_TRUE((*reader)->copyNextSampleBuffer());
        (*reader)->cancelReading();
        EXPECT_EQ((*reader)->status(), kit::AVAssetReaderStatusCancelled);
        // After a cancel no buffer comes, and asking for one must not turn the status into
        // Completed or Failed.
        EXPECT_FALSE((*reader)->copyNextSampleBuffer());
        EXPECT_EQ((*reader)->status(), kit::AVAssetReaderStatusCancelled);
    }
    {  // the file went away between describing and reading it
        auto asset = assetAt(path);
        auto reader = AssetReader::create(asset, asset->tracksWithMediaType(kit::AVMediaTypeAudio)[0]);
        // The reader already exists, so the missing file shows up in startReading(), which returns
        // false and leaves an error.
        std::filesystem::rename(path, path + ".gone");
        EXPECT_FALSE((*reader)->startReading());
        EXPECT_EQ((*reader)->status(), kit::AVAssetReaderStatusFailed);
        EXPECT_TRUE((*reader)->error());
        EXPECT_FALSE((*reader)->copyNextSampleBuffer());
        // Put back under its old name, since the next block opens the same path.
        std::filesystem::rename(path + ".gone", path);
    }
    {  // a track the asset does not have, and no asset
        auto asset = assetAt(path);
        kit::AssetTrack stranger;
        // An id that the asset's single track is not expected to have. Creation is refused
        // outright here, rather than giving a reader that fails later.
        stranger.trackID = 7;
        EXPECT_FALSE(AssetReader::create(asset, stranger));
        EXPECT_FALSE(AssetReader::create(nullptr, stranger));
    }
}

}  // namespace
