/*
 * Turns 16-bit planar samples into an encoded, muxed file. Creation opens the encoder, then the
 * output file, and writes the header, so a live object is ready for samples. Each write converts
 * its input to the encoder's sample format and queues it in a FIFO, from which frames of the
 * encoder's size are cut, encoded and passed to the muxer as packets. Finishing sends the short
 * remainder, drains the encoder, writes the trailer and closes the file; after that, writes are
 * refused. Failures come back as errors carrying the path and FFmpeg's own text.
 */
#include "kit/media/AudioFileEncoder.h"

#include <algorithm>
#include <cerrno>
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
#include "kit/media/AudioFileDecoder.h"
#include "kit/media/FFmpegSupport.h"

namespace kit {

namespace {

// FFmpeg's AAC encoder offers several searches for its quantisers. The default two-loop search costs about
// three times the CPU of the fast one, which at 128 kbit/s keeps the bit rate and a comparable
// signal-to-noise ratio; with it the encode is a small share of an offline render.
constexpr const char* kAACCoderOption = "aac_coder";
constexpr const char* kAACCoder = "fast";

// Only refused access and lack of space get a status of their own; for anything else the caller
// has to read the message text.
OSStatus statusOf(int avCode) {
    if (avCode == AVERROR(EACCES) || avCode == AVERROR(EPERM) || avCode == AVERROR(EROFS))
        return kAudioFilePermissionsError;
    if (avCode == AVERROR(ENOSPC) || avCode == AVERROR(EDQUOT)) return kAudioFileDiskFullError;
    return kAudioFileUnspecifiedError;
}

}  // namespace

struct AudioFileEncoder::Impl {
    std::string path;
    AVFormatContext* format = nullptr;
    AVCodecContext* codec = nullptr;
    SwrContext* resampler = nullptr;
    AVAudioFifo* fifo = nullptr;
    AVFrame* frame = nullptr;
    AVPacket* packet = nullptr;
    // Owned by format and released with it, so the destructor leaves it alone.
    AVStream* stream = nullptr;
    // Converted samples and the encoder's frame are kept from one write to the next.
    uint8_t** converted = nullptr;
    int convertedCapacity = 0;
    // Samples per channel that the frame's buffers can hold; frame->nb_samples is how many are in
    // use.
    int frameCapacity = 0;
    int64_t nextPts = 0;
    bool headerWritten = false;
    bool finished = false;

    ~Impl() {
        // Freeing the format context does not close its I/O context, so that comes first. An
        // encoder dropped without finish() gets its file closed but no trailer written.
        if (format && format->pb && !finished) avio_closep(&format->pb);
        freeConverted();
        swr_free(&resampler);
        if (fifo) av_audio_fifo_free(fifo);
        av_frame_free(&frame);
        av_packet_free(&packet);
        avcodec_free_context(&codec);
        avformat_free_context(format);
    }

    Error error(int avCode, const std::string& what) const {
        return Error{
            AudioFileErrorDomain, statusOf(avCode),
            kit::format("%s: %s (%s)", path.c_str(), what.c_str(), ffmpeg::errorText(avCode).c_str())};
    }

