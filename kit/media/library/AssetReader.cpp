/*
 * Decodes an asset's sound on demand: create checks the track against the asset, startReading
 * opens and configures the decoder, and repeated copyNextSampleBuffer calls draw buffers until one
 * comes back empty. The atomic status decides what each call may do. A cancel touches just the
 * atomics and leaves the decoder to the reading thread, which releases it on its next call.
 */
#include "kit/media/library/AssetReader.h"

#include <algorithm>

#include "kit/media/AudioFileDecoder.h"

namespace kit {

namespace {
constexpr const char* ReaderErrorDomain = "AVFoundationErrorDomain";
constexpr int kUnknownError = -11800;

// Leaves reading for an end state, unless a cancel from another thread came first.
void finishReading(std::atomic<int>& status, int end) {
    int reading = AVAssetReaderStatusReading;
    status.compare_exchange_strong(reading, end);
}
}  // namespace

ErrorOr<std::unique_ptr<AssetReader>> AssetReader::create(std::shared_ptr<URLAsset> asset,
                                                          const AssetTrack& track) {
    if (!asset) return fail(ReaderErrorDomain, kUnknownError, "no asset to read");
    const auto tracks = asset->tracksWithMediaType(AVMediaTypeAudio);
    const bool known = std::any_of(tracks.begin(), tracks.end(),
                                   [&](const AssetTrack& t) { return t.trackID == track.trackID; });
    if (!known) return fail(ReaderErrorDomain, kUnknownError, "the track is not an audio track of the asset");
    return std::unique_ptr<AssetReader>(new AssetReader(std::move(asset), track));
}

AssetReader::AssetReader(std::shared_ptr<URLAsset> asset, AssetTrack track)
    : m_asset(std::move(asset)), m_track(std::move(track)) {}

AssetReader::~AssetReader() = default;

bool AssetReader::startReading() {
    // A reader starts once: a second call while reading answers true, and a call after an end
    // state answers false without opening the file again.
    if (m_status.load() != AVAssetReaderStatusUnknown) return m_status.load() == AVAssetReaderStatusReading;
    auto decoder = AudioFileDecoder::open(m_asset->path());
    if (!decoder) {
        m_error = decoder.error();
        m_status = AVAssetReaderStatusFailed;
        return false;
    }
    auto& opened = *decoder;
    // 16-bit interleaved at the file's own rate and channel count: no conversion but the sample format.
    if (auto set = opened->setClientFormat(opened->fileSampleRate(), opened->fileChannels(),
                                           SampleLayout::Int16Interleaved);
        !set) {
        m_error = set.error();
        m_status = AVAssetReaderStatusFailed;
        return false;
    }
    m_decoder = std::move(opened);
    // A cancel that arrived while the file was being opened wins over reading.
    m_status = m_cancelRequested.load() ? AVAssetReaderStatusCancelled : AVAssetReaderStatusReading;
    return m_status.load() == AVAssetReaderStatusReading;
}

std::optional<PCMSampleBuffer> AssetReader::copyNextSampleBuffer() {
    if (m_cancelRequested.load()) {
        m_status = AVAssetReaderStatusCancelled;
        m_decoder.reset();
        return std::nullopt;
    }
    if (m_status.load() != AVAssetReaderStatusReading || !m_decoder) return std::nullopt;
    PCMSampleBuffer buffer;
    buffer.channels = m_decoder->clientChannels();
    buffer.sampleRate = m_decoder->clientSampleRate();
    // Sized for a full read and cut afterwards: in stereo, 8192 frames take 16384 values, and a
    // last read of 1000 frames leaves 2000.
    buffer.samples.resize(size_t(kFramesPerBuffer) * buffer.channels);
    void* planes[] = {buffer.samples.data()};
    auto read = m_decoder->read(kFramesPerBuffer, planes);
    if (!read) {
        m_error = read.error();
        finishReading(m_status, AVAssetReaderStatusFailed);
        m_decoder.reset();
        return std::nullopt;
    }
    if (*read == 0) {
        finishReading(m_status, AVAssetReaderStatusCompleted);
        m_decoder.reset();
        return std::nullopt;
    }
    buffer.frames = *read;
    buffer.samples.resize(size_t(buffer.frames) * buffer.channels);
    return buffer;
}

void AssetReader::cancelReading() {
    // The flag goes up before the status changes. If startReading has already tested the flag and
    // then stores reading over the cancelled status, the next copyNextSampleBuffer still finds the
    // flag and ends the reading.
    m_cancelRequested = true;
    finishReading(m_status, AVAssetReaderStatusCancelled);
    int unknown = AVAssetReaderStatusUnknown;
    m_status.compare_exchange_strong(unknown, AVAssetReaderStatusCancelled);
}

}  // namespace kit
