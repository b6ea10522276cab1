#include "kit/media/AudioFileDecoder.h"

#include <algorithm>
#include <cstring>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/audio_fifo.h>
#include <libavutil/channel_layout.h>
#include <libavutil/log.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
}

#include "kit/base/Log.h"
#include "kit/media/FFmpegSupport.h"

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
// Room beyond the container's duration for the converter's last frames, so the buffers rarely grow.
constexpr size_t kTailMarginFrames = 4096;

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

}  // namespace

struct AudioFileDecoder::Impl {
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
    bool decoderDrained = false;
    bool resamplerDrained = false;
    int64_t skipFileFrames = 0;  // frames still to drop after a seek, in the file's frames
    int64_t nextFileFrame = 0;   // position of the next decoded frame when the stream has no timestamps
    // When set, converted frames go straight into these buffers (one per plane) instead of the fifo.
    std::vector<std::vector<uint8_t>>* sink = nullptr;
    size_t sinkFrames = 0;

    ~Impl() {
        swr_free(&resampler);
        if (fifo) av_audio_fifo_free(fifo);
        av_packet_free(&packet);
        av_frame_free(&frame);
        avcodec_free_context(&codec);
        avformat_close_input(&format);
    }

    AVStream* stream() const { return format->streams[streamIndex]; }

    ErrorOr<void> openFile(const std::string& filePath, bool wholeFile) {
        ffmpeg::quietLog();
        path = filePath;
        int rc = avformat_open_input(&format, path.c_str(), nullptr, nullptr);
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
        packet = av_packet_alloc();
        frame = av_frame_alloc();
        if (!packet || !frame)
            return fail(decodeError(kAudioFileUnspecifiedError, path, "out of memory", AVERROR(ENOMEM)));
        return {};
    }

