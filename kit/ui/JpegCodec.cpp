/*
 * Converts between JPEG bytes and cairo image surfaces by running FFmpeg's MJPEG codec for a
 * single picture. Decoding checks the opening bytes, copies the input into a packet, sends it
 * followed by an end mark, receives one frame and has surfaceFromFrame turn its planes into 32-bit
 * pixels. Encoding goes the other way: pixels become full-range YUV planes in a frame, which is
 * sent, followed by an end mark, and one packet comes back. Codec contexts, packets and frames sit
 * in owning handles, so an early error return still frees them.
 */
#include "kit/ui/JpegCodec.h"

#include <cairo.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/frame.h>
#include <libavutil/pixdesc.h>
}

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>

#include "kit/media/FFmpegSupport.h"

namespace kit::ui {

namespace {

constexpr const char* JpegErrorDomain = "kit.ui.JPEG";
// NotJpeg also covers input too long for FFmpeg's int sizes, not just bytes with the wrong
// opening.
enum JpegErrorCode : int64_t { NotJpeg = 1, CodecMissing = 2, DecodeFailed = 3, EncodeFailed = 4 };
// The largest picture accepted: bigger than any screen's, and small enough that a hostile header cannot make
// the decoder ask for gigabytes (the decoder refuses more pixels before it makes them).
constexpr int MaximumSide = 8192;
// 16,777,216 pixels, or 64 MiB at four bytes each. It binds together with the side limit: 8192 x
// 2048 just fits, while 8192 x 4096 passes the side limit but has too many pixels.
constexpr int64_t MaximumPixels = int64_t{4096} * 4096;

// FFmpeg's free functions take the address of the pointer so they can null it. Here that is the
// deleter's own parameter, which is why these small wrappers exist.
struct ContextFree {
    void operator()(AVCodecContext* context) const { avcodec_free_context(&context); }
};
struct FrameFree {
    void operator()(AVFrame* frame) const { av_frame_free(&frame); }
};
struct PacketFree {
    void operator()(AVPacket* packet) const { av_packet_free(&packet); }
};
using ContextHandle = std::unique_ptr<AVCodecContext, ContextFree>;
using FrameHandle = std::unique_ptr<AVFrame, FrameFree>;
using PacketHandle = std::unique_ptr<AVPacket, PacketFree>;

// Rounds to the nearest integer before limiting, so 254.6 gives 255, -3.2 gives 0 and 300 gives
// 255. The conversions below rely on this, as saturated colours can land just outside a byte.
uint8_t clampByte(double value) {
    return static_cast<uint8_t>(std::clamp(std::lround(value), 0L, 255L));
}

// One decoded picture's planes as RGB: full-range (JFIF) or video-range YUV with any chroma subsampling,
// or grey.
ErrorOr<cairo_surface_t*> surfaceFromFrame(const AVFrame& frame) {
    auto format = static_cast<AVPixelFormat>(frame.format);
    const AVPixFmtDescriptor* descriptor = av_pix_fmt_desc_get(format);
    // The descriptor is null for an unknown pixel format, so this test has to come before anything
    // reads its fields.
    if (!descriptor || frame.width <= 0 || frame.height <= 0 || frame.width > MaximumSide ||
        frame.height > MaximumSide) {
        return fail(JpegErrorDomain, DecodeFailed, "the decoder gave no usable picture");
    }
    bool grey = format == AV_PIX_FMT_GRAY8;
    // Three separate 8-bit planes are what the loop below can index. Deeper samples, RGB and
    // layouts with a fourth component are turned away instead of being misread.
    bool planarYuv = (descriptor->flags & (AV_PIX_FMT_FLAG_PLANAR)) &&
                     !(descriptor->flags & AV_PIX_FMT_FLAG_RGB) && descriptor->nb_components == 3 &&
                     descriptor->comp[0].depth == 8;
    if (!grey && !planarYuv) {
        return fail(JpegErrorDomain, DecodeFailed,
                    std::string("JPEG pixels of kind ") + descriptor->name + " are not read");
    }
    // The YUVJ formats mean full range by themselves, so either they or the frame's colour range
    // can settle it.
    bool fullRange = frame.color_range == AVCOL_RANGE_JPEG || format == AV_PIX_FMT_YUVJ420P ||
                     format == AV_PIX_FMT_YUVJ422P || format == AV_PIX_FMT_YUVJ444P ||
                     format == AV_PIX_FMT_YUVJ440P || format == AV_PIX_FMT_YUVJ411P;
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, frame.width, frame.height);
    // Cairo reports failure through the surface's status, not a null pointer, and the failed
    // surface is still released.
    if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(surface);
        return fail(JpegErrorDomain, DecodeFailed, "no memory for the picture");
    }
    // Cairo requires a flush before its pixels are touched directly and a mark_dirty afterwards,
    // so that it does not go on using stale cached contents.
    cairo_surface_flush(surface);
    unsigned char* pixels = cairo_image_surface_get_data(surface);
    int stride = cairo_image_surface_get_stride(surface);
    for (int y = 0; y < frame.height; ++y) {
        // The stride is in bytes and may exceed four times the width, so rows are found by byte
        // offset before the cast to 32-bit pixels.
        auto* row = reinterpret_cast<uint32_t*>(pixels + static_cast<ptrdiff_t>(y) * stride);
        for (int x = 0; x < frame.width; ++x) {
            double luma = frame.data[0][y * frame.linesize[0] + x];
            // 128 is neutral chroma: the colour terms below become zero, so a grey picture gets
            // red, green and blue equal to its luma.
            double cb = 128;
            double cr = 128;
            if (!grey) {
                // Subsampled chroma planes are smaller, and neighbouring pixels share a sample.
                // With a horizontal shift of 1, pixels 4 and 5 both read column 2; a shift of 0
                // gives each pixel its own.
                int cx = x >> descriptor->log2_chroma_w;
                int cy = y >> descriptor->log2_chroma_h;
                cb = frame.data[1][cy * frame.linesize[1] + cx];
                cr = frame.data[2][cy * frame.linesize[2] + cx];
            }
            if (!fullRange) {
                // Stretches video range to full range: luma 16 becomes 0 and 235 becomes 255.
                // Chroma is stretched around its centre, so 128 stays 128.
                luma = (luma - 16) * 255.0 / 219.0;
                cb = (cb - 128) * 255.0 / 224.0 + 128;
                cr = (cr - 128) * 255.0 / 224.0 + 128;
            }
            uint8_t red = clampByte(luma + 1.402 * (cr - 128));
            uint8_t green = clampByte(luma - 0.344136 * (cb - 128) - 0.714136 * (cr - 128));
            uint8_t blue = clampByte(luma + 1.772 * (cb - 128));
            // The top byte is unused in RGB24; filling it keeps the pixel opaque if the word is
            // read as ARGB.
            row[x] = 0xFF000000u | (uint32_t{red} << 16) | (uint32_t{green} << 8) | blue;
        }
    }
    cairo_surface_mark_dirty(surface);
    return surface;
}

}  // namespace

