/*
 * Derives the waveform's sizes in a chain: the pen width gives the peak spacing, and the idiom
 * gives the border inset, from which the full ribbon stretch and then its default share follow.
 */
#include "app/Views/SoundProcessingViews/WaveformGraphConfig.h"

#include <algorithm>
#include <cmath>

#include "kit/foundation/system/Device.h"

namespace tunavo {
namespace {

constexpr float kPenWidth = 1.0f;
constexpr float kTabletGraphHeight = 134.0f;
constexpr float kTallPhoneGraphHeight = 164.0f;
constexpr float kMediumPhoneGraphHeight = 150.0f;
constexpr float kSmallPhoneGraphHeight = 68.0f;
constexpr double kTallPhoneSide = 700.0;
constexpr double kMediumPhoneSide = 600.0;
constexpr float kTabletBoarderOffset = 46.0f;
constexpr float kPhoneBoarderOffset = 24.0f;
constexpr double kDefaultStretchFactor = 0.66;

}  // namespace

bool WaveformGraphConfig::isTablet() {
    return kit::Device::current().idiom() == kit::InterfaceIdiom::Pad;
}

float WaveformGraphConfig::penWidth() {
    return kPenWidth;
}

float WaveformGraphConfig::peakOffset() {
    return 2 * penWidth();
}

// On phones the longer side decides, so rotating the device does not change the height. Both
// limits are strict: a side of exactly 700 gets 150, not 164.
float WaveformGraphConfig::graphHeight() {
    if (isTablet()) return kTabletGraphHeight;
    const auto size = kit::Device::current().screenSize();
    const double longer = std::max(size.width, size.height);
    if (longer > kTallPhoneSide) return kTallPhoneGraphHeight;
    if (longer > kMediumPhoneSide) return kMediumPhoneGraphHeight;
    return kSmallPhoneGraphHeight;
}

float WaveformGraphConfig::boarderOffset() {
    return isTablet() ? kTabletBoarderOffset : kPhoneBoarderOffset;
}

// What remains between the borders: a phone screen 375 wide gives 375 - 48 = 327, and the default
// stretch below takes 0.66 of that, about 215.8.
float WaveformGraphConfig::fullScreenRibbonStretch() {
    return std::ceil(float(kit::Device::current().screenSize().width) - 2 * boarderOffset());
}

float WaveformGraphConfig::defaultRibbonMaxStretch() {
    return float(double(fullScreenRibbonStretch()) * kDefaultStretchFactor);
}

}  // namespace tunavo
