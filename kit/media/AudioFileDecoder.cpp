#include "kit/media/AudioFileDecoder.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <numeric>
#include <optional>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/audio_fifo.h>
#include <libavutil/avstring.h>
#include <libavutil/channel_layout.h>
#include <libavutil/log.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
}

#include "kit/base/Log.h"
#include "kit/media/FFmpegSupport.h"

#if defined(__SANITIZE_ADDRESS__)
#define KIT_DECODER_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define KIT_DECODER_ASAN 1
#endif
#endif
#if defined(KIT_DECODER_ASAN)
#include <sanitizer/asan_interface.h>
#endif

namespace kit {

namespace {

Error decodeError(OSStatus status, const std::string& path, const std::string& what, int avCode) {
    return Error{AudioFileErrorDomain, status,
                 kit::format("%s: %s (%s)", path.c_str(), what.c_str(), ffmpeg::errorText(avCode).c_str())};
}

// A whole-file load reads WAV files in packets of this many bytes rather than the demuxer's 4 KB, so the
// per-packet work of the demuxer, decoder and converter is done 16 times less often. It is set once the
// streams are known: FFmpeg's content probing on the first packets costs far more with large ones.
constexpr const char* kWavPacketSizeOption = "max_size";
constexpr const char* kWholeFilePacketBytes = "65536";
// Only files on the local file system are read, and only in the containers of the platform's own audio
// file services: a downloaded file that is a playlist, or any other of FFmpeg's formats, reaches no
// network, no other file and no other demuxer.
constexpr const char* kProtocols = "file";
constexpr const char* kContainers = "aac,ac3,aiff,amr,au,caf,eac3,flac,mov,mp3,w64,wav";
// The MPEG-4 demuxer's option that applies the edit list packet by packet, by their times.
constexpr const char* kEditListOption = "advanced_editlist";
// Sample rates a file may have. Outside them the converter's filters or output grow without bound: a
// header claiming 1 Hz would turn each byte into 44,100 frames, one claiming 2 GHz a filter of millions of
// taps.
constexpr int kMinFileRate = 1000;
constexpr int kMaxFileRate = 768000;
// Room beyond the frames expected, for the converter's last frames and a length rounded down.
constexpr size_t kTailMarginFrames = 4096;
// The most frames a whole-file load holds: the player counts them in 32 bits.
constexpr size_t kMaxLoadFrames = UINT32_MAX;
// Once this far into the audio data (or a 32nd of it, whichever is more), a whole-file load compares the
// room it has with what the rest of the file will give at the rate seen so far, and makes room once.
constexpr int64_t kProjectionBytes = 256 * 1024;
// What the projection adds for a bit rate that varies along the file. Room never used costs nothing but
// address space: its pages are never touched, so never resident.
constexpr double kProjectionSlack = 1.05;
// What the room made from a declared length adds, so that a length declared a little short (a variable bit
// rate, a container's index at its end counted as audio by the projection) moves no buffer.
constexpr double kDeclaredSlack = 1.02;
// How far before a file's stated end its length is measured from: past the last packets, which carry the
// encoder's padding.
constexpr int64_t kLengthTailFrames = 1 << 16;
// The fewest input frames a converter's count of a length is taken from: well past its filter's start.
constexpr int64_t kLengthCountFrames = 1 << 15;

AVSampleFormat avFormatOf(SampleLayout layout) {
    switch (layout) {
        case SampleLayout::Int16Interleaved:
            return AV_SAMPLE_FMT_S16;
        case SampleLayout::Int16Planar:
            return AV_SAMPLE_FMT_S16P;
        case SampleLayout::FloatPlanar:
            return AV_SAMPLE_FMT_FLTP;
    }
    return AV_SAMPLE_FMT_S16;
}

// The most frames one byte of a codec's data decodes to, at its densest: exact for PCM and the ADPCMs,
// the smallest frame for MPEG audio, and for the others (AAC's silent frames, the lossless codecs, whose
// silence packs tightest) a figure past which a file is taken for a liar. It bounds the room a load makes
// from what a header declares; a file that really holds more gets room from the projection, early and
// cheaply.
double densestFramesPerByte(const AVCodecParameters& parameters) {
    const int bits = av_get_bits_per_sample(parameters.codec_id);
    const int channels = std::max(1, parameters.ch_layout.nb_channels);
    if (bits > 0) return 8.0 / (double(bits) * channels);
    switch (parameters.codec_id) {
        case AV_CODEC_ID_MP1:
        case AV_CODEC_ID_MP2:
        case AV_CODEC_ID_MP3:
        case AV_CODEC_ID_MP3ADU:
        case AV_CODEC_ID_MP3ON4:
            return 64;
        default:
            return 1024;
    }
}

// A copy of a channel layout with an explicit order: an unspecified order becomes its count's default.
// `out` is zeroed or holds a layout (which is freed first).
int explicitLayout(AVChannelLayout* out, const AVChannelLayout& in) {
    const int rc = av_channel_layout_copy(out, &in);
    if (rc < 0) return rc;
    if (out->order == AV_CHANNEL_ORDER_UNSPEC) {
        const int count = out->nb_channels;
        av_channel_layout_uninit(out);
        av_channel_layout_default(out, count);
    }
    return 0;
}

// Makes the converter from one input to the client's format; null when it cannot convert.
SwrContext* makeResampler(const AVChannelLayout& inLayout, AVSampleFormat inFormat, int inRate,
                          uint32_t channels, SampleLayout layout, double rate, int* rc) {
    AVChannelLayout outLayout{};
    av_channel_layout_default(&outLayout, int(channels));
    SwrContext* resampler = nullptr;
    // FFmpeg reads the input layout without changing it, though its declaration does not say so.
    *rc = swr_alloc_set_opts2(&resampler, &outLayout, avFormatOf(layout), int(rate),
                              const_cast<AVChannelLayout*>(&inLayout), inFormat, inRate, 0, nullptr);
    av_channel_layout_uninit(&outLayout);
    if (*rc >= 0) *rc = swr_init(resampler);
    if (*rc < 0) swr_free(&resampler);
    return resampler;
}

bool acceptableRate(int rate) {
    return rate >= kMinFileRate && rate <= kMaxFileRate;
}

}  // namespace

struct AudioFileDecoder::Impl {
    // The buffers of a whole-file load, one per client channel, filled by appending converted frames.
    struct Sink {
        std::vector<std::vector<uint8_t>> planes;
        size_t frames = 0;       // frames appended
        size_t room = 0;         // frames each plane holds before it has to move
        bool projected = false;  // the room has been compared with the file's length once
    };

