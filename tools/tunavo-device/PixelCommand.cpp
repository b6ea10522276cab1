// `pixel <x> <y> [#rrggbb | not #rrggbb]`: the colour the windows show at a point (in points, as `screen`
// gives frames), drawn as `shot` draws them. With a colour it checks that the point shows that colour (each
// channel within 24 of 255), or with "not" that it does not, so a script can tell a black or a hidden part
// of a screen by its pixels.
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <optional>

#include "kit/base/Log.h"
#include "kit/ui/Image.h"
#include "kit/ui/Renderer.h"
#include "tools/tunavo-device/DeviceSession.h"

namespace tunavo::device {

namespace {

constexpr int ChannelTolerance = 24;

struct Rgb8 {
    int r = 0, g = 0, b = 0;
};

std::optional<Rgb8> parseColour(const std::string& text) {
    Rgb8 c;
    if (text.size() != 7 || text[0] != '#') return std::nullopt;
    for (char ch : text.substr(1))
        if (!std::isxdigit(static_cast<unsigned char>(ch))) return std::nullopt;
    c.r = static_cast<int>(std::strtol(text.substr(1, 2).c_str(), nullptr, 16));
    c.g = static_cast<int>(std::strtol(text.substr(3, 2).c_str(), nullptr, 16));
    c.b = static_cast<int>(std::strtol(text.substr(5, 2).c_str(), nullptr, 16));
    return c;
}

std::optional<double> parseCoordinate(const std::string& text) {
    char* end = nullptr;
    double value = std::strtod(text.c_str(), &end);
    if (text.empty() || *end != '\0' || !std::isfinite(value) || value < 0) return std::nullopt;
    return value;
}

kit::Error pixelFailure(DeviceErrorCode code, std::string description) {
    return kit::Error{DeviceErrorDomain, code, std::move(description)};
}

}  // namespace

kit::ErrorOr<std::string> DeviceSession::pixel(const std::vector<std::string>& arguments) {
    auto x = parseCoordinate(arguments[0]);
    auto y = parseCoordinate(arguments[1]);
    if (!x || !y)
        return kit::fail(
            pixelFailure(BadNumber, "a point is two numbers of points from the top left, not \"" +
                                        arguments[0] + " " + arguments[1] + "\""));
    bool negated = false;
    std::optional<Rgb8> expected;
    if (arguments.size() > 2) {
        size_t at = 2;
        if (arguments[at] == "not") {
            negated = true;
            ++at;
        }
        if (at + 1 != arguments.size() || !(expected = parseColour(arguments[at])))
            return kit::fail(pixelFailure(BadArguments, "the colour is #rrggbb or not #rrggbb"));
    }
    auto image = kit::ui::Renderer::renderWindows();
    if (!image) return kit::fail(pixelFailure(NoWindow, "nothing to draw"));
    const double scale = image->scale();
    const auto size = image->size();
    if (*x >= size.width || *y >= size.height)
        return kit::fail(pixelFailure(BadArguments, kit::format("(%g,%g) is outside the %gx%g window", *x, *y,
                                                                size.width, size.height)));
    auto colour = image->pixelAt(static_cast<int>(*x * scale), static_cast<int>(*y * scale));
    Rgb8 seen{static_cast<int>(std::lround(colour.red * 255)),
              static_cast<int>(std::lround(colour.green * 255)),
              static_cast<int>(std::lround(colour.blue * 255))};
    const std::string shown = kit::format("pixel (%g,%g) #%02x%02x%02x", *x, *y, seen.r, seen.g, seen.b);
    if (!expected) return shown;
    const bool same = std::abs(seen.r - expected->r) <= ChannelTolerance &&
                      std::abs(seen.g - expected->g) <= ChannelTolerance &&
                      std::abs(seen.b - expected->b) <= ChannelTolerance;
    if (same == negated)
        return kit::fail(
            pixelFailure(PixelMismatch, shown + (negated ? ", which is " : ", not ") + arguments.back()));
    return shown;
}

}  // namespace tunavo::device
