/*
 * Turns a sound file's 16-bit frames into a picture of vertical strokes, thinning the frames out
 * twice on the way. While reading, only every step-th frame is kept, at a rate set by
 * pixelsPerSecondForAsset; then calculateStrideForTrack decides how many kept frames are averaged
 * into one column. renderPeakSamples mirrors the columns round the middle line, and the result is
 * written as a PNG. The methods are static and share no state but that one output file, which each
 * successful write replaces.
 */
#include "app/Views/SoundProcessingViews/UIImageWaveForm.h"

#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "app/Views/SoundProcessingViews/WaveformGraphConfig.h"
#include "kit/base/Log.h"
#include "kit/foundation/loop/Queues.h"
#include "kit/foundation/system/Device.h"
#include "kit/foundation/system/FileManager.h"
#include "kit/foundation/system/Sandbox.h"
#include "kit/media/library/AssetReader.h"
#include "kit/ui/Color.h"
#include "kit/ui/GraphicsContext.h"

using kit::ui::Path;

namespace tunavo {

namespace {

constexpr float kColumnFloor = 0.001f;
constexpr float kFullColumn = 0.7f;
constexpr float kHeadroom = 1.125f;
constexpr double kTabletWaveLineWidth = 4;
constexpr double kPhoneWaveLineWidth = 2;
constexpr double kDoubleDensity = 2.0;
constexpr int64_t kShortSoundSeconds = 40;
constexpr double kLongSoundScreenShare = 0.75;
constexpr uint32_t kDefaultSampleRate = 44100;
constexpr uint32_t kDefaultChannels = 1;

// The screen values of the device (readable from the global queue the renderer runs on).
double screenWidth() {
    return kit::Device::current().screenSize().width;
}

bool isDoubleDensity() {
    return kit::Device::current().screenScale() == kDoubleDensity;
}

struct TrackFormat {
    uint32_t sampleRate = kDefaultSampleRate;
    uint32_t channels = kDefaultChannels;
};

// The last format description with a stream description wins.
TrackFormat formatOfTrack(const kit::AssetTrack& track) {
    TrackFormat format;
    for (const auto& description : track.formatDescriptions) {
        if (!description.streamDescription) continue;
        format.sampleRate = static_cast<uint32_t>(description.streamDescription->mSampleRate);
        format.channels = description.streamDescription->mChannelsPerFrame;
    }
    return format;
}

// One value per column of `stride` kept frames: the frames' channel mean, summed, divided by the stride and
// by the maximum, at least 0.001. Silence (maximum 0) gives the floor everywhere instead of 0/0.
std::vector<float> columnValues(const float* samples, float normalizeMax, int64_t stride, int64_t sampleCount,
                                int64_t channelCount) {
    std::vector<float> columns;
    if (stride < 1 || channelCount < 1 || sampleCount < 1 || !samples) return columns;
    // Rounded up, because a remainder gets a column of its own: 10 frames with a stride of 4 make
    // 3 columns.
    columns.reserve(size_t((sampleCount + stride - 1) / stride));
    for (int64_t first = 0; first < sampleCount; first += stride) {
        const int64_t last = std::min(sampleCount, first + stride);
        float sum = 0;
        for (int64_t frame = first; frame < last; ++frame) {
            const float* values = samples + frame * channelCount;
            float frameSum = 0;
            for (int64_t c = 0; c < channelCount; ++c) frameSum += values[c];
            sum += channelCount == 1 ? frameSum : frameSum / float(channelCount);
        }
        float value = normalizeMax > 0 ? sum / float(stride) / normalizeMax : 0.0f;
        columns.push_back(std::max(value, kColumnFloor));
    }
    return columns;
}

}  // namespace

// The path is in raw column values, not points: x grows by stripeOffset, y stays the normalized
// value, and no gain or image height is applied. Without columns the result is 0.
float UIImageWaveForm::createHalfPath(Path& path, const float* samples, float normalizeMax,
                                      float stripeOffset, int64_t stride, int64_t sampleCount,
                                      int64_t channelCount) {
    path.moveTo({0, 0});
    float largest = 0;
    double x = 0;
    for (float value : columnValues(samples, normalizeMax, stride, sampleCount, channelCount)) {
        path.moveTo({x, 0});
        path.lineTo({x, value});
        largest = std::max(largest, value);
        x += stripeOffset;
    }
    return largest;
}

std::shared_ptr<kit::ui::Image> UIImageWaveForm::renderPeakSamples(const float* samples, float normalizeMax,
                                                                   int64_t sampleCount, int64_t channelCount,
                                                                   int64_t stride, float stripeOffset,
                                                                   float imageHeight) {
    double lineWidth = WaveformGraphConfig::isTablet() ? kTabletWaveLineWidth : kPhoneWaveLineWidth;
    double spacing = stripeOffset;
    double height = imageHeight;
    const bool doubleDensity = isDoubleDensity();
    // The surface below is made at scale 1 and so counts pixels. On a double-density screen the
    // line width, spacing and height are doubled here to match: a spacing of 3 and a height of 100
    // become 6 and 200.
    if (doubleDensity) {
        lineWidth *= 2;
        spacing *= 2;
        height *= 2;
    }
    // Must come before the width, which divides by the stride.
    stride = std::max<int64_t>(stride, 1);
    const double width = std::max(spacing * double(sampleCount / stride), screenWidth());

    // The half path's columns, mirrored round the middle line with the gain that lifts a quiet sound.
    const std::vector<float> columns = columnValues(samples, normalizeMax, stride, sampleCount, channelCount);
    float largest = 0;
    for (float value : columns) largest = std::max(largest, value);
    // A largest column of 0.4 gives 1 / (1.125 * 0.4) = 2.22, which lifts it to 0.89 of the half
    // height; from 0.7 up nothing changes. Silence must keep a gain of 1: its floor of 0.001 would
    // otherwise be multiplied by about 889 and drawn as a nearly full-height block.
    const double gain = normalizeMax <= 0 || largest >= kFullColumn ? 1.0 : 1.0 / (kHeadroom * largest);
    const double d = std::floor(height / 2);
    Path full;
    // Two passes from the same middle line d, one for each half. In both, a value of 1 with a gain
    // of 1 reaches the full distance d.
    for (double sign : {1.0, -1.0}) {
        full.moveTo({0, d});
        double x = 0;
        for (float value : columns) {
            full.moveTo({x, d});
            full.lineTo({x, sign * gain * d * double(value) + d});
            x += spacing;
        }
    }

    kit::ui::ImageContext context({width, height}, false, 1);
    if (!context.isValid()) {
        kit::logf("UIImageWaveForm: no surface for a picture of %.0f x %.0f pixels", width, height);
        return nullptr;
    }
    auto& graphics = context.context();
    graphics.clearRect({0, 0, width, height});
    graphics.setShouldAntialias(true);
    graphics.setStrokeColor(kit::ui::Color::whiteColor());
    graphics.setLineWidth(lineWidth);
    graphics.strokePath(full);
    auto image = context.image();
    if (!image || !doubleDensity) return image;
    // The same pixels, as an image of scale 2.
    return kit::ui::Image::fromSurface(cairo_surface_reference(image->surface()), kDoubleDensity);
}

// Searches upwards from 1 for the smallest number of kept frames per column that meets the rule
// for the sound's length. Without samples, or with a spacing that isn't above 0, it stays 1.
int64_t UIImageWaveForm::calculateStrideForTrack(const kit::AssetTrack&, kit::CMTime duration,
                                                 float stripeOffset, int64_t samplesCount, uint32_t) {
    const double width = screenWidth();
    // Whole seconds in the duration's own time base (an mp3 counts 14,112,000 units a second, not the
    // sample rate).
    const int64_t seconds = duration.timescale > 0 ? duration.value / duration.timescale : 0;
    int64_t perColumn = 1;
    if (samplesCount <= 0 || !(stripeOffset > 0)) return perColumn;
    // With 1000 kept frames, a spacing of 2 and a width of 400, at most 200 columns fit: 4 frames
    // per column give 250, 5 give 200, so the result is 5. The loop ends at the latest when
    // perColumn exceeds samplesCount and no column is left.
    if (seconds <= kShortSoundSeconds) {
        while (double(stripeOffset) * double(samplesCount / perColumn) > width) ++perColumn;
    } else {
        // `shown` is the number of seconds that three quarters of the screen hold. For 80 s with
        // 4000 kept frames, a spacing of 2 and a width of 400, 13 frames per column make 307
        // columns and show 39.1 s; 14 make 285 and show 42.1 s, so the result is 14.
        while (true) {
            const int64_t columns = samplesCount / perColumn;
            // Keeps the division below from a zero divisor and guarantees that the loop ends.
            if (columns == 0) break;
            const double shown =
                double(seconds) * (kLongSoundScreenShare * width / (stripeOffset * double(columns)));
            if (shown >= double(kShortSoundSeconds)) break;
            ++perColumn;
        }
    }
    return perColumn;
}

int64_t UIImageWaveForm::pixelsPerSecondForAsset(const kit::URLAsset& asset) {
    const kit::CMTime duration = asset.duration();
    const int64_t seconds = duration.timescale > 0 ? duration.value / duration.timescale : 0;
    // The bounds differ by one second on purpose of neither side's arithmetic: a sound of exactly
    // 40 whole seconds keeps 50 frames a second here, yet calculateStrideForTrack still fits it to
    // the screen's width.
    if (seconds >= kShortSoundSeconds) return kPixelsPerSecond;
    // Half the sample rate: the time scale is the sample rate only for some containers.
    const auto tracks = asset.tracksWithMediaType(kit::AVMediaTypeAudio);
    const TrackFormat format = tracks.empty() ? TrackFormat{} : formatOfTrack(tracks.front());
    // At 44100 Hz this is 22050, so the reader keeps every second frame; the fixed rate of 50
    // makes it keep every 882nd. At least 1, since the reader takes 0 as a request for one frame a
    // second.
    return std::max<int64_t>(format.sampleRate / 2, 1);
}

std::string UIImageWaveForm::outputPath() {
    return kit::Sandbox::join(kit::Sandbox::documentsPath(), FileName);
}

std::shared_ptr<kit::ui::Image> UIImageWaveForm::renderPNGAudioPictogramLogForAsset(
    const std::shared_ptr<kit::URLAsset>& asset, float height, float stripeOffset, int64_t pixelsPerSample) {
    if (!asset) return nullptr;
    const auto tracks = asset->tracksWithMediaType(kit::AVMediaTypeAudio);
    if (tracks.empty()) return nullptr;
    const kit::AssetTrack& track = tracks.front();
    auto reader = kit::AssetReader::create(asset, track);
    if (!reader) return nullptr;
    const TrackFormat format = formatOfTrack(track);
    const uint32_t channelCount = std::max<uint32_t>(format.channels, 1);

    // Lies below any absolute sample value, so the first kept one replaces it. If no frame is
    // read, its absolute value goes to the renderer, where there is no column to divide by it.
    float normalizeMax = -100;
    kit::logf("normalizeMax = %f", double(normalizeMax));
    // Every step-th frame is kept; never 0, whatever the kept frames per second.
    const uint32_t step = std::max<uint32_t>(
        pixelsPerSample > 0 ? uint32_t(format.sampleRate / uint64_t(pixelsPerSample)) : format.sampleRate, 1);

    std::vector<float> values;
    std::vector<uint8_t> scratch;
    if (!(*reader)->startReading()) return nullptr;
    while ((*reader)->status() == kit::AVAssetReaderStatusReading) {
        auto buffer = (*reader)->copyNextSampleBuffer();
        if (!buffer) break;
        const size_t length = buffer->dataLength();
        // The scratch buffer only grows, so later buffers of the same size or smaller reuse its
        // memory.
        if (scratch.size() < length) scratch.resize(length);
        std::memcpy(scratch.data(), buffer->samples.data(), length);
        const auto* pcm = reinterpret_cast<const int16_t*>(scratch.data());
        const uint32_t bufferChannels = std::max<uint32_t>(buffer->channels, 1);
        for (uint32_t frame = 0; frame < buffer->frames; frame += step) {
            // Each kept frame must add exactly channelCount values, as the frame count below is
            // values.size() / channelCount. A buffer with fewer channels than the track's format
            // therefore repeats its last one: a mono buffer in a stereo track gives the same value
            // twice.
            for (uint32_t c = 0; c < channelCount; ++c) {
                const float value =
                    std::fabs(float(pcm[size_t(frame) * bufferChannels + std::min(c, bufferChannels - 1)]));
                values.push_back(value);
                normalizeMax = std::max(normalizeMax, value);
            }
        }
    }
    // The loop also ends on a failed or cancelled read. Only a completed one goes on, so a partly
    // read sound never becomes a picture or replaces the saved file.
    if ((*reader)->status() != kit::AVAssetReaderStatusCompleted) return nullptr;

    kit::logf("rendering output graphics using normalizeMax %f", double(normalizeMax));
    const auto sampleCount = int64_t(values.size() / channelCount);
    const int64_t stride =
        calculateStrideForTrack(track, asset->duration(), stripeOffset, sampleCount, format.sampleRate);
    auto image = renderPeakSamples(values.data(), std::fabs(normalizeMax), sampleCount, channelCount, stride,
                                   stripeOffset, height);
    if (!image) return nullptr;
    const auto png = image->pngData();
    // A failed write is only logged: the caller still gets the image, while the file may be absent
    // or from an earlier sound.
    if (auto written = kit::FileManager::writeAtomically(outputPath(), kit::Data(png.begin(), png.end()));
        !written)
        kit::logf("UIImageWaveForm: %s not written: %s", FileName, written.error().description.c_str());
    return image;
}

void UIImageWaveForm::initWithAudioURL(const kit::Url& url, float height, float stripeOffset,
                                       Completion completion) {
    // The block runs after this method may have returned, so it captures copies instead of the
    // caller's references. The completion is called once, with null if the asset can't be created.
    kit::GlobalQueue::async(kit::QueuePriority::Default, [url, height, stripeOffset, completion] {
        auto asset = kit::URLAsset::create(url);
        std::shared_ptr<kit::ui::Image> image;
        if (asset)
            image = renderPNGAudioPictogramLogForAsset(asset, height, stripeOffset,
                                                       pixelsPerSecondForAsset(*asset));
        kit::MainQueue::async([completion, image] {
            if (completion) completion(image);
        });
    });
}

}  // namespace tunavo