    std::string path;
    AVFormatContext* format = nullptr;
    AVCodecContext* codec = nullptr;
    SwrContext* resampler = nullptr;
    AVAudioFifo* fifo = nullptr;
    AVPacket* packet = nullptr;
    AVFrame* frame = nullptr;
    int streamIndex = -1;
    double clientRate = 0;
    uint32_t clientChannels = 0;
    SampleLayout layout = SampleLayout::Int16Interleaved;
    // What the resampler was made for: the layout, format and rate of the frames it takes. A frame that
    // decodes otherwise (a damaged MP3 frame of another channel count or rate) gets a resampler of its own.
    AVChannelLayout inLayout{};
    AVSampleFormat inFormat = AV_SAMPLE_FMT_NONE;
    int inRate = 0;
    bool toldInputChange = false;
    bool toldDroppedFrame = false;
    bool decoderDrained = false;
    bool timesIgnored = false;  // opened without the container's times (they did not add up)
    bool resamplerDrained = false;
    int64_t skipFileFrames = 0;  // frames still to drop after a seek, in the file's frames
    int64_t nextFileFrame = 0;   // position of the next decoded frame when the stream has no timestamps
    // The audio data's bytes: where its first packet starts and where the last one read ends.
    int64_t dataStart = -1;
    int64_t dataReadEnd = 0;
    // When set, converted frames are appended to its planes instead of going into the fifo.
    Sink* sink = nullptr;
    std::vector<uint8_t> sinkScratch;

    ~Impl() {
        swr_free(&resampler);
        if (fifo) av_audio_fifo_free(fifo);
        av_channel_layout_uninit(&inLayout);
        av_packet_free(&packet);
        av_frame_free(&frame);
        avcodec_free_context(&codec);
        avformat_close_input(&format);
    }

    AVStream* stream() const { return format->streams[streamIndex]; }

    ErrorOr<void> openFile(const std::string& filePath, bool wholeFile, bool ignoreTimes) {
        ffmpeg::quietLog();
        path = filePath;
        timesIgnored = ignoreTimes;
        AVDictionary* options = nullptr;
        int rc = av_dict_set(&options, "protocol_whitelist", kProtocols, 0);
        if (rc >= 0) rc = av_dict_set(&options, "format_whitelist", kContainers, 0);
        // The MPEG-4 demuxer's edit list handling marks the packets its times put before the edit as
        // discarded; with times that lie that is nearly all of them. Without it, every packet is decoded
        // (the encoder's priming still dropped). Other demuxers have no such option and leave it.
        if (rc >= 0 && ignoreTimes) rc = av_dict_set(&options, kEditListOption, "0", 0);
        if (rc >= 0) rc = avformat_open_input(&format, path.c_str(), nullptr, &options);
        av_dict_free(&options);
        if (rc < 0) return fail(decodeError(kAudioFileUnspecifiedError, path, "cannot open", rc));
        rc = avformat_find_stream_info(format, nullptr);
        if (rc < 0) return fail(decodeError(kAudioFileInvalidFileError, path, "unreadable stream", rc));
        // Only demuxers with options of their own have them in priv_data; the others simply lack this one.
        if (wholeFile && format->iformat->priv_class && format->priv_data)
            (void)av_opt_set(format->priv_data, kWavPacketSizeOption, kWholeFilePacketBytes, 0);
        const AVCodec* decoder = nullptr;
        streamIndex = av_find_best_stream(format, AVMEDIA_TYPE_AUDIO, -1, -1, &decoder, 0);
        if (streamIndex < 0 || !decoder)
            return fail(
                decodeError(kAudioFileUnsupportedDataFormatError, path, "no audio stream", streamIndex));
        codec = avcodec_alloc_context3(decoder);
        if (!codec)
            return fail(decodeError(kAudioFileUnspecifiedError, path, "out of memory", AVERROR(ENOMEM)));
        rc = avcodec_parameters_to_context(codec, stream()->codecpar);
        if (rc < 0)
            return fail(decodeError(kAudioFileInvalidFileError, path, "unreadable codec parameters", rc));
        codec->pkt_timebase = stream()->time_base;
        rc = avcodec_open2(codec, decoder, nullptr);
        if (rc < 0) return fail(decodeError(kAudioFileUnsupportedDataFormatError, path, "no decoder", rc));
        if (codec->sample_rate <= 0 || codec->ch_layout.nb_channels <= 0)
            return fail(decodeError(kAudioFileInvalidFileError, path, "no sample rate or channels", 0));
        if (!acceptableRate(codec->sample_rate))
            return fail(AudioFileErrorDomain, kAudioFileUnsupportedDataFormatError,
                        kit::format("%s: unsupported sample rate (%d Hz)", path.c_str(), codec->sample_rate));
        rc = explicitLayout(&inLayout, codec->ch_layout);
        if (rc < 0)
            return fail(
                decodeError(kAudioFileUnsupportedDataFormatError, path, "unreadable channel layout", rc));
        inFormat = codec->sample_fmt;
        inRate = codec->sample_rate;
        packet = av_packet_alloc();
        frame = av_frame_alloc();
        if (!packet || !frame)
            return fail(decodeError(kAudioFileUnspecifiedError, path, "out of memory", AVERROR(ENOMEM)));
        return {};
    }

