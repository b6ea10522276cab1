/*
 * Reads sound files through FFmpeg's demuxer and turns what it reports into tracks, durations and
 * tags. An asset is built in a fixed order: create resolves the URL to a path, copies the
 * library's marks and then loads the file, after which the asset keeps no file open. The two free
 * functions at the end open the file for themselves and share the same helpers for tags and
 * durations.
 */
#include "kit/media/library/URLAsset.h"

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/dict.h>
}

#include <strings.h>

#include "kit/base/Log.h"
#include "kit/media/FFmpegSupport.h"
#include "kit/media/library/MediaLibrary.h"

namespace kit {
namespace {

constexpr const char* kErrorDomain = "AVFoundationErrorDomain";
constexpr int64_t kCannotOpenCode = -11828;

using Input = std::unique_ptr<AVFormatContext, ffmpeg::InputCloser>;

ErrorOr<Input> openInput(const std::string& path) {
    ffmpeg::quietLog();
    AVFormatContext* raw = nullptr;
    int rc = avformat_open_input(&raw, path.c_str(), nullptr, nullptr);
    if (rc < 0)
        return fail(kErrorDomain, kCannotOpenCode, "cannot open " + path + ": " + ffmpeg::errorText(rc));
    // On failure avformat_open_input frees the context itself, so ownership is taken only after it
    // succeeds. From here the context is closed on every way out, the failure below included.
    Input input(raw);
    // Some formats carry no full header, so FFmpeg reads a few packets to fill in the codec
    // parameters and durations used later.
    rc = avformat_find_stream_info(raw, nullptr);
    if (rc < 0)
        return fail(kErrorDomain, kCannotOpenCode, "cannot read " + path + ": " + ffmpeg::errorText(rc));
    return input;
}

std::optional<std::string> tag(const AVDictionary* metadata, const char* key) {
    const AVDictionaryEntry* entry = av_dict_get(metadata, key, nullptr, 0);
    if (!entry || !entry->value) return std::nullopt;
    return std::string(entry->value);
}

int firstAudioStream(const AVFormatContext* input) {
    for (unsigned i = 0; i < input->nb_streams; ++i)
        if (input->streams[i]->codecpar->codec_type == AVMEDIA_TYPE_AUDIO) return int(i);
    return -1;
}

// The stream's duration in its own time base; from the container's duration when the stream has none.
int64_t streamDuration(const AVFormatContext* input, const AVStream* stream) {
    if (stream->duration != AV_NOPTS_VALUE && stream->duration > 0) return stream->duration;
    // The container counts in microseconds: 10,000,000 of them become 441,000 units in a time base
    // of 1/44100.
    if (input->duration != AV_NOPTS_VALUE && input->duration > 0)
        return av_rescale_q(input->duration, AVRational{1, AV_TIME_BASE}, stream->time_base);
    return 0;
}

std::optional<AudioStreamBasicDescription> streamDescription(const AVCodecParameters* codec) {
    // Without a rate and a channel count there is nothing to describe; the track is still listed,
    // with an empty stream description.
    if (codec->sample_rate <= 0 || codec->ch_layout.nb_channels <= 0) return std::nullopt;
    AudioStreamBasicDescription description;
    description.mSampleRate = codec->sample_rate;
    description.mChannelsPerFrame = uint32_t(codec->ch_layout.nb_channels);
    description.mFormatID = uint32_t(codec->codec_id);
    // A codec with fixed packets gives its frame count, such as 1152 for common mp3; a size of 0
    // counts as one frame per packet.
    description.mFramesPerPacket = codec->frame_size > 0 ? uint32_t(codec->frame_size) : 1;
    const int bits = av_get_bits_per_sample(codec->codec_id);
    if (bits > 0) {
        description.mFormatID = kAudioFormatLinearPCM;
        description.mBitsPerChannel = uint32_t(bits);
        // For 16-bit stereo this is 16 / 8 x 2 = 4 bytes a frame, and a packet is one frame.
        description.mBytesPerFrame = uint32_t(bits / 8) * description.mChannelsPerFrame;
        description.mBytesPerPacket = description.mBytesPerFrame;
    }
    return description;
}

}  // namespace

std::shared_ptr<URLAsset> URLAsset::create(const Url& url) {
    std::optional<std::string> path;
    if (url.isFileUrl())
        path = url.path();
    else if (url.scheme() == std::string(IpodLibraryScheme))
        path = MediaLibrary::pathForAssetURL(url);
    if (!path) return nullptr;
    auto asset = std::make_shared<URLAsset>(url, *path);
    // Marks apply to library URLs alone: the same file opened by a file URL is readable and
    // exportable.
    if (!url.isFileUrl()) {
        const SongMarks marks = MediaLibrary::marksForPath(*path);
        asset->m_protectedContent = marks.protectedContent;
        asset->m_inCloud = marks.inCloud;
    }
    asset->load();
    return asset;
}

URLAsset::URLAsset(Url url, std::string path) : m_url(std::move(url)), m_path(std::move(path)) {}

void URLAsset::load() {
    auto input = openInput(m_path);
    if (!input) {
        log("Asset without tracks: " + input.error().description);
        return;
    }
    AVFormatContext* context = input->get();
    for (unsigned i = 0; i < context->nb_streams; ++i) {
        const AVStream* stream = context->streams[i];
        if (stream->codecpar->codec_type != AVMEDIA_TYPE_AUDIO) continue;
        AssetTrack track;
        // The ID is the index among all streams, so it can have gaps: with a cover picture as
        // stream 0, the sound is track 1.
        track.trackID = int(i);
        track.mediaType = AVMediaTypeAudio;
        track.formatDescriptions.push_back({streamDescription(stream->codecpar)});
        track.timeRange.start = {0, stream->time_base.den};
        track.timeRange.duration = {streamDuration(context, stream), stream->time_base.den};
        if (stream->time_base.num != 1) {  // keep value / timescale exact for a time base like 2/90000
            // With a time base of 2/90000, 45,000 units last one second; doubling the value to
            // 90,000 over a timescale of 90,000 says the same. The start is zero and needs no
            // scaling.
            track.timeRange.duration.value *= stream->time_base.num;
        }
        if (m_tracks.empty()) m_duration = track.timeRange.duration;
        m_tracks.push_back(std::move(track));
    }
    const AVDictionaryEntry* entry = nullptr;
    // An empty key with the ignore-suffix flag matches every entry, and passing the last entry
    // back moves to the next. The loop ends when none is left.
    while ((entry = av_dict_get(context->metadata, "", entry, AV_DICT_IGNORE_SUFFIX))) {
        for (const char* key : {AVMetadataCommonKeyTitle, AVMetadataCommonKeyArtist})
            if (strcasecmp(entry->key, key) == 0)
                m_commonMetadata.push_back({AVMetadataKeySpaceCommon, key, std::string(entry->value)});
    }
}

std::vector<AssetTrack> URLAsset::tracksWithMediaType(const std::string& mediaType) const {
    std::vector<AssetTrack> tracks;
    for (const auto& track : m_tracks)
        if (track.mediaType == mediaType) tracks.push_back(track);
    return tracks;
}

std::optional<AudioTags> readAudioTags(const std::string& path) {
    auto input = openInput(path);
    if (!input || firstAudioStream(input->get()) < 0) return std::nullopt;
    return AudioTags{tag((*input)->metadata, "title"), tag((*input)->metadata, "artist")};
}

ErrorOr<std::map<std::string, std::string>> audioFileInfoDictionary(const std::string& path) {
    KIT_TRY(const auto input, openInput(path));
    const int index = firstAudioStream(input.get());
    if (index < 0) return fail(kErrorDomain, kCannotOpenCode, path + " holds no sound");
    const AVStream* stream = input->streams[index];
    // Stream units times the time base: 441,000 x 1/44100 gives 10 and the text "10.000". A
    // duration that neither stream nor container knows gives "0.000".
    const double seconds = double(streamDuration(input.get(), stream)) * av_q2d(stream->time_base);
    std::map<std::string, std::string> info;
    info[kAFInfoDictionary_ApproximateDurationInSeconds] = format("%.3f", seconds);
    if (auto artist = tag(input->metadata, "artist")) info[kAFInfoDictionary_Artist] = *artist;
    if (auto title = tag(input->metadata, "title")) info[kAFInfoDictionary_Title] = *title;
    return info;
}

}  // namespace kit
