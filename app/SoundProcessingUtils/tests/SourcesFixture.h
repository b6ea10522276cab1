// Fixtures of the sound-source tests: a device home with a music folder, small sound files generated with
// the kit's encoder (tags added by a stream copy through libavformat), decoding and packet reading for
// comparisons, and a converter delegate that records each callback with the thread it came on.
#pragma once

#include <gtest/gtest.h>

extern "C" {
#include <libavformat/avformat.h>
}

#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "app/Catalogue/tests/CatalogueTestSupport.h"
#include "app/SoundProcessingUtils/SoundsFileConverter.h"
#include "kit/base/Log.h"
#include "kit/base/Thread.h"
#include "kit/foundation/loop/ManualClockScope.h"
#include "kit/foundation/loop/Queues.h"
#include "kit/foundation/loop/RunLoop.h"
#include "kit/foundation/system/Sandbox.h"
#include "kit/media/AudioFileDecoder.h"
#include "kit/media/AudioFileEncoder.h"
#include "kit/media/library/MediaLibrary.h"
#include "kit/media/tests/MediaFixtures.h"

namespace tunavo::sourcestest {

// An absent field writes no tag at all; with both absent, makeSound skips the tagged copy.
struct Tags {
    std::optional<std::string> title;
    std::optional<std::string> artist;
};

// The defaults give one second of 16-bit stereo. The length is counted in frames at the file's own
// rate, so 44,100 frames at 22,050 Hz last two seconds.
struct SoundSpec {
    std::string muxer = "wav";
    std::string codec = "pcm_s16le";
    int rate = 44100;
    int channels = 2;
    uint32_t frames = 44100;
};

// Copies every stream of `source` into `destination` through the named muxer, with the tags.
inline void copyWithTags(const std::string& source, const std::string& destination, const std::string& muxer,
                         const Tags& tags) {
    AVFormatContext* input = nullptr;
    ASSERT_GE(avformat_open_input(&input, source.c_str(), nullptr, nullptr), 0);
    ASSERT_GE(avformat_find_stream_info(input, nullptr), 0);
    AVFormatContext* output = nullptr;
    ASSERT_GE(avformat_alloc_output_context2(&output, nullptr, muxer.c_str(), destination.c_str()), 0);
    AVStream* in = input->streams[0];
    AVStream* out = avformat_new_stream(output, nullptr);
    ASSERT_GE(avcodec_parameters_copy(out->codecpar, in->codecpar), 0);
    // The tag belongs to the source container; zero lets the output muxer choose one that it
    // accepts.
    out->codecpar->codec_tag = 0;
    out->time_base = in->time_base;
    // The tags go in before the header is written, since a muxer may write its metadata there.
    if (tags.title) av_dict_set(&output->metadata, "title", tags.title->c_str(), 0);
    if (tags.artist) av_dict_set(&output->metadata, "artist", tags.artist->c_str(), 0);
    ASSERT_GE(avio_open(&output->pb, destination.c_str(), AVIO_FLAG_WRITE), 0);
    ASSERT_GE(avformat_write_header(output, nullptr), 0);
    AVPacket* packet = av_packet_alloc();
    while (av_read_frame(input, packet) >= 0) {
        // The muxer may replace the requested time base while writing the header, so timestamps
        // are converted with the value the output stream holds now.
        av_packet_rescale_ts(packet, in->time_base, out->time_base);
        // The byte offset was that of the source file; -1 marks it as unknown for the output.
        packet->pos = -1;
        // This call takes over the packet's data and leaves the packet blank, so the loop needs no
        // unref of its own.
        ASSERT_GE(av_interleaved_write_frame(output, packet), 0);
    }
    av_packet_free(&packet);
    // The trailer completes the file and needs the output still open, so it comes before the
    // close. Freeing the context would not close what avio_open opened.
    av_write_trailer(output);
    avio_closep(&output->pb);
    avformat_free_context(output);
    avformat_close_input(&input);
}

// A tone file; with tags, written untagged first and then copied with them.
inline void makeSound(const std::string& path, const SoundSpec& spec, const Tags& tags = {}) {
    const bool tagged = tags.title || tags.artist;
    // The stream copy reads one file while writing another, so the untagged sound gets a name of
    // its own and is removed after the copy.
    const std::string plain = tagged ? path + ".plain" : path;
    // Only the two lossy codecs get a bit rate; every other codec name passes 0.
    const int64_t bitRate = spec.codec == "aac" || spec.codec == "libmp3lame" ? 128000 : 0;
    auto encoder =
        kit::AudioFileEncoder::create(plain, {spec.muxer, spec.codec, spec.rate, spec.channels, bitRate});
    ASSERT_TRUE(encoder) << encoder.error().toString();
    std::vector<std::vector<int16_t>> planes(size_t(spec.channels), std::vector<int16_t>(4096));
    for (uint32_t done = 0; done < spec.frames;) {
        // The last block may be short: 44,100 frames are ten blocks of 4,096 and one of 3,140.
        const uint32_t n = std::min<uint32_t>(4096, spec.frames - done);
        std::vector<const int16_t*> pointers;
        for (int c = 0; c < spec.channels; ++c) {
            // The tone is asked for by its frame in the whole file, so the wave runs on across
            // block borders.
            for (uint32_t j = 0; j < n; ++j) planes[size_t(c)][j] = mediatest::tone(done + j, c);
            pointers.push_back(planes[size_t(c)].data());
        }
        ASSERT_TRUE((*encoder)->write(pointers.data(), n));
        done += n;
    }
    // The file must be complete before copyWithTags opens it.
    ASSERT_TRUE((*encoder)->finish());
    if (!tagged) return;
    copyWithTags(plain, path, spec.muxer, tags);
    std::filesystem::remove(plain);
}

inline SoundSpec m4a(uint32_t frames = 44100) {
    return {"ipod", "aac", 44100, 2, frames};
}
inline SoundSpec mp3(uint32_t frames = 44100) {
    return {"mp3", "libmp3lame", 44100, 2, frames};
}
inline SoundSpec wav(uint32_t frames = 44100, int rate = 44100, int channels = 2) {
    return {"wav", "pcm_s16le", rate, channels, frames};
}
// AIFF stores its samples with the high byte first, hence the big-endian codec.
inline SoundSpec aif(uint32_t frames = 44100) {
    return {"aiff", "pcm_s16be", 44100, 2, frames};
}

// Every sample of the file at its own rate and channel count, interleaved.
inline std::vector<int16_t> decodeAll(const std::string& path) {
    // A file that cannot be opened, or whose format is refused, gives an empty result. A read that
    // fails midway ends the loop and keeps the samples read so far, so a comparison should also
    // look at the length.
    auto decoder = kit::AudioFileDecoder::open(path);
    if (!decoder) return {};
    const uint32_t channels = (*decoder)->fileChannels();
    if (!(*decoder)->setClientFormat((*decoder)->fileSampleRate(), channels,
                                     kit::SampleLayout::Int16Interleaved))
        return {};
    std::vector<int16_t> all;
    // Interleaved samples share one plane, so 4,096 frames need that many samples for each
    // channel. The count returned by read is in frames and is multiplied by the channels in the
    // same way.
    std::vector<int16_t> block(4096 * channels);
    while (true) {
        void* planes[1] = {block.data()};
        auto got = (*decoder)->read(4096, planes);
        if (!got || *got == 0) break;
        all.insert(all.end(), block.begin(), block.begin() + *got * channels);
    }
    return all;
}

// The payloads of the file's audio packets, in order.
inline std::vector<std::string> audioPackets(const std::string& path) {
    std::vector<std::string> packets;
    AVFormatContext* input = nullptr;
    if (avformat_open_input(&input, path.c_str(), nullptr, nullptr) < 0) return packets;
    avformat_find_stream_info(input, nullptr);
    AVPacket* packet = av_packet_alloc();
    while (av_read_frame(input, packet) >= 0) {
        // Packets of other streams, such as a cover picture, are left out, so files that differ
        // only there compare equal.
        if (input->streams[packet->stream_index]->codecpar->codec_type == AVMEDIA_TYPE_AUDIO)
            packets.emplace_back(reinterpret_cast<const char*>(packet->data), size_t(packet->size));
        // Each packet read holds a reference to its data, which has to be released before the next
        // read; the string above has its own copy.
        av_packet_unref(packet);
    }
    av_packet_free(&packet);
    avformat_close_input(&input);
    return packets;
}

// A file that cannot be opened gives the same empty string as an empty file.
inline std::string readBytes(const std::string& path) {
    std::string bytes;
    if (FILE* file = std::fopen(path.c_str(), "rb")) {
        char buffer[65536];
        size_t got;
        while ((got = std::fread(buffer, 1, sizeof buffer, file)) > 0) bytes.append(buffer, got);
        std::fclose(file);
    }
    return bytes;
}

// Records "<callback> <argument>", with " @worker" when it did not come on the main thread.
class RecordingConverterDelegate : public SoundsFileConverterDelegate {
public:
    void exportProgress(float fraction) override { record(kit::format("exportProgress %.2f", fraction)); }
    // The fraction is kept out of the event's text, so that repeated calls give equal events which
    // can be folded. The lock is taken only after record returns, because record locks the same
    // mutex, which is not recursive.
    void conversionProgress(float fraction) override {
        record("conversionProgress");
        std::lock_guard lock(m_mutex);
        progress.push_back(fraction);
    }
    void soundConvertedToURL(const kit::Url& url) override {
        // Only the last path component is recorded, so expectations do not depend on where the
        // test's folder lies.
        record("soundConvertedToURL " + url.lastPathComponent());
    }
    void soundExportedToURL(const kit::Url& url) override {
        record("soundExportedToURL " + url.lastPathComponent());
    }
    void failedToConvertSound(const std::string& path) override {
        record("failedToConvertSound " + name(path));
    }
    void failedToExportSoundWithError(const std::string& text) override {
        record("failedToExportSoundWithError " + text);
    }
    void failedToCreatePeaksArray(const std::string& path) override {
        record("failedToCreatePeaksArray " + name(path));
    }
    void peaksArrayCreated(const std::string& path) override { record("peaksArrayCreated " + name(path)); }