    // Whether the times of the stream's index can hold what its packets decode to. A codec of fixed-size
    // frames decodes at least one frame a packet, so the index's entries (for MPEG-4 one per packet, read
    // from its tables at the start; for others the points seen so far, which lie further apart) span at
    // least their count of frames, less one. An index of times that says less (a first entry of two
    // billion samples of four billion ticks each, which FFmpeg reads as packets one tick apart) is no
    // measure of the file, and nothing that goes by it (its length, a seek, the edit list) can be trusted.
    // It costs nothing: no packet is read.
    bool indexTimesAddUp() const {
        const AVStream* audio = stream();
        const int entries = avformat_index_get_entries_count(audio);
        if (codec->frame_size <= 0 || entries < 2) return true;
        const AVIndexEntry* first = avformat_index_get_entry(const_cast<AVStream*>(audio), 0);
        const AVIndexEntry* last = avformat_index_get_entry(const_cast<AVStream*>(audio), entries - 1);
        if (!first || !last) return true;
        const int64_t span = av_rescale_q(last->timestamp - first->timestamp, audio->time_base,
                                          AVRational{1, codec->sample_rate}) +
                             codec->frame_size;
        return span >= int64_t(entries - 1) * codec->frame_size;
    }

    ErrorOr<void> configure(double rate, uint32_t channels, SampleLayout newLayout) {
        swr_free(&resampler);
        if (fifo) av_audio_fifo_free(fifo);
        fifo = nullptr;
        int rc = 0;
        resampler = makeResampler(inLayout, inFormat, inRate, channels, newLayout, rate, &rc);
        if (!resampler)
            return fail(decodeError(kAudioFileUnsupportedDataFormatError, path, "cannot convert", rc));
        fifo = av_audio_fifo_alloc(avFormatOf(newLayout), int(channels), 4096);
        if (!fifo)
            return fail(decodeError(kAudioFileUnspecifiedError, path, "out of memory", AVERROR(ENOMEM)));
        clientRate = rate;
        clientChannels = channels;
        layout = newLayout;
        resamplerDrained = false;
        return {};
    }

    bool takesInput(const AVFrame& input) const {
        if (input.format != inFormat || input.sample_rate != inRate) return false;
        if (av_channel_layout_compare(&input.ch_layout, &inLayout) == 0) return true;
        AVChannelLayout given{};
        const bool same =
            explicitLayout(&given, input.ch_layout) >= 0 && av_channel_layout_compare(&given, &inLayout) == 0;
        av_channel_layout_uninit(&given);
        return same;
    }

    // A frame that the resampler was not made for: what the resampler holds goes out, and a resampler made
    // for the frame takes over. False when the frame cannot be converted and is dropped.
    ErrorOr<bool> followInput(const AVFrame& input) {
        const auto sampleFormat = AVSampleFormat(input.format);
        AVChannelLayout given{};
        int rc = AVERROR(EINVAL);
        SwrContext* next = nullptr;
        if (acceptableRate(input.sample_rate) && sampleFormat > AV_SAMPLE_FMT_NONE &&
            sampleFormat < AV_SAMPLE_FMT_NB && input.ch_layout.nb_channels > 0) {
            rc = explicitLayout(&given, input.ch_layout);
            if (rc >= 0)
                next = makeResampler(given, sampleFormat, input.sample_rate, clientChannels, layout,
                                     clientRate, &rc);
        }
        if (!next) {
            av_channel_layout_uninit(&given);
            if (!toldDroppedFrame)
                logf(
                    "AudioFileDecoder: %s: a frame of %d channels at %d Hz cannot be converted (%s); "
                    "such frames are dropped",
                    path.c_str(), input.ch_layout.nb_channels, input.sample_rate,
                    ffmpeg::errorText(rc).c_str());
            toldDroppedFrame = true;
            return false;
        }
        auto tail = emit(nullptr, 0);
        if (!tail) {
            swr_free(&next);
            av_channel_layout_uninit(&given);
            return fail(tail.error());
        }
        if (!toldInputChange)
            logf("AudioFileDecoder: %s: frames change to %d channels at %d Hz; each is converted as it comes",
                 path.c_str(), given.nb_channels, input.sample_rate);
        toldInputChange = true;
        swr_free(&resampler);
        resampler = next;
        av_channel_layout_uninit(&inLayout);
        inLayout = given;  // the layout's storage passes to inLayout
        inFormat = sampleFormat;
        inRate = input.sample_rate;
        return true;
    }

