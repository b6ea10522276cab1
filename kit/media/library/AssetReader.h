// Reads one audio track of an asset as 16-bit signed interleaved linear PCM at the track's own sample rate
// and channel count, one sample buffer after another (the platform's asset reader with a track output of
// linear PCM settings). Status: unknown until startReading, then reading, and completed after the last
// buffer, failed when the file cannot be decoded, cancelled after cancelReading. One owner, one thread at a
// time; cancelReading may come from any thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "kit/base/Error.h"
#include "kit/media/library/URLAsset.h"

namespace kit {

class AudioFileDecoder;

enum AVAssetReaderStatus : int {
    AVAssetReaderStatusUnknown = 0,
    AVAssetReaderStatusReading = 1,
    AVAssetReaderStatusCompleted = 2,
    AVAssetReaderStatusFailed = 3,
    AVAssetReaderStatusCancelled = 4,
};

// One buffer of interleaved 16-bit samples: frames x channels values.
struct PCMSampleBuffer {
    std::vector<int16_t> samples;
    uint32_t frames = 0;
    uint32_t channels = 0;
    double sampleRate = 0;
    // The bytes of the samples (the platform's block buffer).
    size_t dataLength() const { return samples.size() * sizeof(int16_t); }
};

class AssetReader {
public:
    // Frames per buffer (the platform hands out buffers of about this size).
    static constexpr uint32_t kFramesPerBuffer = 8192;

    // Fails for a missing asset or a track that is not one of the asset's audio tracks.
    static ErrorOr<std::unique_ptr<AssetReader>> create(std::shared_ptr<URLAsset> asset,
                                                        const AssetTrack& track);
    ~AssetReader();

    // Opens the decoder; false (status failed, error set) when the file cannot be read.
    bool startReading();
    // The next buffer while reading; none at the end (status completed), on failure (failed) or after a
    // cancel (cancelled).
    std::optional<PCMSampleBuffer> copyNextSampleBuffer();
    void cancelReading();

    int status() const { return m_status.load(); }
    std::optional<Error> error() const { return m_error; }

private:
    AssetReader(std::shared_ptr<URLAsset> asset, AssetTrack track);

    std::shared_ptr<URLAsset> m_asset;
    AssetTrack m_track;
    std::unique_ptr<AudioFileDecoder> m_decoder;
    std::atomic<int> m_status{AVAssetReaderStatusUnknown};
    std::atomic<bool> m_cancelRequested{false};
    std::optional<Error> m_error;
};

}  // namespace kit
