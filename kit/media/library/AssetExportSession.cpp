/*
 * Turns an asset into a new audio file on a global-queue task. run() checks the output URL, hands
 * the path to passthrough() or encodeM4A() according to the preset, and turns their result into
 * the final status, the stored error and the handler call. Both workers loop over small units,
 * packets or sample blocks, and in each round test the cancel flag and may report progress. They
 * simply return an error on failure, and run() removes the partial file.
 */
#include "kit/media/library/AssetExportSession.h"

extern "C" {
#include <libavformat/avformat.h>
}

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <filesystem>
#include <map>

#include "kit/base/Log.h"
#include "kit/foundation/loop/Queues.h"
#include "kit/media/AudioFileDecoder.h"
#include "kit/media/AudioFileEncoder.h"
#include "kit/media/FFmpegSupport.h"

namespace kit {
namespace {

constexpr int64_t kUnknownErrorCode = -11800;
constexpr int64_t kFileExistsCode = -11823;
// run() also compares against this code to tell a cancelled export from a failed one.
constexpr int64_t kCancelledCode = -11847;
constexpr uint32_t kEncodeBlockFrames = 4096;
constexpr int kEncodeRate = 44100;
constexpr int kEncodeChannels = 2;

// Maps a file type to the short name of the FFmpeg muxer that writes it. passthrough() refuses a
// type that has no entry.
const std::map<std::string, std::string>& passthroughMuxers() {
    static const std::map<std::string, std::string> muxers = {
        {AVFileTypeAppleM4A, "ipod"},
        {AVFileTypeWAVE, "wav"},
        {AVFileTypeAIFF, "aiff"},
        {AVFileTypeQuickTimeMovie, "mov"},
    };
    return muxers;
}

std::unexpected<Error> exportError(int64_t code, std::string description) {
    return fail(AVFoundationErrorDomain, code, std::move(description));
}

// A failed write of the output: the disk-full code when the file system had no space left.
std::unexpected<Error> writeError(int rc, const std::string& what) {
    // An exhausted disk quota counts as a full disk too.
    const bool full = rc == AVERROR(ENOSPC) || rc == AVERROR(EDQUOT);
    return exportError(full ? AVErrorDiskFull : kUnknownErrorCode, what + ": " + ffmpeg::errorText(rc));
}

// Closes the output file, if it is still open, before freeing the context that refers to it. On
// success passthrough() has closed the file itself, and avio_closep() left the pointer null, so
// nothing is closed twice.
struct OutputCloser {
    void operator()(AVFormatContext* context) const {
        if (context->pb) avio_closep(&context->pb);
        avformat_free_context(context);
    }
};
struct PacketFree {
    void operator()(AVPacket* packet) const { av_packet_free(&packet); }
};

// The gain of the mix at an output time (seconds): the ramp covering it, else the end of the last one
// before it, else 1.
float gainAt(const AudioMix& mix, double seconds) {
    // Ramps are taken in list order, so "last" means last in the list. With one ramp from 1 to 0
    // that starts at 10 s and lasts 4 s, the gain is 1 at 5 s, 0.75 at 11 s (t = 0.25) and 0 from
    // 14 s on.
    float gain = 1.0f;
    for (const auto& ramp : mix.volumeRamps) {
        const double start = ramp.timeRange.start.seconds();
        const double length = ramp.timeRange.duration.seconds();
        if (seconds < start) continue;
        if (seconds >= start + length) {
            gain = ramp.endVolume;
            continue;
        }
        const double t = length > 0 ? (seconds - start) / length : 1.0;
        return float(ramp.startVolume + (ramp.endVolume - ramp.startVolume) * t);
    }
    return gain;
}

void registerExportSession(const runtime::Class& cls) {
    runtime::addMethod<ExportProgressDidChange>(cls, [](AssetExportSession&) {});
}

}  // namespace

KIT_DEFINE_CLASS_WITH_METHODS(AssetExportSession, "AVAssetExportSession", registerExportSession)

std::shared_ptr<AssetExportSession> AssetExportSession::create(std::shared_ptr<URLAsset> asset,
                                                               const std::string& preset) {
    if (!asset || (preset != AVAssetExportPresetPassthrough && preset != AVAssetExportPresetAppleM4A))
        return nullptr;
    return create(CheckedPreset{}, std::move(asset), preset);
}

AssetExportSession::AssetExportSession(CheckedPreset, std::shared_ptr<URLAsset> asset, std::string preset)
    : m_asset(std::move(asset)), m_preset(std::move(preset)) {}

void AssetExportSession::exportProgressDidChange() {
    runtime::invoke<ExportProgressDidChange>(*this);
}

std::optional<Error> AssetExportSession::error() const {
    std::lock_guard lock(m_mutex);
    return m_error;
}

// Only raises a flag, which the export loops test once per packet or block. A cancel that comes
// after the last test therefore leaves the export to complete.
void AssetExportSession::cancelExport() {
    m_cancelled = true;
}

void AssetExportSession::exportAsynchronouslyWithCompletionHandler(std::function<void()> handler) {
    m_handler = std::move(handler);
    // Set before the task is queued; otherwise it could overwrite the status that run() sets.
    m_status = AVAssetExportSessionStatusWaiting;
    // The task holds the session until its completion has run.
    GlobalQueue::async(
        QueuePriority::Default,
        [self = std::static_pointer_cast<AssetExportSession>(shared_from_this())] { self->run(); });
}

void AssetExportSession::run() {
    m_status = AVAssetExportSessionStatusExporting;
    ErrorOr<void> result;
    if (!m_outputURL || !m_outputURL->isFileUrl() || !m_outputURL->path()) {
        // An existing file is refused in this branch, apart from the one with the clean-up, so the
        // removal below cannot delete a file that was there before the export.
        result = exportError(kUnknownErrorCode, "the output URL is not a file URL");
    } else if (std::error_code ec; std::filesystem::exists(*m_outputURL->path(), ec)) {
        result = exportError(kFileExistsCode, "a file already exists at " + *m_outputURL->path());
    } else {
        const std::string path = *m_outputURL->path();
        result = m_preset == AVAssetExportPresetPassthrough ? passthrough(path) : encodeM4A(path);
        if (!result) {
            // The removal's own error is dropped, as the export may have failed before it created
            // the file.
            std::error_code ignored;
            std::filesystem::remove(path, ignored);
        }
    }
    if (result) {
        // Stored directly, so the progress hook is not called for this last step. Passthrough
        // progress follows the start time of each packet and so can end a little below 1.
        m_progress = 1.0f;
        m_status = AVAssetExportSessionStatusCompleted;
    } else {
        log("Export failed: " + result.error().description);
        {
            // The error is stored before the status changes, so a thread that reads a failed or
            // cancelled status also finds the error.
            std::lock_guard lock(m_mutex);
            m_error = result.error();
        }
        m_status = result.error().code == kCancelledCode ? AVAssetExportSessionStatusCancelled
                                                         : AVAssetExportSessionStatusFailed;
    }
    // Moving the handler out means it is destroyed when run() returns, so a handler that captures
    // the session does not keep it alive through m_handler.
    auto handler = std::move(m_handler);
    m_handler = nullptr;
    if (handler) handler();
}

void AssetExportSession::reportProgress(float progress) {
    m_progress = std::clamp(progress, 0.0f, 1.0f);
    exportProgressDidChange();
}

// Copies the packets of the best audio stream into a new container without decoding them. The
// order is fixed by FFmpeg: the stream and metadata must be in place before the header is written,
// the packets follow, and the trailer comes last.
ErrorOr<void> AssetExportSession::passthrough(const std::string& outputPath) {
    const auto muxer = passthroughMuxers().find(m_outputFileType);
    if (muxer == passthroughMuxers().end())
        return exportError(kUnknownErrorCode, "cannot write the file type \"" + m_outputFileType + "\"");
    ffmpeg::quietLog();
    AVFormatContext* rawInput = nullptr;
    int rc = avformat_open_input(&rawInput, m_asset->path().c_str(), nullptr, nullptr);
    if (rc < 0)
        return exportError(kUnknownErrorCode,
                           "cannot open " + m_asset->path() + ": " + ffmpeg::errorText(rc));
    // Takes ownership only now because avformat_open_input() frees the context itself when it
    // fails.
    std::unique_ptr<AVFormatContext, ffmpeg::InputCloser> input(rawInput);
    if ((rc = avformat_find_stream_info(rawInput, nullptr)) < 0)
        return exportError(kUnknownErrorCode,
                           "cannot read " + m_asset->path() + ": " + ffmpeg::errorText(rc));
    const int audio = av_find_best_stream(rawInput, AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
    if (audio < 0) return exportError(kUnknownErrorCode, m_asset->path() + " has no audio track");
    const AVStream* source = rawInput->streams[audio];

    AVFormatContext* rawOutput = nullptr;
    rc = avformat_alloc_output_context2(&rawOutput, nullptr, muxer->second.c_str(), outputPath.c_str());
    if (rc < 0 || !rawOutput)
        return exportError(kUnknownErrorCode, "cannot make the " + muxer->second + " muxer");
    std::unique_ptr<AVFormatContext, OutputCloser> output(rawOutput);
    AVStream* target = avformat_new_stream(rawOutput, nullptr);
    if (!target || avcodec_parameters_copy(target->codecpar, source->codecpar) < 0)
        return exportError(kUnknownErrorCode, "cannot add the audio track");
    // The source container's codec tag may not be valid in the new one; zero lets the muxer choose
    // its own.
    target->codecpar->codec_tag = 0;
    // This is only a request: writing the header may change the target's time base, which is why
    // each packet is rescaled below.
    target->time_base = source->time_base;
    // Items without a string value are skipped, and a later item replaces an earlier one with the
    // same key.
    for (const auto& item : m_metadata)
        if (item.stringValue && (rc = av_dict_set(&rawOutput->metadata, item.commonKey.c_str(),
                                                  item.stringValue->c_str(), 0)) < 0)
            return exportError(kUnknownErrorCode, "cannot store the metadata: " + ffmpeg::errorText(rc));
    if ((rc = avio_open(&rawOutput->pb, outputPath.c_str(), AVIO_FLAG_WRITE)) < 0)
        return writeError(rc, "cannot create " + outputPath);
    if ((rc = avformat_write_header(rawOutput, nullptr)) < 0)
        return writeError(rc, "the " + muxer->second + " muxer refuses the track");

    const int64_t start = source->start_time == AV_NOPTS_VALUE ? 0 : source->start_time;
    // Without a stream duration, the container's is converted from microseconds to stream ticks:
    // 3,000,000 becomes 132300 at a time base of 1/44100. If that is unknown too, the length is 0
    // and no progress is reported.
    const int64_t length = source->duration != AV_NOPTS_VALUE && source->duration > 0
                               ? source->duration
                               : av_rescale_q(std::max<int64_t>(rawInput->duration, 0),
                                              AVRational{1, AV_TIME_BASE}, source->time_base);
    std::unique_ptr<AVPacket, PacketFree> packet(av_packet_alloc());
    if (!packet) return exportError(kUnknownErrorCode, "out of memory");
    while ((rc = av_read_frame(rawInput, packet.get())) >= 0) {
        if (cancelled()) return exportError(kCancelledCode, "the export was cancelled");
        if (packet->stream_index != audio) {
            av_packet_unref(packet.get());
            continue;
        }
        // Read before the rescale, to stay in the units of start and length, and before the write,
        // which takes the packet's contents and leaves it blank. With start 0 and length 132300, a
        // pts of 66150 reports 0.5.
        const int64_t pts = packet->pts;
        packet->stream_index = target->index;
        av_packet_rescale_ts(packet.get(), source->time_base, target->time_base);
        // The byte position belonged to the source file; -1 means unknown.
        packet->pos = -1;
        if ((rc = av_interleaved_write_frame(rawOutput, packet.get())) < 0)
            return writeError(rc, "cannot write " + outputPath);
        if (length > 0 && pts != AV_NOPTS_VALUE) reportProgress(float(double(pts - start) / double(length)));
    }
    // The loop ends on any read error, and only the end of the file counts as success.
    if (rc != AVERROR_EOF)
        return exportError(kUnknownErrorCode,
                           "cannot read " + m_asset->path() + ": " + ffmpeg::errorText(rc));
    // The trailer and the close are checked like the packet writes, since buffered data may reach
    // the disk only here and a full disk may show up this late.
    if ((rc = av_write_trailer(rawOutput)) < 0) return writeError(rc, "cannot finish " + outputPath);
    if ((rc = avio_closep(&rawOutput->pb)) < 0) return writeError(rc, "cannot close " + outputPath);
    return {};
}

// Decodes to 44100 Hz stereo 16-bit planes, applies the mix in place and encodes AAC, one block at
// a time. Unlike passthrough(), it accepts a single file type.
ErrorOr<void> AssetExportSession::encodeM4A(const std::string& outputPath) {
    if (m_outputFileType != AVFileTypeAppleM4A)
        return exportError(kUnknownErrorCode,
                           "the M4A preset writes only \"" + std::string(AVFileTypeAppleM4A) + "\"");
    KIT_TRY(const auto decoder, AudioFileDecoder::open(m_asset->path()));
    KIT_TRY_VOID(decoder->setClientFormat(kEncodeRate, kEncodeChannels, SampleLayout::Int16Planar));
    KIT_TRY(const int64_t total, decoder->fileLengthFrames());
    const double fileRate = decoder->fileSampleRate();
    int64_t first = 0;
    // Converts the length from file frames to output frames: 480000 frames at 48000 Hz become
    // 441000.
    int64_t frames = int64_t(double(total) * kEncodeRate / fileRate);
    // The range is cut to what the asset holds. For that 10 s file, a range of 5 s from 2 s gives
    // first = 88200 and frames = min(352800, 220500) = 220500. The seek counts in the file's own
    // rate, so it goes to frame 96000.
    if (m_timeRange) {
        first = int64_t(m_timeRange->start.seconds() * kEncodeRate);
        frames = std::min<int64_t>(frames - first, int64_t(m_timeRange->duration.seconds() * kEncodeRate));
        KIT_TRY_VOID(decoder->seek(int64_t(m_timeRange->start.seconds() * fileRate)));
    }
    KIT_TRY(const auto encoder,
            AudioFileEncoder::create(outputPath, {"ipod", "aac", kEncodeRate, kEncodeChannels, kAACBitRate}));
    std::vector<std::vector<int16_t>> planes(kEncodeChannels, std::vector<int16_t>(kEncodeBlockFrames));
    // Both pointer arrays refer to the same planes, so the encoder gets the samples that the gain
    // loop has changed.
    void* readPlanes[kEncodeChannels] = {planes[0].data(), planes[1].data()};
    const int16_t* writePlanes[kEncodeChannels] = {planes[0].data(), planes[1].data()};
    for (int64_t done = 0; done < frames;) {
        if (cancelled()) return exportError(kCancelledCode, "the export was cancelled");
        const uint32_t want = uint32_t(std::min<int64_t>(kEncodeBlockFrames, frames - done));
        KIT_TRY(const uint32_t got, decoder->read(want, readPlanes));
        // The frame count is computed from the file's length, so the decoder may run dry before it
        // is reached; what was read is kept.
        if (got == 0) break;
        if (m_audioMix) {
            for (uint32_t j = 0; j < got; ++j) {
                // Ramp times count from the start of the output, not of the asset: with a range
                // starting at 2 s, the asset's third second mark is output time 1 s.
                const float gain = gainAt(*m_audioMix, double(done + j) / kEncodeRate);
                for (auto& plane : planes) plane[j] = int16_t(std::lround(plane[j] * gain));
            }
        }
        KIT_TRY_VOID(encoder->write(writePlanes, got));
        done += got;
        reportProgress(float(double(done) / double(frames)));
    }
    // A failure to finish is returned as well, so run() removes that file too.
    return encoder->finish();
}

}  // namespace kit