    // Converts one decoded frame (or the resampler's tail when frame is null), less its first dropFrames.
    ErrorOr<void> convert(const AVFrame* input, int64_t dropFrames) {
        const uint8_t** in = nullptr;
        int inCount = 0;
        if (input) {
            if (!takesInput(*input)) {
                KIT_TRY(const bool followed, followInput(*input));
                if (!followed) return {};
            }
            in = const_cast<const uint8_t**>(input->extended_data);
            inCount = input->nb_samples;
            if (dropFrames > 0) {
                dropFrames = std::min<int64_t>(dropFrames, inCount);
                static thread_local std::vector<const uint8_t*> shifted;
                const bool planar = av_sample_fmt_is_planar(inFormat);
                const int planes = planar ? inLayout.nb_channels : 1;
                const int step = av_get_bytes_per_sample(inFormat) * (planar ? 1 : inLayout.nb_channels);
                shifted.assign(in, in + planes);
                for (auto& plane : shifted) plane += dropFrames * step;
                in = shifted.data();
                inCount -= int(dropFrames);
            }
        }
        return emit(in, inCount);
    }

    // Puts what the resampler gives for these input frames into the sink or the fifo.
    ErrorOr<void> emit(const uint8_t** in, int inCount) {
        const int outCapacity = swr_get_out_samples(resampler, inCount);
        if (outCapacity < 0)
            return fail(decodeError(kAudioFileUnspecifiedError, path, "conversion failed", outCapacity));
        if (sink) return emitIntoSink(in, inCount, outCapacity + 16);
        uint8_t** out = nullptr;
        int rc = av_samples_alloc_array_and_samples(&out, nullptr, int(clientChannels), outCapacity + 16,
                                                    avFormatOf(layout), 0);
        if (rc < 0) return fail(decodeError(kAudioFileUnspecifiedError, path, "out of memory", rc));
        const int converted = swr_convert(resampler, out, outCapacity + 16, in, inCount);
        const int written =
            converted > 0 ? av_audio_fifo_write(fifo, reinterpret_cast<void**>(out), converted) : 0;
        av_freep(&out[0]);
        av_freep(&out);
        if (converted < 0)
            return fail(decodeError(kAudioFileUnspecifiedError, path, "conversion failed", converted));
        if (written < converted)
            return fail(decodeError(kAudioFileUnspecifiedError, path, "out of memory",
                                    written < 0 ? written : AVERROR(ENOMEM)));
        return {};
    }

    // Converts into a small buffer and appends each plane to the sink's: the sound is written once into
    // the memory it keeps, never zero-filled first.
    ErrorOr<void> emitIntoSink(const uint8_t** in, int inCount, int outCapacity) {
        const size_t sampleBytes = size_t(av_get_bytes_per_sample(avFormatOf(layout)));
        const size_t planeBytes = size_t(outCapacity) * sampleBytes;
        const size_t planes = std::min<size_t>(sink->planes.size(), kMaxAudioBuffers);
        if (sinkScratch.size() < planeBytes * planes) sinkScratch.resize(planeBytes * planes);
        uint8_t* out[kMaxAudioBuffers] = {};
        for (size_t p = 0; p < planes; ++p) out[p] = sinkScratch.data() + p * planeBytes;
        const int converted = swr_convert(resampler, out, outCapacity, in, inCount);
        if (converted < 0)
            return fail(decodeError(kAudioFileUnspecifiedError, path, "conversion failed", converted));
        if (converted == 0) return {};
        KIT_TRY_VOID(makeRoom(size_t(converted)));
        const size_t bytes = size_t(converted) * sampleBytes;
        for (size_t p = 0; p < planes; ++p)
            sink->planes[p].insert(sink->planes[p].end(), out[p], out[p] + bytes);
        sink->frames += size_t(converted);
        reconsiderRoom();
        return {};
    }

    // Frames the whole file will give at the client rate, from the frames given so far and the share of
    // the audio data they came from; 0 before there is enough to tell.
    size_t projectedFrames() const {
        const int64_t fileBytes = avio_size(format->pb);
        if (dataStart < 0 || fileBytes <= dataStart || dataReadEnd <= dataStart) return 0;
        const double done = double(dataReadEnd - dataStart);
        const double all = double(fileBytes - dataStart);
        if (done > all) return 0;
        const double frames = double(sink->frames) * all / done;
        return frames < double(kMaxLoadFrames) ? size_t(frames) : kMaxLoadFrames;
    }

    // Makes each plane hold `frames` frames without moving again; false, with the room as it was, when the
    // memory cannot be had.
    bool reserve(size_t frames) {
        const size_t sampleBytes = size_t(av_get_bytes_per_sample(avFormatOf(layout)));
        try {
            for (auto& plane : sink->planes) plane.reserve(frames * sampleBytes);
        } catch (const std::bad_alloc&) {
            return false;
        } catch (const std::length_error&) {
            return false;
        }
        sink->room = frames;
        return true;
    }

    // Room for `more` frames: what the rest of the file will need at the rate seen so far, or a quarter
    // more than now. A file whose sound cannot be held is refused.
    ErrorOr<void> makeRoom(size_t more) {
        const size_t needed = sink->frames + more;
        if (needed <= sink->room) return {};
        if (needed > kMaxLoadFrames)
            return fail(
                AudioFileErrorDomain, kAudioFileUnsupportedDataFormatError,
                kit::format("%s: too long to load (more than %zu frames)", path.c_str(), kMaxLoadFrames));
        const double projected = double(projectedFrames()) * kProjectionSlack + kTailMarginFrames;
        const size_t wanted =
            size_t(std::min(std::max(double(needed + needed / 4), projected), double(kMaxLoadFrames)));
        if (reserve(wanted) || reserve(needed)) return {};
        return fail(AudioFileErrorDomain, kAudioFileUnspecifiedError,
                    kit::format("%s: not enough memory to load %zu frames", path.c_str(), needed));
    }