    ErrorOr<void> open(const AudioEncoderSettings& settings) {
        ffmpeg::quietLog();
        const AVOutputFormat* muxer = av_guess_format(settings.muxer.c_str(), nullptr, nullptr);
        const AVCodec* encoder = avcodec_find_encoder_by_name(settings.codec.c_str());
        if (!muxer || !encoder)
            return fail(AudioFileErrorDomain, kAudioFileUnsupportedFileTypeError,
                        kit::format("%s: no muxer '%s' or encoder '%s'", path.c_str(), settings.muxer.c_str(),
                                    settings.codec.c_str()));
        int rc = avformat_alloc_output_context2(&format, muxer, nullptr, path.c_str());
        if (rc < 0) return fail(error(rc, "cannot make the container"));
        codec = avcodec_alloc_context3(encoder);
        if (!codec) return fail(error(AVERROR(ENOMEM), "out of memory"));
        codec->sample_rate = settings.sampleRate;
        av_channel_layout_default(&codec->ch_layout, settings.channels);
        // The encoder's first listed format is taken, whatever it is; the resampler and the FIFO
        // are set up from this same field, so they follow it.
        codec->sample_fmt = encoder->sample_fmts ? encoder->sample_fmts[0] : AV_SAMPLE_FMT_S16;
        if (settings.bitRate > 0) codec->bit_rate = settings.bitRate;
        if (encoder->id == AV_CODEC_ID_AAC) {
            codec->profile = FF_PROFILE_AAC_LOW;
            rc = av_opt_set(codec->priv_data, kAACCoderOption, kAACCoder, 0);
            if (rc < 0) return fail(error(rc, "cannot choose the AAC quantiser search"));
        }
        // One tick is one sample per channel, which lets encode() use a plain sample count as the
        // timestamp.
        codec->time_base = AVRational{1, settings.sampleRate};
        // Containers with this flag keep the codec's setup data in their header instead of in the
        // packets. The encoder has to know before avcodec_open2, which produces that data.
        if (format->oformat->flags & AVFMT_GLOBALHEADER) codec->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
        rc = avcodec_open2(codec, encoder, nullptr);
        if (rc < 0) return fail(error(rc, "cannot open the encoder"));
        stream = avformat_new_stream(format, nullptr);
        if (!stream) return fail(error(AVERROR(ENOMEM), "cannot add the stream"));
        stream->time_base = codec->time_base;
        // Copied only after the encoder is open, because opening fills in fields the muxer needs,
        // such as the extradata and frame size.
        rc = avcodec_parameters_from_context(stream->codecpar, codec);
        if (rc < 0) return fail(error(rc, "cannot describe the stream"));

        // Opening for writing truncates an existing file, so this waits until the muxer and
        // encoder have accepted the settings.
        rc = avio_open(&format->pb, path.c_str(), AVIO_FLAG_WRITE);
        if (rc < 0) return fail(error(rc, "cannot open for writing"));
        AVDictionary* options = nullptr;
        if (!settings.brand.empty()) {
            rc = av_dict_set(&options, "brand", settings.brand.c_str(), 0);
            if (rc < 0) return fail(error(rc, "out of memory"));
        }
        // The muxer takes the options it knows and leaves the others in the dictionary, so a brand
        // given to a muxer without that option is no error. What remains is freed below.
        rc = avformat_write_header(format, &options);
        av_dict_free(&options);
        if (rc < 0) return fail(error(rc, "cannot write the header"));
        headerWritten = true;

        AVChannelLayout layout{};
        av_channel_layout_default(&layout, settings.channels);
        // Layout and rate are the same on both sides, so only the sample format and its planar or
        // interleaved arrangement change, and the number of frames stays the same.
        rc = swr_alloc_set_opts2(&resampler, &layout, codec->sample_fmt, settings.sampleRate, &layout,
                                 AV_SAMPLE_FMT_S16P, settings.sampleRate, 0, nullptr);
        av_channel_layout_uninit(&layout);
        if (rc >= 0) rc = swr_init(resampler);
        if (rc < 0) return fail(error(rc, "cannot convert samples"));
        // 4096 is just the starting size: av_audio_fifo_write enlarges the queue when a write
        // needs more.
        fifo = av_audio_fifo_alloc(codec->sample_fmt, settings.channels, 4096);
        frame = av_frame_alloc();
        packet = av_packet_alloc();
        if (!fifo || !frame || !packet) return fail(error(AVERROR(ENOMEM), "out of memory"));
        return {};
    }

    // PCM encoders report a frame size of 0 or accept any length, so they are fed 1024 samples at
    // a time; fixed-size encoders get exactly what they ask for.
    int frameSize() const {
        return (codec->frame_size > 0 && !(codec->codec->capabilities & AV_CODEC_CAP_VARIABLE_FRAME_SIZE))
                   ? codec->frame_size
                   : 1024;
    }

    // Runs after each frame sent, until the encoder wants more input (EAGAIN) or, after the flush,
    // has nothing left (EOF). Emptying it each time keeps the next avcodec_send_frame from being
    // refused for pending output.
    ErrorOr<void> drainPackets() {
        for (;;) {
            int rc = avcodec_receive_packet(codec, packet);
            if (rc == AVERROR(EAGAIN) || rc == AVERROR_EOF) return {};
            if (rc < 0) return fail(error(rc, "encoding failed"));
            // The muxer may have replaced the stream's time base while writing the header, so the
            // two can differ.
            av_packet_rescale_ts(packet, codec->time_base, stream->time_base);
            packet->stream_index = stream->index;
            rc = av_interleaved_write_frame(format, packet);
            // Output is buffered, so a failed disk write may show up only in the I/O context's
            // error field and not in the return value.
            if (rc >= 0 && format->pb->error < 0) rc = format->pb->error;
            if (rc < 0) return fail(error(rc, "write failed"));
        }
    }

    void freeConverted() {
        // All planes share one allocation that starts at converted[0]; the pointer array is a
        // second one, so it must go last.
        if (converted) av_freep(&converted[0]);
        av_freep(&converted);
        convertedCapacity = 0;
    }

    ErrorOr<void> reserveConverted(int frames) {
        if (frames <= convertedCapacity) return {};
        freeConverted();
        const int rc = av_samples_alloc_array_and_samples(&converted, nullptr, codec->ch_layout.nb_channels,
                                                          frames, codec->sample_fmt, 0);
        if (rc < 0) return fail(error(rc, "out of memory"));
        convertedCapacity = frames;
        return {};
    }

