/*
 * Formats the main screen's size and scale as short text, once in points and once in native
 * pixels.
 */
#include "app/Lumora/LMScreenInfo.h"

#include <cstdio>

#include "kit/foundation/system/Device.h"

namespace tunavo {

namespace {

std::string describe(double width, double height, double scale) {
    // The casts cut off fractions: a scale of 2.5 prints as 2. Three longs of up to 20 characters,
    // three separators and the terminator need 64 bytes, so the text fits.
    char text[96];
    std::snprintf(text, sizeof text, "%ldx%ld@%ldx", static_cast<long>(width), static_cast<long>(height),
                  static_cast<long>(scale));
    return text;
}

}  // namespace

LMSize LMScreenInfo::lm_normalizedDimensionsPt() {
    const kit::ScreenSize size = kit::Device::current().screenSize();
    return LMSize{static_cast<float>(size.width), static_cast<float>(size.height)};
}

std::string LMScreenInfo::lm_screenString() {
    const LMSize size = lm_normalizedDimensionsPt();
    return describe(size.width, size.height, kit::Device::current().screenScale());
}

std::string LMScreenInfo::lm_nativeScreenString() {
    const kit::Device& device = kit::Device::current();
    const kit::ScreenSize size = device.screenSize();
    const double scale = device.nativeScale();
    // Multiplies by the uncut scale: 375 points at 2.5 give 937.5, printed as 937.
    return describe(size.width * scale, size.height * scale, scale);
}

}  // namespace tunavo
