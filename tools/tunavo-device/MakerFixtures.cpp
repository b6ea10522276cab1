// Makes the sound files of the ringtone maker's device script in the folder given: "Test Song.m4a", a
// 60-second stereo AAC song tagged "Test Song" by "Test Artist", and "voice.wav", a 10-second mono clip for
// the microphone. Written with the kit's encoder, the tags added by a stream copy through libavformat.
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

extern "C" {
#include <libavformat/avformat.h>
}

#include "kit/media/AudioFileEncoder.h"

namespace {

// Serves both as the rate given to the encoder and as the divisor that turns a frame number into
// seconds, so pitch and length stay right together.
constexpr int Rate = 44100;

// Generates the tone in blocks of at most 4096 frames, one plane of 16-bit samples per channel,
// and hands each block to the encoder. Returns false as soon as a step fails.
bool writeTone(const std::string& path, const kit::AudioEncoderSettings& settings, double seconds,
               double hertz) {
    auto encoder = kit::AudioFileEncoder::create(path, settings);
    if (!encoder) {
        std::fprintf(stderr, "%s: %s\n", path.c_str(), encoder.error().description.c_str());
        return false;
    }
    const auto frames = uint32_t(seconds * Rate);
    std::vector<std::vector<int16_t>> planes(size_t(settings.channels), std::vector<int16_t>(4096));
    for (uint32_t done = 0; done < frames;) {
        // The last block is usually shorter: 60 s is 2646000 frames, which makes 645 full blocks
        // and one of 4080.
        const uint32_t n = std::min<uint32_t>(4096, frames - done);
        std::vector<const int16_t*> pointers;
        for (int c = 0; c < settings.channels; ++c) {
            for (uint32_t j = 0; j < n; ++j) {
                // Time counts from the start of the file, not of the block, so the wave runs on
                // without a jump between blocks.
                const double t = double(done + j) / Rate;
                // A tone whose loudness swells once a second, so the waveform has a shape.
                const double envelope = 0.3 + 0.6 * std::fabs(std::sin(M_PI * t));
                // The envelope lies between 0.3 and 0.9, so the peak is 12000 * 0.9 = 10800, well
                // inside int16_t. Channel c sounds at (c + 1) times the pitch: for 440 Hz the left
                // is 440 and the right 880, which lets the channels be told apart.
                planes[size_t(c)][j] = int16_t(12000 * envelope * std::sin(2 * M_PI * hertz * (c + 1) * t));
            }
            pointers.push_back(planes[size_t(c)].data());
        }
        if (!(*encoder)->write(pointers.data(), n)) return false;
        done += n;
    }
    return bool((*encoder)->finish());
}

// Copies the file's one stream into `destination` with the title and artist tags.
bool copyWithTags(const std::string& source, const std::string& destination, const char* title,
                  const char* artist) {
    AVFormatContext* input = nullptr;
    if (avformat_open_input(&input, source.c_str(), nullptr, nullptr) < 0) return false;
    // From here ok carries the first failure forward: later steps are skipped, but the cleanup at
    // the end still runs.
    bool ok = avformat_find_stream_info(input, nullptr) >= 0;
    AVFormatContext* output = nullptr;
    ok = ok && avformat_alloc_output_context2(&output, nullptr, "ipod", destination.c_str()) >= 0;
    AVStream* in = ok ? input->streams[0] : nullptr;
    AVStream* out = ok ? avformat_new_stream(output, nullptr) : nullptr;
    ok = ok && out && avcodec_parameters_copy(out->codecpar, in->codecpar) >= 0;
    if (ok) {
        // The source's codec tag may not suit the output container; zero lets the muxer choose its
        // own.
        out->codecpar->codec_tag = 0;
        out->time_base = in->time_base;
        av_dict_set(&output->metadata, "title", title, 0);
        av_dict_set(&output->metadata, "artist", artist, 0);
        ok = avio_open(&output->pb, destination.c_str(), AVIO_FLAG_WRITE) >= 0 &&
             avformat_write_header(output, nullptr) >= 0;
    }
    AVPacket* packet = av_packet_alloc();
    while (ok && av_read_frame(input, packet) >= 0) {
        // Writing the header may change the output stream's time base, so timestamps are converted
        // to the value it holds now, not to the one requested above.
        av_packet_rescale_ts(packet, in->time_base, out->time_base);
        // The byte position belonged to the source file; -1 means unknown.
        packet->pos = -1;
        ok = av_interleaved_write_frame(output, packet) >= 0;
        av_packet_unref(packet);
    }
    av_packet_free(&packet);
    if (output) {
        // The trailer needs a written header, which ok guarantees here.
        if (ok) ok = av_write_trailer(output) >= 0;
        // avformat_free_context does not close the file opened with avio_open, so that is done
        // first.
        if (output->pb) avio_closep(&output->pb);
        avformat_free_context(output);
    }
    avformat_close_input(&input);
    return ok;
}

}  // namespace

// Exits with 2 for wrong usage, 1 when a file could not be made and 0 on success.
int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <folder>\n", argv[0]);
        return 2;
    }
    const std::filesystem::path folder = argv[1];
    std::error_code error;
    // A failure here is not reported by itself; it shows when the first file cannot be written.
    std::filesystem::create_directories(folder, error);
    const std::string plain = (folder / "song-untagged.m4a").string();
    const std::string song = (folder / "Test Song.m4a").string();
    const std::string voice = (folder / "voice.wav").string();
    // The order matters: the tagged song is copied from the untagged one, and && stops at the
    // first failure.
    const bool made = writeTone(plain, {"ipod", "aac", Rate, 2, kit::kAACBitRate, "M4A "}, 60, 440) &&
                      copyWithTags(plain, song, "Test Song", "Test Artist") &&
                      writeTone(voice, {"wav", "pcm_s16le", Rate, 1, 0, ""}, 10, 220);
    // The untagged song is only a step on the way, so it goes whether or not the rest worked. The
    // error_code form keeps a missing file from throwing.
    std::filesystem::remove(plain, error);
    if (!made) {
        std::fprintf(stderr, "could not make the maker's fixtures in %s\n", folder.c_str());
        return 1;
    }
    return 0;
}