    // The frame's buffers are reused once the encoder has let go of them; a frame it still holds is copied.
    ErrorOr<void> prepareFrame(int count) {
        int rc = 0;
        if (frame->buf[0] && count <= frameCapacity) {
            // av_frame_make_writable sizes a replacement buffer from nb_samples. With a count of
            // 300 left there and a capacity of 1024, the copy would hold 300 samples while
            // frameCapacity still said 1024. The real count is set again below.
            frame->nb_samples = frameCapacity;
            rc = av_frame_make_writable(frame);
        } else {
            av_frame_unref(frame);
            frame->nb_samples = count;
            frame->format = codec->sample_fmt;
            rc = av_channel_layout_copy(&frame->ch_layout, &codec->ch_layout);
            frame->sample_rate = codec->sample_rate;
            if (rc >= 0) rc = av_frame_get_buffer(frame, 0);
            frameCapacity = count;
        }
        if (rc < 0) return fail(error(rc, "out of memory"));
        frame->nb_samples = count;
        return {};
    }

    ErrorOr<void> encode(int count) {
        KIT_TRY_VOID(prepareFrame(count));
        const int read = av_audio_fifo_read(fifo, reinterpret_cast<void**>(frame->data), count);
        // Callers ask for no more than the queue holds, so a short read means broken bookkeeping
        // and is reported as an internal error.
        if (read < count) return fail(error(read < 0 ? read : AVERROR_BUG, "cannot take queued samples"));
        frame->pts = nextPts;
        nextPts += count;
        const int rc = avcodec_send_frame(codec, frame);
        if (rc < 0) return fail(error(rc, "encoding failed"));
        return drainPackets();
    }

    ErrorOr<void> write(const int16_t* const* channels, uint32_t frames) {
        if (finished) return fail(AudioFileErrorDomain, kAudioFileNotOpenError, path + ": already finished");
        const int capacity = int(frames) + 32;
        KIT_TRY_VOID(reserveConverted(capacity));
        const int count = swr_convert(
            resampler, converted, capacity,
            const_cast<const uint8_t**>(reinterpret_cast<const uint8_t* const*>(channels)), int(frames));
        if (count < 0) return fail(error(count, "conversion failed"));
        if (count > 0 && av_audio_fifo_write(fifo, reinterpret_cast<void**>(converted), count) < count)
            return fail(error(AVERROR(ENOMEM), "out of memory"));
        // With a frame size of 1024 and an empty queue, a write of 2500 frames encodes two and
        // leaves 452 queued for the next write or for finish().
        while (av_audio_fifo_size(fifo) >= frameSize()) {
            KIT_TRY_VOID(encode(frameSize()));
        }
        return {};
    }

    ErrorOr<void> finish() {
        if (finished) return {};
        // Set before the work starts, so a failed finish is not tried again; only the call that
        // met the failure reports it.
        finished = true;
        ErrorOr<void> result;
        // Less than one full frame is left here. A fixed-size encoder accepts a short frame only
        // as its last, so nothing may be sent after it but the flush.
        if (av_audio_fifo_size(fifo) > 0) result = encode(av_audio_fifo_size(fifo));
        if (result) {
            // A null frame tells the encoder that input has ended, and drainPackets() then
            // collects the packets it was holding back.
            int rc = avcodec_send_frame(codec, nullptr);
            result = rc < 0 ? ErrorOr<void>(fail(error(rc, "flush failed"))) : drainPackets();
        }
        if (result) {
            int rc = av_write_trailer(format);
            // Pushes the buffered tail out now, so that a full disk shows in pb->error before the
            // close.
            if (rc >= 0) avio_flush(format->pb);
            if (rc >= 0 && format->pb->error < 0) rc = format->pb->error;
            if (rc < 0) result = fail(error(rc, "cannot complete the file"));
        }
        // Reached after a failure too, so the file does not stay open; the earlier error is kept
        // over one from closing.
        int rc = avio_closep(&format->pb);
        if (result && rc < 0) result = fail(error(rc, "cannot close the file"));
        return result;
    }
};

AudioFileEncoder::AudioFileEncoder(std::unique_ptr<Impl> impl) : m_impl(std::move(impl)) {}
// Defined here because unique_ptr needs the complete Impl to delete it.
AudioFileEncoder::~AudioFileEncoder() = default;

ErrorOr<std::unique_ptr<AudioFileEncoder>> AudioFileEncoder::create(const std::string& path,
                                                                    const AudioEncoderSettings& settings) {
    auto impl = std::make_unique<Impl>();
    impl->path = path;
    // If opening fails, impl goes out of scope and its destructor releases whatever had been set
    // up by then.
    KIT_TRY_VOID(impl->open(settings));
    return std::unique_ptr<AudioFileEncoder>(new AudioFileEncoder(std::move(impl)));
}

ErrorOr<void> AudioFileEncoder::write(const int16_t* const* channels, uint32_t frames) {
    return m_impl->write(channels, frames);
}

ErrorOr<void> AudioFileEncoder::finish() {
    return m_impl->finish();
}

}  // namespace kit
