// The share screen's pictures: the service icons of Facebook ("fb-icon"), Twitter ("twitter-icon") and the
// content server ("tnv-icon"), rounded squares with the service's letter, 40 points; and "share_image",
// the picture a shared post carries, 200 x 200 points.
#include "tools/draw-pictures/Pictures.h"

namespace tunavo::pictures {

namespace {

constexpr double IconSide = 40;
constexpr double ShareImageSide = 200;
constexpr Rgb White{1, 1, 1};
constexpr Rgb FacebookBlue{0.23, 0.35, 0.6};
constexpr Rgb TwitterBlue{0.11, 0.63, 0.95};
constexpr Rgb TunavoGreen{0.2, 0.62, 0.32};
constexpr Rgb ShareTop{0.16, 0.2, 0.3};
constexpr Rgb ShareBottom{0.05, 0.07, 0.12};

Picture serviceIcon(const std::string& name, Rgb face, const std::string& letter) {
    return {name, IconSide, IconSide, [face, letter](Canvas& c) {
                c.fillBox(c.bounds().inset(1), face, c.width() * 0.2);
                c.text(letter, c.width() / 2, c.height() / 2, c.height() * 0.6, White);
            }};
}

void drawShareImage(Canvas& c) {
    c.gradient(c.bounds(), ShareTop, ShareBottom);
    c.note(c.width() / 2, c.height() * 0.42, c.height() * 0.4, TunavoGreen);
    c.text("Tunavo", c.width() / 2, c.height() * 0.82, c.height() * 0.12, White);
}

}  // namespace

void addSharingPictures(std::vector<Picture>& out) {
    out.push_back(serviceIcon("fb-icon", FacebookBlue, "f"));
    out.push_back(serviceIcon("twitter-icon", TwitterBlue, "t"));
    out.push_back(serviceIcon("tnv-icon", TunavoGreen, "T"));
    out.push_back({"share_image", ShareImageSide, ShareImageSide, drawShareImage});
}

}  // namespace tunavo::pictures