    // Once a fair share of the audio data has been decoded: room for what the whole file will give, when
    // the container's duration said less (a variable bit rate without a frame count, a wrong header). The
    // planes move while they are still small.
    void reconsiderRoom() {
        if (sink->projected || dataStart < 0) return;
        const int64_t fileBytes = avio_size(format->pb);
        const int64_t point = std::max<int64_t>(kProjectionBytes, (fileBytes - dataStart) / 32);
        if (dataReadEnd - dataStart < point) return;
        sink->projected = true;
        const size_t projected = projectedFrames();
        if (projected + kTailMarginFrames > sink->room)
            (void)reserve(size_t(
                std::min(double(projected) * kProjectionSlack + kTailMarginFrames, double(kMaxLoadFrames))));
    }

    // Frames the whole file should give at the client rate, from the container's duration; 0 when unknown.
    size_t expectedClientFrames() const {
        const AVStream* audio = stream();
        if (audio->duration == AV_NOPTS_VALUE || audio->duration <= 0) return 0;
        const int64_t frames =
            av_rescale_q(audio->duration, audio->time_base, AVRational{1, int(clientRate)});
        return frames > 0 ? size_t(frames) : 0;
    }

    // The most frames, at the client rate, that the file's bytes can hold at the codec's densest.
    size_t boundClientFrames() const {
        const int64_t fileBytes = avio_size(format->pb);
        if (fileBytes <= 0) return 0;
        const double frames = double(fileBytes) * densestFramesPerByte(*stream()->codecpar) * clientRate /
                              double(codec->sample_rate);
        return frames < double(kMaxLoadFrames) ? size_t(frames) : kMaxLoadFrames;
    }

    int64_t framePosition(const AVFrame* decoded) {
        const int64_t pts = decoded->best_effort_timestamp;
        if (pts == AV_NOPTS_VALUE) return nextFileFrame;
        int64_t start = stream()->start_time == AV_NOPTS_VALUE ? 0 : stream()->start_time;
        return av_rescale_q(pts - start, stream()->time_base, AVRational{1, codec->sample_rate});
    }

    // The next packet of the audio stream into the decoder. False at the end of the file (the decoder is
    // then drained).
    ErrorOr<bool> feedDecoder() {
        int rc = av_read_frame(format, packet);
        if (rc == AVERROR_EOF) {
            rc = avcodec_send_packet(codec, nullptr);
            if (rc < 0 && rc != AVERROR_EOF)
                return fail(decodeError(kAudioFileInvalidFileError, path, "decode failed", rc));
            decoderDrained = true;
            return false;
        }
        if (rc < 0) return fail(decodeError(kAudioFileInvalidFileError, path, "read failed", rc));
        if (packet->stream_index == streamIndex) {
            if (packet->pos >= 0) {
                if (dataStart < 0) dataStart = packet->pos;
                dataReadEnd = std::max(dataReadEnd, packet->pos + packet->size);
            }
            rc = avcodec_send_packet(codec, packet);
            if (rc < 0 && rc != AVERROR(EAGAIN) && rc != AVERROR_INVALIDDATA) {
                av_packet_unref(packet);
                return fail(decodeError(kAudioFileInvalidFileError, path, "decode failed", rc));
            }
        }
        av_packet_unref(packet);
        return true;
    }

    // Decodes until the fifo holds `wanted` frames or the stream ends.
    ErrorOr<void> fill(int wanted) {
        while (av_audio_fifo_size(fifo) < wanted && !resamplerDrained) {
            int rc = avcodec_receive_frame(codec, frame);
            if (rc == 0) {
                const int64_t position = framePosition(frame);
                nextFileFrame = position + frame->nb_samples;
                int64_t drop = 0;
                if (skipFileFrames > 0) {
                    drop = std::max<int64_t>(0, skipFileFrames - position);
                    if (drop >= frame->nb_samples) {
                        av_frame_unref(frame);
                        continue;
                    }
                    skipFileFrames = 0;
                }
                auto converted = convert(frame, drop);
                av_frame_unref(frame);
                if (!converted) return converted;
                continue;
            }
            if (rc == AVERROR_EOF) {
                auto tail = convert(nullptr, 0);
                resamplerDrained = true;
                if (!tail) return tail;
                continue;
            }
            if (rc != AVERROR(EAGAIN))
                return fail(decodeError(kAudioFileInvalidFileError, path, "decode failed", rc));
            if (decoderDrained) {
                resamplerDrained = true;
                continue;
            }
            KIT_TRY_VOID(feedDecoder());
        }
        return {};
    }

    // Frames in the file's own frames by decoding it to the end, counted as they come and not kept.
    ErrorOr<int64_t> countFrames() {
        int64_t frames = 0;
        for (;;) {
            int rc = avcodec_receive_frame(codec, frame);
            if (rc == 0) {
                if (frame->sample_rate > 0)
                    frames += av_rescale(frame->nb_samples, codec->sample_rate, frame->sample_rate);
                av_frame_unref(frame);
                continue;
            }
            if (rc == AVERROR_EOF || (rc == AVERROR(EAGAIN) && decoderDrained)) return frames;
            if (rc != AVERROR(EAGAIN))
                return fail(decodeError(kAudioFileInvalidFileError, path, "decode failed", rc));
            KIT_TRY_VOID(feedDecoder());
        }
    }

