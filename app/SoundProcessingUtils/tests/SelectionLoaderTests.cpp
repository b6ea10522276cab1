// The chain that decodes only what a render of its selection plays renders the same ringtone as the
// editor's chain over the whole file: the blocks handed to the writer are compared sample by sample.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <map>

#include "app/SoundProcessingUtils/SelectionLoader.h"
#include "app/SoundProcessingUtils/tests/ChainFixture.h"
#include "kit/media/AudioFileEncoder.h"

using namespace tunavo;

using chaintest::kRate;

namespace {

constexpr float kFadeRangeOfTheTool = 0.05f;

class SelectionLoaderTest : public chaintest::ChainTest {
protected:
    // The test tone, 50 seconds (and a few frames, so that the length is no whole number of the rates'
    // periods), in the given container and codec at the given rate.
    std::string makeSong(const std::string& name, const std::string& muxer, const std::string& codec,
                         int rate) {
        const auto path = folder.file(name);
        const uint32_t frames = 50 * uint32_t(rate) + (rate == int(kRate) ? 0 : 77);
        if (muxer == "wav") {
            mediatest::writeWav(path, frames, rate, mediatest::tone);
            return path;
        }
        const int64_t bitRate = codec == "pcm_s16le" ? 0 : 128000;
        auto encoder = kit::AudioFileEncoder::create(path, {muxer, codec, rate, 2, bitRate, ""});
        if (!encoder) std::abort();
        std::vector<int16_t> planes[2] = {std::vector<int16_t>(4096), std::vector<int16_t>(4096)};
        for (uint32_t done = 0; done < frames; done += 4096) {
            const uint32_t n = std::min<uint32_t>(4096, frames - done);
            for (int c = 0; c < 2; ++c)
                for (uint32_t j = 0; j < n; ++j) planes[c][j] = mediatest::tone(done + j, c);
            const int16_t* pointers[2] = {planes[0].data(), planes[1].data()};
            if (!(*encoder)->write(pointers, n)) std::abort();
        }
        if (!(*encoder)->finish()) std::abort();
        return path;
    }

    // Renders the chain with both fades and the pitch; the blocks the writer was given.
    std::vector<int16_t> renderOf(const std::shared_ptr<SoundPlayer>& chain, float pitch) {
        chain->setFadeIn(true);
        chain->setFadeOut(true);
        chain->setPitchMutation(pitch);
        recorder = std::make_shared<chaintest::RenderRecorder>();
        render(chain, folder.file("out.m4r"));
        EXPECT_EQ(recorder->endings, std::vector<std::string>{"fileRifled"});
        std::vector<int16_t> both = rendered[0];
        both.insert(both.end(), rendered[1].begin(), rendered[1].end());
        return both;
    }

    // The editor's chain: the whole file, the selection as fractions of it.
    std::shared_ptr<SoundPlayer> wholeFileChain(const std::string& path, double from, double to,
                                                bool reverse) {
        auto chain = SoundPlayer::initWithSoundURL(path);
        const double duration = chain->player()->duration();
        chain->setFadeDistanceRange(kFadeRangeOfTheTool);
        chain->selectPlayableChunkFrom(float(from / duration), float(to / duration));
        chain->setIsReverse(reverse);
        return chain;
    }
};

}  // namespace