// The size test comes first so that short or empty input is never indexed. The third byte is the
// 0xFF that begins the next marker.
bool JpegCodec::looksLikeJpeg(const std::vector<uint8_t>& bytes) {
    return bytes.size() >= 3 && bytes[0] == 0xFF && bytes[1] == 0xD8 && bytes[2] == 0xFF;
}

ErrorOr<cairo_surface_t*> JpegCodec::decode(const std::vector<uint8_t>& bytes) {
    if (!looksLikeJpeg(bytes)) return fail(JpegErrorDomain, NotJpeg, "the bytes are not JPEG");
    // av_new_packet takes an int and adds the padding to it, so the sum must stay within an int.
    if (bytes.size() > static_cast<size_t>(INT32_MAX) - AV_INPUT_BUFFER_PADDING_SIZE) {
        return fail(JpegErrorDomain, NotJpeg, "the JPEG bytes are too many");
    }
    ffmpeg::quietLog();
    const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_MJPEG);
    if (!codec) return fail(JpegErrorDomain, CodecMissing, "this FFmpeg has no JPEG decoder");
    ContextHandle context(avcodec_alloc_context3(codec));
    PacketHandle packet(av_packet_alloc());
    FrameHandle frame(av_frame_alloc());
    if (!context || !packet || !frame)
        return fail(JpegErrorDomain, DecodeFailed, "no memory for the decoder");
    // Set before any bytes are sent, so the limit is in force when the decoder reads the picture's
    // dimensions.
    context->max_pixels = MaximumPixels;
    int result = avcodec_open2(context.get(), codec, nullptr);
    if (result < 0)
        return fail(JpegErrorDomain, DecodeFailed, "the JPEG decoder: " + ffmpeg::errorText(result));
    // The decoder reads a little past the end: the packet carries the padding it asks for.
    result = av_new_packet(packet.get(), static_cast<int>(bytes.size()));
    if (result < 0) return fail(JpegErrorDomain, DecodeFailed, "no memory for the JPEG bytes");
    std::memcpy(packet->data, bytes.data(), bytes.size());
    result = avcodec_send_packet(context.get(), packet.get());
    if (result < 0)
        return fail(JpegErrorDomain, DecodeFailed,
                    "the JPEG decoder refused the bytes: " + ffmpeg::errorText(result));
    result = avcodec_send_packet(context.get(), nullptr);  // the end: the picture comes out now
    // AVERROR_EOF here means that the decoder is already at its end, which does not stop the frame
    // from being received.
    if (result < 0 && result != AVERROR_EOF) {
        return fail(JpegErrorDomain, DecodeFailed, "the JPEG decoder: " + ffmpeg::errorText(result));
    }
    result = avcodec_receive_frame(context.get(), frame.get());
    if (result < 0)
        return fail(JpegErrorDomain, DecodeFailed,
                    "no picture in the JPEG bytes: " + ffmpeg::errorText(result));
    // The surface gets its own converted pixels, so the frame can be freed on return.
    return surfaceFromFrame(*frame);
}

