// The wall's own pictures, in its resource bundle: "open-en", the overlay laid over the banner of an app
// that is installed (a dark band at the bottom with "OPEN"), the size of a phone's banner.
#include "tools/draw-pictures/Pictures.h"

namespace tunavo::pictures {

namespace {

constexpr double BannerWidth = 192;
constexpr double BannerHeight = 341;
constexpr Rgb Band{0, 0, 0, 0.6};
constexpr Rgb OpenGreen{0.3, 0.85, 0.4};

void drawOpenOverlay(Canvas& c) {
    const double band = c.height() * 0.16;
    c.fillBox({0, c.height() - band, c.width(), band}, Band);
    c.text("OPEN", c.width() / 2, c.height() - band / 2, band * 0.5, OpenGreen);
}

}  // namespace

void addWallPictures(std::vector<Picture>& out) {
    out.push_back({"Lumora.bundle/open-en", BannerWidth, BannerHeight, drawOpenOverlay});
}

}  // namespace tunavo::pictures