TEST_F(SelectionLoaderTest, RendersWhatTheWholeFileChainRendersFromThePartItPlays) {
    struct Case {
        const char* name;
        const char* muxer;
        const char* codec;
        int rate;
        double from, to;
        bool reverse;
        float pitch;
        int tolerance;  // largest difference of a sample: none for PCM; a compressed stream's float decode,
                        // started afresh before the part, may round its last bit the other way
        double decodedSeconds;  // what the partial chain decodes
    };
    // Selections up to 42 s are held whole; longer ones only as far as the render plays them (42 s and
    // two blocks), with the fades the whole selection has. The selections held whole are a few seconds
    // long: a difference shows from the first block, and each second of a render costs the time-pitch
    // unit's work twice, in every build CI runs.
    const Case cases[] = {
        {"wav 10-15 s", "wav", "pcm_s16le", 44100, 10, 15, false, 0, 0, 5},
        {"wav 32.5-41 s reversed", "wav", "pcm_s16le", 44100, 32.5, 41, true, 0, 0, 8.5},
        {"wav 20-23 s +6 semitones", "wav", "pcm_s16le", 44100, 20, 23, false, 6, 0, 3},
        {"wav 0-50 s, longer than a ringtone, -6 semitones", "wav", "pcm_s16le", 44100, 0, 50, false, -6, 0,
         42.093},
        {"wav 0-50 s reversed", "wav", "pcm_s16le", 44100, 0, 50, true, 0, 0, 42.093},
        {"mp3 10-15 s", "mp3", "libmp3lame", 44100, 10, 15, false, 0, 1, 5},
        {"mp3 3-50 s reversed", "mp3", "libmp3lame", 44100, 3, 50, true, 0, 1, 42.093},
        {"m4a 10-15 s", "ipod", "aac", 44100, 10, 15, false, 0, 1, 5},
        // Another rate than the engine's: converted from a frame where the conversion's phase is the whole
        // file's, up to its last frames.
        {"wav 48 kHz 10-15 s", "wav", "pcm_s16le", 48000, 10, 15, false, 0, 0, 5},
        {"wav 22.05 kHz 2-50 s reversed", "wav", "pcm_s16le", 22050, 2, 50.0017, true, 0, 0, 42.093},
        {"mp3 48 kHz 44-50 s +6 semitones", "mp3", "libmp3lame", 48000, 44, 50, false, 6, 1, 6},
    };
    std::map<std::string, std::string> songs;
    for (const auto& c : cases) {
        const std::string key = std::string(c.muxer) + "/" + c.codec + "/" + std::to_string(c.rate);
        if (!songs.count(key))
            songs[key] = makeSong(std::string("song") + std::to_string(songs.size()) + "." +
                                      (std::string(c.muxer) == "ipod" ? "m4a" : c.muxer),
                                  c.muxer, c.codec, c.rate);
        const auto& path = songs[key];
        auto loader = SelectionLoader::open(path);
        ASSERT_TRUE(loader) << c.name;
        EXPECT_TRUE(loader->partial()) << c.name;
        auto whole = wholeFileChain(path, c.from, c.to, c.reverse);
        ASSERT_EQ(loader->lengthInFrames(), whole->player()->lengthInFrames()) << c.name;
        const auto expected = renderOf(whole, c.pitch);
        whole.reset();
        auto partial = loader->makeChain(c.from, c.to, c.reverse, kFadeRangeOfTheTool);
        ASSERT_TRUE(partial) << c.name;
        EXPECT_NEAR(double(loader->lastDecodedFrames()) / kRate, c.decodedSeconds, 0.001) << c.name;
        const auto got = renderOf(*partial, c.pitch);
        ASSERT_EQ(got.size(), expected.size()) << c.name;
        int largest = 0;
        for (size_t i = 0; i < got.size(); ++i) largest = std::max(largest, std::abs(got[i] - expected[i]));
        EXPECT_LE(largest, c.tolerance) << c.name;
        EXPECT_GT(std::count_if(got.begin(), got.end(), [](int16_t s) { return s != 0; }),
                  long(got.size() / 2))
            << c.name;
    }
}

// A file the loader cannot read is refused.
TEST_F(SelectionLoaderTest, RefusesWhatItCannotRead) {
    const auto garbage = folder.file("garbage.mp3");
    mediatest::writeWav(garbage, 0, int(kRate), mediatest::tone);
    std::ofstream(garbage, std::ios::trunc) << "not a sound at all";
    EXPECT_FALSE(SelectionLoader::open(garbage));
    EXPECT_FALSE(SelectionLoader::open(folder.file("missing.wav")));
}