    // The frames the decode gives, in the file's own frames, from its packets alone (nothing is decoded):
    // from the first frame of sound (the stream's start, after the encoder's delay a demuxer trims) to
    // where the last packet ends, less the padding the demuxer has the decoder drop from the last ones.
    // With `fromFrame` past 0 the demuxer first moves near there, so only the file's end is read: for
    // containers whose index gives exact positions. Null when the packets carry no timestamps, or when
    // their timestamps are not to be trusted: a codec of fixed-size frames decodes at least one frame per
    // packet, so the packets read span at least their count of frames, less one. A container whose table
    // of times says less (a first entry of two billion samples, each lasting four billion ticks, which
    // FFmpeg reads as packets one tick apart) gives neither a length nor positions to seek to. (A span
    // longer than the count is no sign: a WAV packet may hold several frames.)
    ErrorOr<std::optional<int64_t>> packetLength(int64_t fromFrame) {
        const AVStream* audio = stream();
        const int64_t start = audio->start_time == AV_NOPTS_VALUE ? 0 : audio->start_time;
        if (fromFrame > 0) {
            const int64_t target =
                start + av_rescale_q(fromFrame, AVRational{1, codec->sample_rate}, audio->time_base);
            if (av_seek_frame(format, streamIndex, target, AVSEEK_FLAG_BACKWARD) < 0) return packetLength(0);
        }
        int64_t end = AV_NOPTS_VALUE;
        int64_t first = AV_NOPTS_VALUE;
        int64_t packets = 0;
        int64_t padding = 0;  // in the file's frames
        for (;;) {
            const int rc = av_read_frame(format, packet);
            if (rc == AVERROR_EOF) break;
            if (rc < 0) return fail(decodeError(kAudioFileInvalidFileError, path, "read failed", rc));
            if (packet->stream_index == streamIndex) {
                if (packet->pts == AV_NOPTS_VALUE || packet->duration <= 0) {
                    av_packet_unref(packet);
                    return std::optional<int64_t>();
                }
                // A codec of fixed-size frames decodes a whole frame from every packet, however long the
                // container counts it (an edit list ending inside the last one, a duration that lies).
                const int64_t duration =
                    codec->frame_size > 0
                        ? av_rescale_q(codec->frame_size, AVRational{1, codec->sample_rate}, audio->time_base)
                        : packet->duration;
                end = std::max(end == AV_NOPTS_VALUE ? INT64_MIN : end, packet->pts + duration);
                first = std::min(first == AV_NOPTS_VALUE ? INT64_MAX : first, packet->pts);
                ++packets;
                size_t size = 0;
                const uint8_t* skip = av_packet_get_side_data(packet, AV_PKT_DATA_SKIP_SAMPLES, &size);
                // Frames to drop at the start (bytes 0-3, counted in the start time) and at the end
                // (bytes 4-7), little-endian.
                if (skip && size >= 8)
                    padding += int64_t(uint32_t(skip[4]) | uint32_t(skip[5]) << 8 | uint32_t(skip[6]) << 16 |
                                       uint32_t(skip[7]) << 24);
            }
            av_packet_unref(packet);
        }
        if (end == AV_NOPTS_VALUE && fromFrame > 0) {
            // Nothing past the point moved to (a stated duration far beyond the packets): every packet.
            if (av_seek_frame(format, streamIndex, start, AVSEEK_FLAG_BACKWARD) < 0)
                return std::optional<int64_t>();
            return packetLength(0);
        }
        if (end == AV_NOPTS_VALUE) return std::optional<int64_t>(0);
        if (codec->frame_size > 0) {
            const int64_t span =
                av_rescale_q(end - first, audio->time_base, AVRational{1, codec->sample_rate});
            const int64_t counted = packets * codec->frame_size;
            if (span < counted - codec->frame_size) return std::optional<int64_t>();
        }
        const int64_t frames =
            av_rescale_q(end - start, audio->time_base, AVRational{1, codec->sample_rate}) - padding;
        return std::optional<int64_t>(std::max<int64_t>(0, frames));
    }

    ErrorOr<void> seekTo(int64_t fileFrame) {
        const int64_t start = stream()->start_time == AV_NOPTS_VALUE ? 0 : stream()->start_time;
        const int64_t target =
            start + av_rescale_q(fileFrame, AVRational{1, codec->sample_rate}, stream()->time_base);
        int rc = av_seek_frame(format, streamIndex, target, AVSEEK_FLAG_BACKWARD);
        if (rc < 0) rc = avformat_seek_file(format, streamIndex, INT64_MIN, target, target, 0);
        if (rc < 0) return fail(decodeError(kAudioFileUnspecifiedError, path, "seek failed", rc));
        avcodec_flush_buffers(codec);
        if (fifo) av_audio_fifo_reset(fifo);
        KIT_TRY_VOID(configure(clientRate, clientChannels, layout));
        decoderDrained = false;
        skipFileFrames = fileFrame;
        nextFileFrame = 0;
        return {};
    }
};

AudioFileDecoder::AudioFileDecoder(std::unique_ptr<Impl> impl) : m_impl(std::move(impl)) {}
AudioFileDecoder::~AudioFileDecoder() = default;

namespace {

// The bytes startRefusal judges, read by FFmpeg's probe as it reads a file.
struct StartBytes {
    std::string_view bytes;
    size_t at = 0;

