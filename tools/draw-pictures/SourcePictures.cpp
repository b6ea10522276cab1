// The source screen's pictures, for phones and tablets: the record button (a red dot in a white ring) and
// the stop button (a red square in a white ring), each with its pressed look.
#include <string>

#include "tools/draw-pictures/Pictures.h"

namespace tunavo::pictures {

namespace {

constexpr double PhoneRecordButton = 96, TabletRecordButton = 160;
constexpr Rgb Pressed{0.6, 0.14, 0.11};

void drawRing(Canvas& c) {
    double r = c.width() / 2;
    c.fillCircle(r, r, r - 1, colors::White);
    c.fillCircle(r, r, r * 0.86, colors::Black);
}

auto recordButton(bool pressed) {
    return [pressed](Canvas& c) {
        drawRing(c);
        double r = c.width() / 2;
        c.fillCircle(r, r, r * 0.7, pressed ? Pressed : colors::Accent);
    };
}

auto stopButton(bool pressed) {
    return [pressed](Canvas& c) {
        drawRing(c);
        double r = c.width() / 2, side = r * 0.9;
        c.fillBox(Box{r - side / 2, r - side / 2, side, side}, pressed ? Pressed : colors::Accent, r * 0.08);
    };
}

}  // namespace

void addSourcePictures(std::vector<Picture>& out) {
    for (bool tablet : {false, true}) {
        const std::string suffix = tablet ? "-pad" : "-phone";
        const double size = tablet ? TabletRecordButton : PhoneRecordButton;
        out.push_back({"record" + suffix, size, size, recordButton(false)});
        out.push_back({"record_over" + suffix, size, size, recordButton(true)});
        out.push_back({"stop" + suffix, size, size, stopButton(false)});
        out.push_back({"stop_over" + suffix, size, size, stopButton(true)});
    }
}

}  // namespace tunavo::pictures