    // The events with runs of conversionProgress folded into one.
    std::vector<std::string> events() {
        // An event is dropped only if it equals the one before and reads exactly
        // "conversionProgress": three in a row become one. Other repeats stay, also those of
        // progress with " @worker" at the end.
        std::lock_guard lock(m_mutex);
        std::vector<std::string> folded;
        for (const auto& event : m_events)
            if (folded.empty() || folded.back() != event || event != "conversionProgress")
                folded.push_back(event);
        return folded;
    }
    bool has(const std::string& prefix) {
        std::lock_guard lock(m_mutex);
        // Matches at the start of the event only, so a callback's name finds it whatever its
        // argument or thread.
        for (const auto& event : m_events)
            if (event.rfind(prefix, 0) == 0) return true;
        return false;
    }
    // Filled under the mutex but read directly by tests, so read it once no more callbacks can
    // come.
    std::vector<float> progress;

private:
    static std::string name(const std::string& path) {
        return std::filesystem::path(path).filename().string();
    }
    void record(const std::string& event) {
        std::lock_guard lock(m_mutex);
        // The thread is checked here, in the callback's own call, since record runs on whichever
        // thread the converter used.
        m_events.push_back(kit::isMainThread() ? event : event + " @worker");
    }
    std::mutex m_mutex;
    std::vector<std::string> m_events;
};

// A device home with the music library in its "Music" folder, on the manual clock.
class SourcesTest : public ::testing::Test {
protected:
    SourcesTest() {
        std::filesystem::create_directories(musicFolder());
        kit::MediaLibrary::setLibraryFolder(musicFolder());
    }
    ~SourcesTest() override {
        // Work on the global queue may still use files in the home. This body runs before the
        // members are destroyed, so the wait comes while the folder still exists.
        kit::GlobalQueue::waitIdle(30);
        kit::MediaLibrary::setLibraryFolder("");
    }
    std::string musicFolder() const { return home.path() + "/Music"; }
    std::string music(const std::string& name) const { return musicFolder() + "/" + name; }
    std::string caches(const std::string& name) const {
        return kit::Sandbox::join(kit::Sandbox::cachesPath(), name);
    }
    // Gives the first item with that title. A missing one marks the test as failed but does not
    // stop it, so the caller must expect null.
    std::shared_ptr<kit::MediaItem> item(const std::string& title) {
        for (const auto& song : kit::MediaLibrary::items())
            if (song->title() == title) return song;
        ADD_FAILURE() << "no song titled " << title;
        return nullptr;
    }
    // Pumps the main loop (real time) until the condition holds.
    static bool waitFor(const std::function<bool()>& condition) {
        // The limit keeps a condition that never holds from hanging the test run.
        return kit::RunLoop::main().runUntil(condition, 30);
    }

    // Members are built in this order and destroyed in reverse, so the home outlives the manual
    // clock and is ready when the constructor's body creates the music folder in it.
    tunavo::testing::TemporaryHome home;
    kit::ManualClockScope clock;
};

}  // namespace tunavo::sourcestest
