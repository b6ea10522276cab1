// Draws the whole waveform of a sound file into one image of white strokes on a transparent background and
// saves it as "waveformImage.png" in Documents. Reading and drawing run on a default-priority global queue;
// the completion runs on the main queue with the image, or with nothing when the file cannot be read, the
// read is cancelled or the picture is too wide for a surface (then no file is written either).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "kit/foundation/system/Url.h"
#include "kit/media/library/URLAsset.h"
#include "kit/ui/Image.h"
#include "kit/ui/Path.h"

namespace tunavo {

class UIImageWaveForm {
public:
    using Completion = std::function<void(std::shared_ptr<kit::ui::Image>)>;
    static constexpr const char* FileName = "waveformImage.png";
    // Kept frames per second for sounds of 40 s and more; shorter ones keep half their sample rate.
    static constexpr int64_t kPixelsPerSecond = 50;

    // One upward stroke per column of `stride` kept frames (the mean of a stereo pair), each the column's
    // mean / normalizeMax and at least 0.001 (0.001 for every column when normalizeMax is 0); returns the
    // largest column value.
    static float createHalfPath(kit::ui::Path& path, const float* samples, float normalizeMax,
                                float stripeOffset, int64_t stride, int64_t sampleCount,
                                int64_t channelCount);
    // The picture: width spacing x columns (at least the screen's width), strokes centred on the middle line
    // and lifted so the loudest column reaches 8/9 of the half height when it is below 0.7. Null when the
    // surface cannot be made.
    static std::shared_ptr<kit::ui::Image> renderPeakSamples(const float* samples, float normalizeMax,
                                                             int64_t sampleCount, int64_t channelCount,
                                                             int64_t stride, float stripeOffset,
                                                             float imageHeight);
    // Kept frames per column, at least 1: a sound up to 40 s fits the screen's width; a longer one shows at
    // least 40 s in three quarters of it.
    static int64_t calculateStrideForTrack(const kit::AssetTrack& track, kit::CMTime duration,
                                           float stripeOffset, int64_t samplesCount, uint32_t sampleRate);
    // Reads the first audio track, renders, writes the PNG; null when reading does not complete.
    static std::shared_ptr<kit::ui::Image> renderPNGAudioPictogramLogForAsset(
        const std::shared_ptr<kit::URLAsset>& asset, float height, float stripeOffset,
        int64_t pixelsPerSample);
    // The entry: on a global queue, then the completion on the main queue.
    static void initWithAudioURL(const kit::Url& url, float height, float stripeOffset,
                                 Completion completion);

    // The kept frames per second for an asset: 50, or half the sample rate under 40 whole seconds.
    static int64_t pixelsPerSecondForAsset(const kit::URLAsset& asset);
    // Documents/waveformImage.png.
    static std::string outputPath();
};

}  // namespace tunavo