    static int read(void* opaque, uint8_t* buffer, int size) {
        auto* self = static_cast<StartBytes*>(opaque);
        const size_t count = std::min(size_t(std::max(size, 0)), self->bytes.size() - self->at);
        if (count == 0) return AVERROR_EOF;
        std::memcpy(buffer, self->bytes.data() + self->at, count);
        self->at += count;
        return int(count);
    }
};

// Frees what avio_alloc_context made, with the buffer FFmpeg may have replaced.
struct StartReaderCloser {
    void operator()(AVIOContext* context) const {
        if (!context) return;
        av_freep(&context->buffer);
        avio_context_free(&context);
    }
};

constexpr int kStartReadBufferBytes = 4096;

}  // namespace

std::optional<std::string> AudioFileDecoder::startRefusal(std::string_view firstBytes) {
    if (firstBytes.empty()) return std::string("an empty file");
    ffmpeg::quietLog();
    StartBytes start{firstBytes.substr(0, StartCheckBytes)};
    auto* buffer = static_cast<uint8_t*>(av_malloc(kStartReadBufferBytes));
    if (!buffer) return std::string("out of memory to judge its first bytes");
    std::unique_ptr<AVIOContext, StartReaderCloser> reader(
        avio_alloc_context(buffer, kStartReadBufferBytes, 0, &start, &StartBytes::read, nullptr, nullptr));
    if (!reader) {
        av_free(buffer);
        return std::string("out of memory to judge its first bytes");
    }
    // The probe the open makes (avformat_open_input), then the open's list of containers: with the bytes
    // of a longer file the open probes further, but only where these gave no format beyond doubt.
    const AVInputFormat* format = nullptr;
    const int rc = av_probe_input_buffer2(reader.get(), &format, "", nullptr, 0, 0);
    if (rc < 0 || !format) return std::string("its first bytes are not those of a sound file");
    if (av_match_list(format->name, kContainers, ',') <= 0)
        return kit::format("its first bytes are those of a %s file, not of a sound file", format->name);
    return std::nullopt;
}

ErrorOr<std::unique_ptr<AudioFileDecoder>> AudioFileDecoder::open(const std::string& path) {
    return openFile(path, false);
}

ErrorOr<std::unique_ptr<AudioFileDecoder>> AudioFileDecoder::openFile(const std::string& path,
                                                                      bool wholeFile) {
    auto impl = std::make_unique<Impl>();
    KIT_TRY_VOID(impl->openFile(path, wholeFile, false));
    if (!impl->indexTimesAddUp()) {
        impl = std::make_unique<Impl>();
        KIT_TRY_VOID(impl->openFile(path, wholeFile, true));
    }
    KIT_TRY_VOID(impl->configure(impl->codec->sample_rate, uint32_t(impl->codec->ch_layout.nb_channels),
                                 SampleLayout::Int16Interleaved));
    return std::unique_ptr<AudioFileDecoder>(new AudioFileDecoder(std::move(impl)));
}

// Decodes straight into the buffers the sound will live in, which hold it once: the frames are appended as
// they are converted (nothing is zero-filled), and the room made at the start is what the container
// declares, but never more than the file's bytes can hold, so a header that lies costs no memory. A
// file that gives more than that makes room once for what the rest of it will give.
ErrorOr<LoadedAudio> AudioFileDecoder::loadWhole(const std::string& path,
                                                 const AudioStreamBasicDescription& format) {
    const uint32_t channels = format.mChannelsPerFrame;
    if (format.mSampleRate <= 0 || channels == 0 || channels > kMaxAudioBuffers)
        return fail(AudioFileErrorDomain, kAudioFileUnsupportedDataFormatError,
                    kit::format("%s: unsupported engine format (%g Hz, %u channels)", path.c_str(),
                                format.mSampleRate, channels));
    KIT_TRY(const auto decoder, openFile(path, true));
    auto& impl = *decoder->m_impl;
    KIT_TRY_VOID(impl.configure(format.mSampleRate, channels, SampleLayout::Int16Planar));
    Impl::Sink sink;
    sink.planes.resize(channels);
    impl.sink = &sink;
    const size_t declared = impl.expectedClientFrames();
    (void)impl.reserve(size_t(std::min(double(declared) * kDeclaredSlack, double(impl.boundClientFrames()))) +
                       kTailMarginFrames);
    // Memory running out on the way (the decoder's own buffers, the conversion's) refuses the file too.
    ErrorOr<void> filled;
    try {
        filled = impl.fill(INT32_MAX);
    } catch (const std::bad_alloc&) {
        filled = fail(AudioFileErrorDomain, kAudioFileUnspecifiedError,
                      kit::format("%s: not enough memory to load it", path.c_str()));
    }
    impl.sink = nullptr;
    if (!filled) return fail(filled.error());
    const auto frames = uint32_t(sink.frames);
    // Room left past the sound stays: it was never touched, so it is not resident, and releasing it would
    // copy the sound. The address sanitizer is told that it lies past the sound, so a read beyond the last
    // frame still shows.
#if defined(KIT_DECODER_ASAN)
    for (auto& plane : sink.planes) {
        const size_t bytes = size_t(frames) * sizeof(int16_t);
        ASAN_POISON_MEMORY_REGION(plane.data() + bytes, plane.capacity() - bytes);
    }
#endif
    return LoadedAudio{AudioBufferStorage(std::move(sink.planes), frames), frames};
}

double AudioFileDecoder::fileSampleRate() const {
    return m_impl->codec->sample_rate;
}
uint32_t AudioFileDecoder::fileChannels() const {
    return uint32_t(m_impl->codec->ch_layout.nb_channels);
}
double AudioFileDecoder::clientSampleRate() const {
    return m_impl->clientRate;
}
uint32_t AudioFileDecoder::clientChannels() const {
    return m_impl->clientChannels;
}

ErrorOr<int64_t> AudioFileDecoder::fileLengthFrames() {
    KIT_TRY(const FileLength length, measureLength());
    return length.frames;
}

ErrorOr<AudioFileDecoder::FileLength> AudioFileDecoder::measureLength() {
    // A second reader measures, so that this one's position is kept.
    KIT_TRY(const auto counter, open(m_impl->path));
    Impl& impl = *counter->m_impl;
    // Times that do not add up measure nothing: the decode counts.
    if (impl.timesIgnored) {
        KIT_TRY(const int64_t counted, impl.countFrames());
        return FileLength{counted, true};
    }
    AVStream* stream = impl.stream();
    const int rate = impl.codec->sample_rate;
    // A duration the container states exactly (an index, a frame count) only needs the last packets read:
    // they tell the padding an encoder added, which the duration counts and the decode drops. A duration
    // estimated from the bit rate needs every packet; a file without packet timestamps, a full decode.
    int64_t declared = 0;
    if (stream->duration != AV_NOPTS_VALUE && stream->duration > 0)
        declared = av_rescale_q(stream->duration, stream->time_base, AVRational{1, rate});
    else if (impl.format->duration != AV_NOPTS_VALUE && impl.format->duration > 0)
        declared = av_rescale_q(impl.format->duration, AVRational{1, AV_TIME_BASE}, AVRational{1, rate});
    const bool exact = declared > 0 && impl.format->duration_estimation_method == AVFMT_DURATION_FROM_STREAM;
    KIT_TRY(const std::optional<int64_t> measured,
            impl.packetLength(exact ? std::max<int64_t>(0, declared - kLengthTailFrames) : 0));
    // Timestamps are claims too: more frames than the file's bytes can hold at the codec's densest (a
    // container whose time scale or durations lie) are counted by decoding.
    const int64_t fileBytes = avio_size(impl.format->pb);
    const double most = double(std::max<int64_t>(0, fileBytes)) * densestFramesPerByte(*stream->codecpar);
    if (measured && double(*measured) <= most) return FileLength{*measured, false};
    KIT_TRY(const auto recounter, open(m_impl->path));
    KIT_TRY(const int64_t counted, recounter->m_impl->countFrames());
    return FileLength{counted, true};
}

ErrorOr<int64_t> AudioFileDecoder::clientFramesFor(int64_t fileFrames) {
    const auto& impl = *m_impl;
    const int64_t inRate = impl.codec->sample_rate;
    const auto outRate = int64_t(impl.clientRate);
    if (fileFrames <= 0) return int64_t(0);
    if (double(outRate) != impl.clientRate)
        return fail(AudioFileErrorDomain, kAudioFileUnsupportedDataFormatError,
                    kit::format("%s: no whole client rate (%g Hz)", impl.path.c_str(), impl.clientRate));
    if (inRate == outRate) return fileFrames;
    // Input frames per period of the ratio, and the output frames each gives.
    const int64_t common = std::gcd(inRate, outRate);
    const int64_t period = inRate / common;
    const int64_t periodOut = outRate / common;
    // Enough whole periods ahead of the remainder that the converter's start is behind the count.
    const int64_t counted =
        std::min(fileFrames, fileFrames % period + period * ((kLengthCountFrames + period - 1) / period));
    AVChannelLayout mono{};
    av_channel_layout_default(&mono, 1);
    int rc = 0;
    SwrContext* resampler = makeResampler(mono, AV_SAMPLE_FMT_S16, int(inRate), 1, SampleLayout::Int16Planar,
                                          double(outRate), &rc);
    av_channel_layout_uninit(&mono);
    if (!resampler)
        return fail(decodeError(kAudioFileUnsupportedDataFormatError, impl.path, "cannot convert", rc));
    std::vector<int16_t> silence(4096, 0);
    std::vector<int16_t> out;
    int64_t given = 0;
    // As the decode does: every piece converted into room for what it can give, then one call for the rest.
    for (int64_t left = counted; rc >= 0;) {
        const int n = int(std::min<int64_t>(left, int64_t(silence.size())));
        const int capacity = swr_get_out_samples(resampler, n);
        if (capacity < 0) {
            rc = capacity;
            break;
        }
        out.resize(size_t(capacity) + 16);
        uint8_t* outPlanes[1] = {reinterpret_cast<uint8_t*>(out.data())};
        const uint8_t* inPlanes[1] = {reinterpret_cast<const uint8_t*>(silence.data())};
        rc = swr_convert(resampler, outPlanes, int(out.size()), n > 0 ? inPlanes : nullptr, n);
        if (rc > 0) given += rc;
        if (n == 0) break;
        left -= n;
    }
    swr_free(&resampler);
    if (rc < 0) return fail(decodeError(kAudioFileUnspecifiedError, impl.path, "conversion failed", rc));
    return given + (fileFrames - counted) / period * periodOut;
}

ErrorOr<void> AudioFileDecoder::setClientFormat(double sampleRate, uint32_t channels, SampleLayout layout) {
    if (sampleRate <= 0 || channels == 0 || channels > kMaxAudioBuffers)
        return fail(AudioFileErrorDomain, kAudioFileUnsupportedDataFormatError,
                    kit::format("%s: unsupported client format (%g Hz, %u channels)", m_impl->path.c_str(),
                                sampleRate, channels));
    return m_impl->configure(sampleRate, channels, layout);
}

ErrorOr<void> AudioFileDecoder::seek(int64_t fileFrame) {
    if (fileFrame < 0)
        return fail(AudioFileErrorDomain, kAudioFileUnspecifiedError,
                    kit::format("%s: seek to a negative frame", m_impl->path.c_str()));
    return m_impl->seekTo(fileFrame);
}

ErrorOr<uint32_t> AudioFileDecoder::read(uint32_t frames, void* const* planes) {
    KIT_TRY_VOID(m_impl->fill(int(std::min<uint32_t>(frames, INT32_MAX))));
    const int got = av_audio_fifo_read(m_impl->fifo, const_cast<void**>(planes), int(frames));
    if (got < 0) return fail(decodeError(kAudioFileUnspecifiedError, m_impl->path, "read failed", got));
    return uint32_t(got);
}

}  // namespace kit