    ErrorOr<void> configure(double rate, uint32_t channels, SampleLayout newLayout) {
        swr_free(&resampler);
        if (fifo) av_audio_fifo_free(fifo);
        fifo = nullptr;
        // Both layouts start zeroed: av_channel_layout_copy frees what its destination holds first, and
        // an uninitialised one would hand it stack garbage.
        AVChannelLayout outLayout{};
        av_channel_layout_default(&outLayout, int(channels));
        AVChannelLayout inLayout{};
        int rc = av_channel_layout_copy(&inLayout, &codec->ch_layout);
        if (rc < 0) {
            av_channel_layout_uninit(&outLayout);
            return fail(
                decodeError(kAudioFileUnsupportedDataFormatError, path, "unreadable channel layout", rc));
        }
        if (inLayout.order == AV_CHANNEL_ORDER_UNSPEC) {
            const int count = inLayout.nb_channels;
            av_channel_layout_uninit(&inLayout);
            av_channel_layout_default(&inLayout, count);
        }
        rc = swr_alloc_set_opts2(&resampler, &outLayout, avFormatOf(newLayout), int(rate), &inLayout,
                                 codec->sample_fmt, codec->sample_rate, 0, nullptr);
        av_channel_layout_uninit(&inLayout);
        av_channel_layout_uninit(&outLayout);
        if (rc >= 0) rc = swr_init(resampler);
        if (rc < 0)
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

    // Converts one decoded frame (or the resampler's tail when frame is null) into the fifo.
    ErrorOr<void> convert(const AVFrame* input, int64_t dropFrames) {
        const uint8_t** in = nullptr;
        int inCount = 0;
        if (input) {
            in = const_cast<const uint8_t**>(input->extended_data);
            inCount = input->nb_samples;
            if (dropFrames > 0) {
                dropFrames = std::min<int64_t>(dropFrames, inCount);
                static thread_local std::vector<const uint8_t*> shifted;
                const int planes =
                    av_sample_fmt_is_planar(codec->sample_fmt) ? codec->ch_layout.nb_channels : 1;
                const int step =
                    av_get_bytes_per_sample(codec->sample_fmt) *
                    (av_sample_fmt_is_planar(codec->sample_fmt) ? 1 : codec->ch_layout.nb_channels);
                shifted.assign(in, in + planes);
                for (auto& plane : shifted) plane += dropFrames * step;
                in = shifted.data();
                inCount -= int(dropFrames);
            }
        }
        const int outCapacity = swr_get_out_samples(resampler, inCount) + 16;
        if (sink) return convertIntoSink(in, inCount, outCapacity);
        uint8_t** out = nullptr;
        int rc = av_samples_alloc_array_and_samples(&out, nullptr, int(clientChannels), outCapacity,
                                                    avFormatOf(layout), 0);
        if (rc < 0) return fail(decodeError(kAudioFileUnspecifiedError, path, "out of memory", rc));
        const int converted = swr_convert(resampler, out, outCapacity, in, inCount);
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

    ErrorOr<void> convertIntoSink(const uint8_t** in, int inCount, int outCapacity) {
        const AVSampleFormat sampleFormat = avFormatOf(layout);
        const size_t planeFrameBytes = size_t(av_get_bytes_per_sample(sampleFormat)) *
                                       (av_sample_fmt_is_planar(sampleFormat) ? 1 : clientChannels);
        uint8_t* out[kMaxAudioBuffers] = {};
        for (size_t p = 0; p < sink->size() && p < kMaxAudioBuffers; ++p) {
            auto& plane = (*sink)[p];
            plane.resize((sinkFrames + size_t(outCapacity)) * planeFrameBytes);
            out[p] = plane.data() + sinkFrames * planeFrameBytes;
        }
        const int converted = swr_convert(resampler, out, outCapacity, in, inCount);
        if (converted < 0)
            return fail(decodeError(kAudioFileUnspecifiedError, path, "conversion failed", converted));
        sinkFrames += size_t(converted);
        return {};
    }

    // Frames the whole file should give at the client rate, from the container's duration; 0 when unknown.
    size_t expectedClientFrames() const {
        const AVStream* audio = stream();
        if (audio->duration == AV_NOPTS_VALUE || audio->duration <= 0) return 0;
        const int64_t frames =
            av_rescale_q(audio->duration, audio->time_base, AVRational{1, int(clientRate)});
        return frames > 0 ? size_t(frames) : 0;
    }

    int64_t framePosition(const AVFrame* decoded) {
        const int64_t pts = decoded->best_effort_timestamp;
        if (pts == AV_NOPTS_VALUE) return nextFileFrame;
        int64_t start = stream()->start_time == AV_NOPTS_VALUE ? 0 : stream()->start_time;
        return av_rescale_q(pts - start, stream()->time_base, AVRational{1, codec->sample_rate});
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
            rc = av_read_frame(format, packet);
            if (rc == AVERROR_EOF) {
                rc = avcodec_send_packet(codec, nullptr);
                if (rc < 0 && rc != AVERROR_EOF)
                    return fail(decodeError(kAudioFileInvalidFileError, path, "decode failed", rc));
                decoderDrained = true;
                continue;
            }
            if (rc < 0) return fail(decodeError(kAudioFileInvalidFileError, path, "read failed", rc));
            if (packet->stream_index == streamIndex) {
                rc = avcodec_send_packet(codec, packet);
                if (rc < 0 && rc != AVERROR(EAGAIN) && rc != AVERROR_INVALIDDATA) {
                    av_packet_unref(packet);
                    return fail(decodeError(kAudioFileInvalidFileError, path, "decode failed", rc));
                }
            }
            av_packet_unref(packet);
        }
        return {};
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
        auto reconfigured = configure(clientRate, clientChannels, layout);
        if (!reconfigured) return reconfigured;
        decoderDrained = false;
        skipFileFrames = fileFrame;
        nextFileFrame = 0;
        return {};
    }
};

AudioFileDecoder::AudioFileDecoder(std::unique_ptr<Impl> impl) : m_impl(std::move(impl)) {}
AudioFileDecoder::~AudioFileDecoder() = default;

ErrorOr<std::unique_ptr<AudioFileDecoder>> AudioFileDecoder::open(const std::string& path) {
    return openFile(path, false);
}

ErrorOr<std::unique_ptr<AudioFileDecoder>> AudioFileDecoder::openFile(const std::string& path,
                                                                      bool wholeFile) {
    auto impl = std::make_unique<Impl>();
    auto opened = impl->openFile(path, wholeFile);
    if (!opened) return fail(opened.error());
    auto configured = impl->configure(impl->codec->sample_rate, uint32_t(impl->codec->ch_layout.nb_channels),
                                      SampleLayout::Int16Interleaved);
    if (!configured) return fail(configured.error());
    return std::unique_ptr<AudioFileDecoder>(new AudioFileDecoder(std::move(impl)));
}

// Decodes straight into the buffers the sound will live in, sized from the container's duration, so the
// samples are written once rather than passing through the fifo and a final copy.
ErrorOr<LoadedAudio> AudioFileDecoder::loadWhole(const std::string& path,
                                                 const AudioStreamBasicDescription& format) {
    const uint32_t channels = format.mChannelsPerFrame;
    if (format.mSampleRate <= 0 || channels == 0 || channels > kMaxAudioBuffers)
        return fail(AudioFileErrorDomain, kAudioFileUnsupportedDataFormatError,
                    kit::format("%s: unsupported engine format (%g Hz, %u channels)", path.c_str(),
                                format.mSampleRate, channels));
    auto decoder = openFile(path, true);
    if (!decoder) return fail(decoder.error());
    auto& impl = *(*decoder)->m_impl;
    auto configured = impl.configure(format.mSampleRate, channels, SampleLayout::Int16Planar);
    if (!configured) return fail(configured.error());
    std::vector<std::vector<uint8_t>> planes(channels);
    for (auto& plane : planes)
        plane.reserve((impl.expectedClientFrames() + kTailMarginFrames) * sizeof(int16_t));
    impl.sink = &planes;
    auto filled = impl.fill(INT32_MAX);
    impl.sink = nullptr;
    if (!filled) return fail(filled.error());
    if (impl.sinkFrames > UINT32_MAX)
        return fail(AudioFileErrorDomain, kAudioFileUnsupportedDataFormatError,
                    kit::format("%s: too long to load (%zu frames)", path.c_str(), impl.sinkFrames));
    const auto frames = uint32_t(impl.sinkFrames);
    // The buffers end where the sound ends: no spare capacity hides a read past the last frame from the
    // address sanitizer.
    for (auto& plane : planes) {
        plane.resize(size_t(frames) * sizeof(int16_t));
        plane.shrink_to_fit();
    }
    return LoadedAudio{AudioBufferStorage(std::move(planes), frames), frames};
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
    AVStream* stream = m_impl->stream();
    const int rate = m_impl->codec->sample_rate;
    if (stream->duration != AV_NOPTS_VALUE && stream->duration > 0)
        return av_rescale_q(stream->duration, stream->time_base, AVRational{1, rate});
    if (m_impl->format->duration != AV_NOPTS_VALUE && m_impl->format->duration > 0)
        return av_rescale_q(m_impl->format->duration, AVRational{1, AV_TIME_BASE}, AVRational{1, rate});
    // No duration in the container: count by decoding a second reader to the end.
    auto counter = open(m_impl->path);
    if (!counter) return fail(counter.error());
    auto filled = (*counter)->m_impl->fill(INT32_MAX);
    if (!filled) return fail(filled.error());
    return int64_t(av_audio_fifo_size((*counter)->m_impl->fifo));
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
    auto filled = m_impl->fill(int(std::min<uint32_t>(frames, INT32_MAX)));
    if (!filled) return fail(filled.error());
    const int got = av_audio_fifo_read(m_impl->fifo, const_cast<void**>(planes), int(frames));
    if (got < 0) return fail(decodeError(kAudioFileUnspecifiedError, m_impl->path, "read failed", got));
    return uint32_t(got);
}

}  // namespace kit
