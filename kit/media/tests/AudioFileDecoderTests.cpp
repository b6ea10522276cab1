// The decoder over files that lie or are damaged: a container that declares far more (or fewer) frames than
// it holds, MP3 frames whose channel count or rate differ from the stream's, and the memory a whole-file
// load takes. The fixtures are written here with the kit's own encoder and patched in place.
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <sstream>

#include "kit/base/Log.h"
#include "kit/media/AudioFileDecoder.h"
#include "kit/media/tests/MediaFixtures.h"

namespace kit {

namespace decodertest {

using Bytes = std::vector<uint8_t>;

Bytes readBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void writeBytes(const std::string& path, const Bytes& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

uint32_t bigEndian32(const Bytes& bytes, size_t at) {
    return (uint32_t(bytes[at]) << 24) | (uint32_t(bytes[at + 1]) << 16) | (uint32_t(bytes[at + 2]) << 8) |
           uint32_t(bytes[at + 3]);
}

void putBigEndian32(Bytes& bytes, size_t at, uint32_t value) {
    for (int i = 0; i < 4; ++i) bytes[at + size_t(i)] = uint8_t(value >> (24 - 8 * i));
}

// Where a four-character box or tag name first occurs; aborts the test when it is missing.
size_t find(const Bytes& bytes, const char* tag) {
    const auto* start = bytes.data();
    const auto* found = std::search(start, start + bytes.size(), tag, tag + std::strlen(tag));
    EXPECT_NE(found, start + bytes.size()) << tag;
    return size_t(found - start);
}

void encode(const std::string& path, const AudioEncoderSettings& settings, uint32_t frames) {
    auto encoder = AudioFileEncoder::create(path, settings);
    ASSERT_TRUE(encoder) << encoder.error().toString();
    std::vector<std::vector<int16_t>> planes(size_t(settings.channels), std::vector<int16_t>(frames));
    std::vector<const int16_t*> pointers;
    for (int c = 0; c < settings.channels; ++c) {
        for (uint32_t j = 0; j < frames; ++j) planes[size_t(c)][j] = mediatest::tone(j, c);
        pointers.push_back(planes[size_t(c)].data());
    }
    ASSERT_TRUE((*encoder)->write(pointers.data(), frames));
    ASSERT_TRUE((*encoder)->finish());
}

// MPEG-1 layer III at 44.1 kHz, 128 kbit/s: the muxer's first frame carries the "Info" tag with the frame
// count.
void makeMp3(const std::string& path, uint32_t frames, int channels = 2) {
    encode(path, {"mp3", "libmp3lame", 44100, channels, 128000, ""}, frames);
}

void makeM4a(const std::string& path, uint32_t frames) {
    encode(path, {"ipod", "aac", 44100, 2, 128000, ""}, frames);
}

// The offsets of an MPEG-1 layer III stream's frames (after an ID3v2 tag, if any).
std::vector<size_t> mp3Frames(const Bytes& bytes) {
    static const int kBitRates[16] = {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 0};
    static const int kRates[4] = {44100, 48000, 32000, 0};
    size_t at = 0;
    if (bytes.size() > 10 && std::memcmp(bytes.data(), "ID3", 3) == 0)
        at = 10 + ((size_t(bytes[6]) << 21) | (size_t(bytes[7]) << 14) | (size_t(bytes[8]) << 7) | bytes[9]);
    std::vector<size_t> frames;
    while (at + 4 <= bytes.size() && bytes[at] == 0xFF && (bytes[at + 1] & 0xFE) == 0xFA) {
        const int bitRate = kBitRates[bytes[at + 2] >> 4];
        const int rate = kRates[(bytes[at + 2] >> 2) & 3];
        if (bitRate == 0 || rate == 0) break;
        frames.push_back(at);
        at += size_t(144 * bitRate * 1000 / rate + ((bytes[at + 2] >> 1) & 1));
    }
    return frames;
}

// Every frame the pull path gives at 44.1 kHz stereo, read in pieces of `piece` frames, one plane per
// channel.
ErrorOr<std::vector<std::vector<int16_t>>> pullAll(const std::string& path, uint32_t piece) {
    KIT_TRY(auto decoder, AudioFileDecoder::open(path));
    KIT_TRY_VOID(decoder->setClientFormat(44100, 2, SampleLayout::Int16Planar));
    std::vector<std::vector<int16_t>> planes(2);
    std::vector<int16_t> left(piece), right(piece);
    void* pointers[2] = {left.data(), right.data()};
    for (;;) {
        KIT_TRY(const uint32_t got, decoder->read(piece, pointers));
        if (got == 0) break;
        planes[0].insert(planes[0].end(), left.begin(), left.begin() + got);
        planes[1].insert(planes[1].end(), right.begin(), right.begin() + got);
    }
    return planes;
}

// The sink path (the whole-file load) and the pull path give the same frames.
void expectBothPathsAgree(const std::string& path, const LoadedAudio& loaded) {
    for (const uint32_t piece : {1000u, 4096u}) {
        auto pulled = pullAll(path, piece);
        ASSERT_TRUE(pulled) << pulled.error().toString();
        ASSERT_EQ((*pulled)[0].size(), loaded.frames) << piece;
        for (uint32_t c = 0; c < 2; ++c)
            ASSERT_EQ(std::memcmp((*pulled)[c].data(), loaded.buffers.samples(c), loaded.frames * 2), 0)
                << "channel " << c << " in pieces of " << piece;
    }
}

}  // namespace decodertest

using namespace decodertest;

// A container's declared length is a claim, not a size: whatever a file declares, the load holds the
// frames it really has, and the pull path gives the same.
TEST(AudioFileDecoderDeclaredLength, LoadsWhatTheFileHoldsWhateverItDeclares) {
    mediatest::TempFolder folder;
    const uint32_t frames = 5 * 44100;
    const auto mp3 = folder.file("tone.mp3");
    const auto m4a = folder.file("tone.m4a");
    makeMp3(mp3, frames);
    makeM4a(m4a, frames);
    const Bytes mp3Bytes = readBytes(mp3);
    const Bytes m4aBytes = readBytes(m4a);
    const size_t info = find(mp3Bytes, "Info");
    ASSERT_EQ(bigEndian32(mp3Bytes, info + 4) & 1, 1u) << "the Info tag carries a frame count";
    const uint32_t mp3Frames = bigEndian32(mp3Bytes, info + 8);

    struct Case {
        const char* name;
        const std::string* source;
        const Bytes* bytes;
        std::function<void(Bytes&)> patch;
        // Whether the length had to be counted by decoding (the timestamps being no measure); unchecked
        // when empty.
        std::optional<bool> counted = std::nullopt;
    };
    // In an M4A file the track's length is the smallest of the media header's duration, the sum of the
    // sample durations and the edit list's segment: all three are patched, with a media timescale of 1 Hz
    // (the edit list counts in the movie's milliseconds: below 2^28 it cuts the sound short).
    auto longM4a = [](uint32_t duration) {
        return [duration](Bytes& b) {
            const size_t mdhd = find(b, "mdhd");
            putBigEndian32(b, mdhd + 16, 1);
            putBigEndian32(b, mdhd + 20, duration);
            const size_t stts = find(b, "stts");
            const uint32_t entries = bigEndian32(b, stts + 8);
            putBigEndian32(b, stts + 12 + 8 * (entries - 1) + 4, duration);
            putBigEndian32(b, find(b, "elst") + 12, duration);
        };
    };
    const Case cases[] = {
        {"mp3 as made", &mp3, &mp3Bytes, [](Bytes&) {}},
        {"mp3 declaring one frame fewer", &mp3, &mp3Bytes,
         [&](Bytes& b) { putBigEndian32(b, info + 8, mp3Frames - 1); }},
        {"mp3 declaring one frame more", &mp3, &mp3Bytes,
         [&](Bytes& b) { putBigEndian32(b, info + 8, mp3Frames + 1); }},
        {"mp3 declaring 10 frames", &mp3, &mp3Bytes, [&](Bytes& b) { putBigEndian32(b, info + 8, 10); }},
        {"mp3 declaring 2^24 frames", &mp3, &mp3Bytes,
         [&](Bytes& b) { putBigEndian32(b, info + 8, 1u << 24); }},
        {"mp3 declaring 2^32-1 frames", &mp3, &mp3Bytes,
         [&](Bytes& b) { putBigEndian32(b, info + 8, 0xFFFFFFFFu); }},
        {"m4a as made", &m4a, &m4aBytes, [](Bytes&) {}, false},
        // The first entry of the table of sample times claims 2^31-1 samples of 2^32-1 ticks each: FFmpeg
        // reads the packets as one tick apart, so their timestamps span a few frames; the length is counted
        // by decoding.
        {"m4a whose first time entry lies", &m4a, &m4aBytes,
         [](Bytes& b) {
             const size_t stts = find(b, "stts");
             putBigEndian32(b, stts + 12, 0x7FFFFFFFu);
             putBigEndian32(b, stts + 16, 0xFFFFFFFFu);
         },
         true},
        {"m4a declaring 2^31-1 seconds", &m4a, &m4aBytes, longM4a(0x7FFFFFFFu)},
        {"m4a declaring 2^28 seconds", &m4a, &m4aBytes, longM4a(1u << 28)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes bytes = *c.bytes;
        c.patch(bytes);
        const auto path = folder.file(std::string("patched") + (c.source == &mp3 ? ".mp3" : ".m4a"));
        writeBytes(path, bytes);
        auto loaded = AudioFileDecoder::loadWhole(path, engineStreamFormat());
        ASSERT_TRUE(loaded) << loaded.error().toString();
        // The encoders' own delay and padding aside, the five seconds that were written.
        EXPECT_NEAR(double(loaded->frames), double(frames), 2048.0);
        ASSERT_EQ(loaded->buffers.list().mBuffers[1].mDataByteSize, loaded->frames * 2);
        expectBothPathsAgree(path, *loaded);
        // The length it states is what it holds too.
        auto decoder = AudioFileDecoder::open(path);
        ASSERT_TRUE(decoder);
        auto length = (*decoder)->measureLength();
        ASSERT_TRUE(length) << length.error().toString();
        EXPECT_EQ(length->frames, int64_t(loaded->frames));
        if (c.counted) {
            EXPECT_EQ(length->decoded, *c.counted);
        }
    }
}

// The length a decoder states is the frames a decode from start to end gives: an MP3 encoder's delay and
// padding (which its Info tag declares and the decode drops) are not counted, whether the container states
// its duration (read near the end only, or all of a short file) or leaves it to an estimate. Converted to
// the engine's rate, it is the length of the whole-file load.
TEST(AudioFileDecoderLength, IsWhatADecodeToTheEndGives) {
    mediatest::TempFolder folder;
    struct Case {
        const char* name;
        AudioEncoderSettings settings;
        uint32_t frames;
        const char* hide;  // a tag renamed in the file, so that the container states no frame count
    };
    const Case cases[] = {
        {"wav", {"wav", "pcm_s16le", 44100, 2, 0, ""}, 5 * 44100 + 77, nullptr},
        {"mp3, 5 s", {"mp3", "libmp3lame", 44100, 2, 128000, ""}, 5 * 44100 + 77, nullptr},
        {"mp3, under the measured tail", {"mp3", "libmp3lame", 44100, 2, 128000, ""}, 40000, nullptr},
        {"mp3, 48 kHz mono", {"mp3", "libmp3lame", 48000, 1, 96000, ""}, 3 * 48000 + 5, nullptr},
        {"mp3 without its Info tag", {"mp3", "libmp3lame", 44100, 2, 128000, ""}, 5 * 44100 + 77, "Info"},
        {"m4a", {"ipod", "aac", 44100, 2, 128000, ""}, 5 * 44100 + 77, nullptr},
        {"aac in ADTS", {"adts", "aac", 44100, 2, 128000, ""}, 3 * 44100 + 1, nullptr},
        {"flac", {"flac", "flac", 44100, 2, 0, ""}, 3 * 44100 + 1, nullptr},
        {"wav, 8 kHz", {"wav", "pcm_s16le", 8000, 2, 0, ""}, 2 * 8000 + 3, nullptr},
        {"wav, 768 kHz", {"wav", "pcm_s16le", 768000, 2, 0, ""}, 40000 + 1, nullptr},
        {"wav, 48 kHz, 3 frames", {"wav", "pcm_s16le", 48000, 2, 0, ""}, 3, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto path = folder.file(std::string("length.") + c.settings.muxer);
        encode(path, c.settings, c.frames);
        if (c.hide) {
            Bytes bytes = readBytes(path);
            std::memcpy(&bytes[find(bytes, c.hide)], "Junk", 4);
            writeBytes(path, bytes);
        }
        const auto channels = uint32_t(c.settings.channels);
        // Every sample a decoder gives from where it stands, in the file's own format; measured once the
        // first `before` frames are read (measured not at all when `before` is negative).
        const auto decodeAll = [&](AudioFileDecoder& decoder, int before, int64_t& length) {
            std::vector<int16_t> samples;
            std::vector<int16_t> scratch(size_t(channels) * 4096);
            void* planes[1] = {scratch.data()};
            EXPECT_TRUE(
                decoder.setClientFormat(c.settings.sampleRate, channels, SampleLayout::Int16Interleaved));
            for (int read = 0;; ++read) {
                if (read == before) {
                    auto measured = decoder.measureLength();
                    EXPECT_TRUE(measured) << measured.error().toString();
                    length = measured ? measured->frames : -1;
                    // A good file's timestamps are its measure: nothing is decoded to count it (which
                    // would cost the offline render a decode of the whole song).
                    EXPECT_FALSE(measured && measured->decoded);
                }
                auto got = decoder.read(read < before ? 1 : 4096, planes);
                EXPECT_TRUE(got) << got.error().toString();
                if (!got || *got == 0) break;
                samples.insert(samples.end(), scratch.begin(), scratch.begin() + long(*got * channels));
            }
            return samples;
        };
        // Measured before it decodes (on its own reader, which then starts over) or half way through a
        // decode (on a second reader), a decoder gives the frames of one never measured.
        int64_t unused = 0;
        auto unmeasured = AudioFileDecoder::open(path);
        ASSERT_TRUE(unmeasured) << unmeasured.error().toString();
        const std::vector<int16_t> expected = decodeAll(**unmeasured, -1, unused);
        int64_t midway = 0;
        auto reading = AudioFileDecoder::open(path);
        ASSERT_TRUE(reading) << reading.error().toString();
        EXPECT_EQ(decodeAll(**reading, 1, midway), expected);
        auto decoder = AudioFileDecoder::open(path);
        ASSERT_TRUE(decoder) << decoder.error().toString();
        int64_t length = 0;
        EXPECT_EQ(decodeAll(**decoder, 0, length), expected);
        const auto decoded = int64_t(expected.size() / channels);
        EXPECT_EQ(length, decoded);
        EXPECT_EQ(midway, decoded);
        // The encoders' own delay and padding aside, what was written.
        EXPECT_NEAR(double(decoded), double(c.frames), 2048.0);
        // At the engine's rate, what the whole-file load holds.
        const auto engine = engineStreamFormat();
        ASSERT_TRUE((*decoder)->setClientFormat(engine.mSampleRate, engine.mChannelsPerFrame,
                                                SampleLayout::Int16Planar));
        auto converted = (*decoder)->clientFramesFor(length);
        ASSERT_TRUE(converted) << converted.error().toString();
        auto loaded = AudioFileDecoder::loadWhole(path, engine);
        ASSERT_TRUE(loaded) << loaded.error().toString();
        EXPECT_EQ(*converted, int64_t(loaded->frames));
    }
}

// What the decoder refuses: sample rates outside 1-768 kHz (a header's rate is a claim too: 1 Hz would make
// each byte 44,100 frames), and files that are no sound file of the platform's containers, even where
// FFmpeg would follow them to a sound: a playlist naming an MP3 file beside it (which could as well name a
// server) or a concatenation script naming a WAV file.
TEST(AudioFileDecoderRefusals, RatesOutsideTheRangeAndFilesThatNameOtherFilesAreRefused) {
    mediatest::TempFolder folder;
    struct RateCase {
        int rate;
        bool opens;
    };
    const RateCase rates[] = {{999, false}, {1000, true}, {768000, true}, {768001, false}};
    for (const RateCase& c : rates) {
        SCOPED_TRACE(c.rate);
        const auto path = folder.file("rate.wav");
        mediatest::writeWav(path, 2000, c.rate, mediatest::tone, 1);
        auto decoder = AudioFileDecoder::open(path);
        auto loaded = AudioFileDecoder::loadWhole(path, engineStreamFormat());
        EXPECT_EQ(bool(decoder), c.opens);
        EXPECT_EQ(bool(loaded), c.opens);
        if (c.opens) {
            EXPECT_EQ((*decoder)->fileSampleRate(), c.rate);
            EXPECT_NEAR(double(loaded->frames), 2000.0 * 44100 / c.rate, 2.0 + 44100.0 / c.rate);
        } else {
            EXPECT_EQ(decoder.error().code, kAudioFileUnsupportedDataFormatError);
            EXPECT_EQ(loaded.error().code, kAudioFileUnsupportedDataFormatError);
        }
    }

    mediatest::writeWav(folder.file("sound.wav"), 44100, 44100, mediatest::tone);
    makeMp3(folder.file("sound.mp3"), 44100);
    struct NamingCase {
        const char* file;
        const char* text;
    };
    const NamingCase namers[] = {
        {"list.m3u8", "#EXTM3U\n#EXT-X-TARGETDURATION:1\n#EXTINF:1.0,\nsound.mp3\n#EXT-X-ENDLIST\n"},
        {"list.mp3", "#EXTM3U\n#EXT-X-TARGETDURATION:1\n#EXTINF:1.0,\nsound.mp3\n#EXT-X-ENDLIST\n"},
        {"script.m4a", "ffconcat version 1.0\nfile sound.wav\n"},
    };
    for (const NamingCase& c : namers) {
        SCOPED_TRACE(c.file);
        const auto path = folder.file(c.file);
        std::ofstream(path) << c.text;
        auto decoder = AudioFileDecoder::open(path);
        ASSERT_FALSE(decoder);
        EXPECT_EQ(decoder.error().domain, AudioFileErrorDomain);
        EXPECT_FALSE(AudioFileDecoder::loadWhole(path, engineStreamFormat()));
    }
}

// Damaged MP3 frames that decode with another channel count or rate than the stream's first frames are
// converted like the others; the frames before them are those of the undamaged file. The MPEG parser takes
// a changed header for damage until it has seen it four times in a row, so four frames make the smallest
// run that reaches the decoder.
TEST(AudioFileDecoderDamagedFrames, FramesOfAnotherLayoutOrRateAreConverted) {
    mediatest::TempFolder folder;
    for (const int channels : {1, 2}) {
        const auto clean = folder.file("clean.mp3");
        makeMp3(clean, 12 * 1152, channels);
        const Bytes cleanBytes = readBytes(clean);
        const auto frames = mp3Frames(cleanBytes);
        ASSERT_GE(frames.size(), 12u);
        auto reference = AudioFileDecoder::loadWhole(clean, engineStreamFormat());
        ASSERT_TRUE(reference) << reference.error().toString();

        struct Case {
            const char* name;
            std::function<void(uint8_t* header)> patch;
        };
        const Case cases[] = {
            // Channel mode 3 is one channel, 0 two.
            {"the other channel count",
             [&](uint8_t* h) { h[3] = uint8_t((h[3] & 0x3F) | (channels == 2 ? 0xC0 : 0)); }},
            {"48 kHz", [](uint8_t* h) { h[2] = uint8_t((h[2] & 0xF3) | (1 << 2)); }},
            {"32 kHz", [](uint8_t* h) { h[2] = uint8_t((h[2] & 0xF3) | (2 << 2)); }},
        };
        struct Run {
            size_t first;
            size_t count;
        };
        // Three frames (taken for damage and dropped), four in the middle, the last four.
        const Run runs[] = {{3, 3}, {3, 4}, {frames.size() - 4, 4}};
        for (const Case& c : cases) {
            for (const Run& run : runs) {
                SCOPED_TRACE(std::string(c.name) + " in frames " + std::to_string(run.first) + " to " +
                             std::to_string(run.first + run.count - 1) + " of a " + std::to_string(channels) +
                             "-channel file");
                Bytes bytes = cleanBytes;
                for (size_t k = run.first; k < run.first + run.count; ++k) c.patch(bytes.data() + frames[k]);
                const auto path = folder.file("damaged.mp3");
                writeBytes(path, bytes);
                LogCapture quiet;
                // A frame of another rate has another length: the parser may lose the frames after it until
                // it finds the next header, but never makes frames up. Frame 0 is the Info tag and the
                // decoder's delay comes off the start: the sound of the frames before the run is as in the
                // clean file.
                const double most = double(reference->frames) + double(run.count + 1) * 1152;
                const uint32_t intact = std::min(uint32_t(run.first - 2) * 1152, reference->frames);
                // First the pull path alone, in the file's own format, interleaved, as the peak analysis
                // reads it.
                auto decoder = AudioFileDecoder::open(path);
                ASSERT_TRUE(decoder);
                const uint32_t own = (*decoder)->fileChannels();
                ASSERT_TRUE((*decoder)->setClientFormat((*decoder)->fileSampleRate(), own,
                                                        SampleLayout::Int16Interleaved));
                std::vector<int16_t> block(4096 * size_t(own));
                void* planes[1] = {block.data()};
                uint32_t total = 0;
                for (;;) {
                    auto got = (*decoder)->read(4096, planes);
                    ASSERT_TRUE(got) << got.error().toString();
                    if (*got == 0) break;
                    total += *got;
                }
                EXPECT_LE(double(total), most * (*decoder)->fileSampleRate() / 44100 + 1152);
                EXPECT_GE(double(total), double(intact) * (*decoder)->fileSampleRate() / 44100);
                auto loaded = AudioFileDecoder::loadWhole(path, engineStreamFormat());
                ASSERT_TRUE(loaded) << loaded.error().toString();
                EXPECT_LE(double(loaded->frames), most);
                ASSERT_GE(loaded->frames, intact);
                for (uint32_t ch = 0; ch < 2; ++ch)
                    ASSERT_EQ(
                        std::memcmp(loaded->buffers.samples(ch), reference->buffers.samples(ch), intact * 2),
                        0);
                expectBothPathsAgree(path, *loaded);
            }
        }
    }
}

namespace decodertest {

// The process's resident size and its peak since the last reset, in bytes, from /proc/self/status.
struct Resident {
    size_t now = 0;
    size_t peak = 0;
};

Resident resident() {
    std::ifstream status("/proc/self/status");
    std::string line;
    Resident r;
    while (std::getline(status, line)) {
        size_t kb = 0;
        if (std::sscanf(line.c_str(), "VmRSS: %zu kB", &kb) == 1) r.now = kb * 1024;
        if (std::sscanf(line.c_str(), "VmHWM: %zu kB", &kb) == 1) r.peak = kb * 1024;
    }
    return r;
}

// Sets the peak back to the present size (Linux's clear_refs value 5); false where that is not allowed.
bool resetPeak() {
    std::ofstream refs("/proc/self/clear_refs");
    refs << "5";
    refs.flush();
    return bool(refs);
}

// The sanitizers keep memory of their own beside the program's (shadow memory, a quarantine of freed
// blocks that stay resident), which would swamp what is measured here.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kSanitizerMemory = true;
#elif defined(__has_feature)
constexpr bool kSanitizerMemory = __has_feature(address_sanitizer) || __has_feature(thread_sanitizer);
#else
constexpr bool kSanitizerMemory = false;
#endif

}  // namespace decodertest

// The whole-file load holds the song once: beside the decoded sound it needs only the decoder's own
// buffers, never a second copy of the sound (a zero-filled or copied plane shows as half the sound more).
TEST(AudioFileDecoderMemory, AWholeFileLoadHoldsTheSoundOnce) {
    if (kSanitizerMemory) GTEST_SKIP() << "the sanitizer's own memory hides the load's";
    mediatest::TempFolder folder;
    // Three minutes: 31.8 MB of decoded sound, far above the decoder's own few megabytes.
    const uint32_t frames = 180 * 44100;
    const auto wav = folder.file("song.wav");
    mediatest::writeWav(wav, frames, 44100, mediatest::tone);
    const auto m4a = folder.file("song.m4a");
    makeM4a(m4a, frames);
    for (const auto& path : {wav, m4a}) {
        SCOPED_TRACE(path);
        if (!resetPeak()) GTEST_SKIP() << "the peak resident size cannot be reset here";
        const Resident before = resident();
        auto loaded = AudioFileDecoder::loadWhole(path, engineStreamFormat());
        const Resident after = resident();
        ASSERT_TRUE(loaded) << loaded.error().toString();
        const double sound = double(loaded->frames) * 4;
        const double extra = double(after.peak) - double(before.now) - sound;
        // A second copy of one channel, or a zero-filled one, adds a half.
        EXPECT_LT(extra, 0.25 * sound + 2e6) << "peak " << after.peak << " from " << before.now;
    }
}

}  // namespace kit

namespace kit {

namespace decodertest {

// Loads `path` in a child process whose address space may grow by `extra` bytes at most. Its exit status:
// kLoaded, kRefused (an audio file error), kOtherError, kThrew (an exception, which the test runner in the
// child would otherwise catch and carry on), kNoLimit (none could be set); a crash gives 128 and the signal.
constexpr int kLoaded = 40, kRefused = 41, kOtherError = 42, kThrew = 43, kNoLimit = 44;

int loadWithin(const std::string& path, size_t extra) {
    const pid_t child = fork();
    if (child == 0) {
        size_t kb = 0;
        std::ifstream status("/proc/self/status");
        std::string line;
        while (std::getline(status, line)) std::sscanf(line.c_str(), "VmSize: %zu kB", &kb);
        const rlimit limit{kb * 1024 + extra, kb * 1024 + extra};
        if (kb == 0 || setrlimit(RLIMIT_AS, &limit) != 0) _exit(kNoLimit);
        try {
            auto loaded = AudioFileDecoder::loadWhole(path, engineStreamFormat());
            _exit(loaded ? kLoaded : loaded.error().domain == AudioFileErrorDomain ? kRefused : kOtherError);
        } catch (...) {
            _exit(kThrew);
        }
    }
    int status = 0;
    if (child < 0 || waitpid(child, &status, 0) != child) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

}  // namespace decodertest

// A sound that cannot be held is refused with an error, never an abort: with 64 MB more address space, a
// file of three minutes (32 MB in the engine's format) loads and one of thirty (318 MB) is refused. The
// files are 8 kHz mono, so that little is written to make them; the margin on the refused side leaves room
// for the free memory the process's heap already has. A sound that fits loads even when the room the
// decoder would rather make cannot be had: an M4A of five seconds declaring 2^31-1 seconds, whose last box
// (a hole in the file, so nothing is written) takes it to 2 GB, makes the declared room and the room
// projected from the bytes read so far too large for the limit, and the load makes only the room it needs.
TEST(AudioFileDecoderMemory, ASoundBeyondTheMemoryAtHandIsRefused) {
    if (kSanitizerMemory) GTEST_SKIP() << "the sanitizers reserve address space of their own";
    mediatest::TempFolder folder;
    struct Case {
        const char* name;
        std::function<std::string()> make;
        int status;
    };
    const auto wav = [&](uint32_t seconds) {
        return [&folder, seconds] {
            const auto path = folder.file("song.wav");
            mediatest::writeWav(path, seconds * 8000, 8000, mediatest::tone, 1);
            return path;
        };
    };
    const Case cases[] = {
        {"wav, 180 s", wav(180), kLoaded},
        {"wav, 1800 s", wav(1800), kRefused},
        {"m4a of 5 s in 2 GB, declaring 2^31-1 s",
         [&folder] {
             const auto path = folder.file("song.m4a");
             makeM4a(path, 5 * 44100);
             Bytes bytes = readBytes(path);
             const size_t mdhd = find(bytes, "mdhd");
             putBigEndian32(bytes, mdhd + 16, 1);
             putBigEndian32(bytes, mdhd + 20, 0x7FFFFFFFu);
             const size_t stts = find(bytes, "stts");
             putBigEndian32(bytes, stts + 12 + 8 * (bigEndian32(bytes, stts + 8) - 1) + 4, 0x7FFFFFFFu);
             putBigEndian32(bytes, find(bytes, "elst") + 12, 0x7FFFFFFFu);
             const uint32_t freeBytes = (2u << 30) - uint32_t(bytes.size());
             for (const uint8_t byte : {uint8_t(freeBytes >> 24), uint8_t(freeBytes >> 16),
                                        uint8_t(freeBytes >> 8), uint8_t(freeBytes)})
                 bytes.push_back(byte);
             for (const char c : {'f', 'r', 'e', 'e'}) bytes.push_back(uint8_t(c));
             writeBytes(path, bytes);
             EXPECT_EQ(::truncate(path.c_str(), off_t(2) << 30), 0);
             return path;
         },
         kLoaded},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(loadWithin(c.make(), size_t(64) << 20), c.status);
    }
}

// The judgement of a file's first bytes is the open's own: bytes it passes open as a sound (an MP3 behind
// bytes that are no frame included, whose frames the open finds), and bytes it refuses do not, a format
// FFmpeg reads that is no sound container among them. Only the first StartCheckBytes count.
TEST(AudioFileDecoderStart, FirstBytesAreJudgedAsTheOpenJudgesThem) {
    mediatest::TempFolder folder;
    const auto mp3 = folder.file("tone.mp3");
    const auto m4a = folder.file("tone.m4a");
    const auto wav = folder.file("tone.wav");
    makeMp3(mp3, 44100);
    makeM4a(m4a, 44100);
    encode(wav, {"wav", "pcm_s16le", 44100, 2, 0, ""}, 44100);
    auto text = [](const std::string& value) { return Bytes(value.begin(), value.end()); };
    auto joined = [](Bytes head, const Bytes& tail) {
        head.insert(head.end(), tail.begin(), tail.end());
        return head;
    };
    const Bytes mp3Bytes = readBytes(mp3);
    std::string html = "<!DOCTYPE html>\n<html><head><title>Not found</title></head><body>";
    while (html.size() < 3000) html += "<p>The sound you asked for is not here.</p>\n";
    html += "</body></html>\n";
    // An ID3v2 tag (a cover picture, say) of 100,000 bytes: its length in four 7-bit digits.
    constexpr size_t TagBytes = 100000;
    Bytes longTag = {'I',
                     'D',
                     '3',
                     4,
                     0,
                     0,
                     uint8_t(TagBytes >> 21 & 0x7F),
                     uint8_t(TagBytes >> 14 & 0x7F),
                     uint8_t(TagBytes >> 7 & 0x7F),
                     uint8_t(TagBytes & 0x7F)};
    longTag.resize(10 + TagBytes, 0);
    static_assert(TagBytes > AudioFileDecoder::StartCheckBytes);
    const Bytes png = joined(Bytes{0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n', 0, 0, 0, 13},
                             text(std::string("IHDR") + std::string(2000, '\x01')));
    struct Case {
        const char* name;
        Bytes bytes;
        bool accepted;
    };
    const std::vector<Case> cases = {
        {"an MP3 as made", mp3Bytes, true},
        {"an MP3 behind 1,000 zero bytes", joined(Bytes(1000, 0), mp3Bytes), true},
        {"an MP3 behind a line of text", joined(text("this is no frame of sound\n"), mp3Bytes), true},
        {"an MP3 behind a tag longer than the bytes judged", joined(longTag, mp3Bytes), true},
        {"an MPEG-4 file", readBytes(m4a), true},
        {"a WAVE file", readBytes(wav), true},
        {"an HTML page", text(html), false},
        {"a PNG picture", png, false},
        {"a playlist", text("#EXTM3U\n#EXTINF:10,\nhttp://example.invalid/a.mp3\n"), false},
        {"a single byte", Bytes{0xFF}, false},
        {"nothing", Bytes{}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string_view bytes(reinterpret_cast<const char*>(c.bytes.data()), c.bytes.size());
        const auto refusal = AudioFileDecoder::startRefusal(bytes);
        EXPECT_EQ(!refusal, c.accepted) << refusal.value_or("accepted");
        EXPECT_TRUE(!refusal || !refusal->empty()) << "a refusal says why";
        EXPECT_EQ(
            AudioFileDecoder::startRefusal(bytes.substr(0, AudioFileDecoder::StartCheckBytes)).has_value(),
            refusal.has_value());
        const auto path = folder.file("judged");
        writeBytes(path, c.bytes);
        auto opened = AudioFileDecoder::open(path);
        EXPECT_EQ(bool(opened), c.accepted) << (opened ? std::string("opened") : opened.error().toString());
    }
}

}  // namespace kit