ErrorOr<std::vector<uint8_t>> JpegCodec::encode(cairo_surface_t* surface, double quality) {
    // The image getters below are meaningful for image surfaces alone, so the type is checked
    // before they are called. The surface stays the caller's; no reference is taken or dropped.
    if (!surface || cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS ||
        cairo_surface_get_type(surface) != CAIRO_SURFACE_TYPE_IMAGE) {
        return fail(JpegErrorDomain, EncodeFailed, "no picture to encode");
    }
    cairo_format_t format = cairo_image_surface_get_format(surface);
    int width = cairo_image_surface_get_width(surface);
    int height = cairo_image_surface_get_height(surface);
    if ((format != CAIRO_FORMAT_ARGB32 && format != CAIRO_FORMAT_RGB24) || width <= 0 || height <= 0) {
        return fail(JpegErrorDomain, EncodeFailed, "only 32-bit pictures are encoded");
    }
    ffmpeg::quietLog();
    const AVCodec* codec = avcodec_find_encoder(AV_CODEC_ID_MJPEG);
    if (!codec) return fail(JpegErrorDomain, CodecMissing, "this FFmpeg has no JPEG encoder");
    ContextHandle context(avcodec_alloc_context3(codec));
    PacketHandle packet(av_packet_alloc());
    FrameHandle frame(av_frame_alloc());
    if (!context || !packet || !frame)
        return fail(JpegErrorDomain, EncodeFailed, "no memory for the encoder");
    context->width = width;
    context->height = height;
    // Full-range YUV without subsampling: all three planes have the picture's size, so the loop
    // below uses the same x and y for each.
    context->pix_fmt = AV_PIX_FMT_YUVJ444P;
    context->time_base = AVRational{1, 25};
    // Makes the encoder work from the fixed quantiser in global_quality instead of aiming at a bit
    // rate.
    context->flags |= AV_CODEC_FLAG_QSCALE;
    // Quality 1 is the finest quantiser (2), quality 0 the coarsest (31).
    double scale = 31 - std::clamp(quality, 0.0, 1.0) * 29;
    // FFmpeg holds quality in lambda units, FF_QP2LAMBDA to one quantiser step. Quality 0.5 gives
    // 31 - 14.5 = 16.5 steps, scaled before rounding so the half step is kept.
    context->global_quality = static_cast<int>(std::lround(scale * FF_QP2LAMBDA));
    int result = avcodec_open2(context.get(), codec, nullptr);
    if (result < 0)
        return fail(JpegErrorDomain, EncodeFailed, "the JPEG encoder: " + ffmpeg::errorText(result));
    frame->format = context->pix_fmt;
    frame->width = width;
    frame->height = height;
    frame->quality = context->global_quality;
    // The format and dimensions must already be set, as the plane sizes come from them. Rows may
    // be padded for alignment, hence the indexing by linesize and not by width.
    result = av_frame_get_buffer(frame.get(), 0);
    if (result < 0) return fail(JpegErrorDomain, EncodeFailed, "no memory for the picture's planes");
    // Finishes any pending cairo drawing so that the memory read below holds the current picture.
    cairo_surface_flush(surface);
    const unsigned char* pixels = cairo_image_surface_get_data(surface);
    int stride = cairo_image_surface_get_stride(surface);
    for (int y = 0; y < height; ++y) {
        const auto* row = reinterpret_cast<const uint32_t*>(pixels + static_cast<ptrdiff_t>(y) * stride);
        for (int x = 0; x < width; ++x) {
            // Premultiplied colour: a translucent pixel shows as over black, JPEG having no alpha.
            double red = (row[x] >> 16) & 0xFF;
            double green = (row[x] >> 8) & 0xFF;
            double blue = row[x] & 0xFF;
            // Pure red (255, 0, 0) gives luma 76, cb 85 and cr 255.5, which rounds to 256 and is
            // clamped to 255. Decoding those three gives back (254, 0, 0).
            frame->data[0][y * frame->linesize[0] + x] =
                clampByte(0.299 * red + 0.587 * green + 0.114 * blue);
            frame->data[1][y * frame->linesize[1] + x] =
                clampByte(128 - 0.168736 * red - 0.331264 * green + 0.5 * blue);
            frame->data[2][y * frame->linesize[2] + x] =
                clampByte(128 + 0.5 * red - 0.418688 * green - 0.081312 * blue);
        }
    }
    result = avcodec_send_frame(context.get(), frame.get());
    if (result < 0)
        return fail(JpegErrorDomain, EncodeFailed,
                    "the JPEG encoder refused the picture: " + ffmpeg::errorText(result));
    // A null frame marks the end of input, so the encoder hands over the picture without waiting
    // for more.
    result = avcodec_send_frame(context.get(), nullptr);
    if (result < 0 && result != AVERROR_EOF) {
        return fail(JpegErrorDomain, EncodeFailed, "the JPEG encoder: " + ffmpeg::errorText(result));
    }
    result = avcodec_receive_packet(context.get(), packet.get());
    if (result < 0)
        return fail(JpegErrorDomain, EncodeFailed,
                    "the JPEG encoder gave nothing: " + ffmpeg::errorText(result));
    // Copies the bytes out, since the packet's buffer is freed with its handle on return.
    return std::vector<uint8_t>(packet->data, packet->data + packet->size);
}

}  // namespace kit::ui
