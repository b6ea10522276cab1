// The ringtone editor's pictures, for phones and tablets: the fade and reverse switches (a strip with "ON"
// left of a round knob and "OFF" right of it, and the capsule window that shows one end of it), the jog
// wheel, and the play, pause, plus, minus and save buttons (white on clear). The back button uses the
// wall's back pictures ("back-phone", "back-pad").
#include <cairo.h>

#include <cmath>
#include <string>

#include "tools/draw-pictures/Pictures.h"

namespace tunavo::pictures {

namespace {

constexpr Rgb OnGreen{0.2, 0.68, 0.32};
constexpr Rgb OffGrey{0.42, 0.42, 0.45};
constexpr Rgb Knob{0.96, 0.96, 0.97};
constexpr Rgb WheelRim{0.3, 0.3, 0.32};
constexpr Rgb WheelFace{0.18, 0.18, 0.2};
constexpr const char* OnText = "ON";
constexpr const char* OffText = "OFF";
constexpr int WheelGrips = 24;

// Sizes in points. The switch's window is as wide as the strip less what slides:
// slide = strip width / 2 - (height / 2 + 1).
struct SwitchSize {
    double stripWidth, height;
    double windowWidth() const { return stripWidth - (stripWidth / 2 - (height / 2 + 1)); }
};
constexpr SwitchSize PhoneSwitch{100, 30};
constexpr SwitchSize TabletSwitch{160, 48};
constexpr double PhoneWheel = 120, TabletWheel = 300;
constexpr double PhoneEditorButton = 44, TabletEditorButton = 64;

// The knob sits in the middle of the strip. The window shows the strip's left end when on and its right
// end when off; each end reaches a point or two under the knob's side, so the band under the knob is the
// knob's colour and no sliver of the other state's colour shows beside it.
void drawSwitchStrip(Canvas& c) {
    double w = c.width(), h = c.height();
    double knobRadius = h / 2 - 2;
    double band = knobRadius + 4;
    c.fillBox(Box{0, 0, w / 2, h}, OnGreen);
    c.fillBox(Box{w / 2, 0, w / 2, h}, OffGrey);
    c.fillBox(Box{w / 2 - band, 0, 2 * band, h}, Knob);
    c.strokeCircle(w / 2, h / 2, knobRadius, OffGrey, 1);
    double textSize = h * 0.38;
    c.text(OnText, (w / 2 - band) / 2, h / 2, textSize, colors::White);
    c.text(OffText, w / 2 + band + (w / 2 - band) / 2, h / 2, textSize, colors::White);
}

void drawSwitchWindow(Canvas& c) {
    c.fillBox(c.bounds(), colors::White, c.height() / 2);
}

void drawWheel(Canvas& c) {
    double r = c.width() / 2;
    c.fillCircle(r, r, r - 1, WheelRim);
    c.fillCircle(r, r, r * 0.84, WheelFace);
    for (int i = 0; i < WheelGrips; ++i) {
        double a = 2 * M_PI * i / WheelGrips;
        c.line(r + std::cos(a) * r * 0.88, r + std::sin(a) * r * 0.88, r + std::cos(a) * r * 0.97,
               r + std::sin(a) * r * 0.97, Knob, std::max(1.0, r * 0.02));
    }
    // The finger's dimple, so a turn shows.
    c.fillCircle(r, r * 0.38, r * 0.12, OffGrey);
}

void drawPlay(Canvas& c) {
    cairo_t* cr = c.cairo();
    double w = c.width(), h = c.height();
    cairo_new_path(cr);
    cairo_move_to(cr, w * 0.32, h * 0.22);
    cairo_line_to(cr, w * 0.78, h * 0.5);
    cairo_line_to(cr, w * 0.32, h * 0.78);
    cairo_close_path(cr);
    cairo_set_source_rgba(cr, 1, 1, 1, 1);
    cairo_fill(cr);
}

void drawPause(Canvas& c) {
    double w = c.width(), h = c.height();
    c.fillBox(Box{w * 0.28, h * 0.22, w * 0.15, h * 0.56}, colors::White);
    c.fillBox(Box{w * 0.57, h * 0.22, w * 0.15, h * 0.56}, colors::White);
}

void drawSign(Canvas& c, bool plus) {
    double w = c.width(), h = c.height(), bar = std::max(2.0, w * 0.1);
    c.strokeCircle(w / 2, h / 2, w * 0.4, colors::White, std::max(1.0, w * 0.05));
    c.line(w * 0.3, h / 2, w * 0.7, h / 2, colors::White, bar);
    if (plus) c.line(w / 2, h * 0.3, w / 2, h * 0.7, colors::White, bar);
}

// A down arrow into a tray: keep the ringtone.
void drawSave(Canvas& c) {
    double w = c.width(), h = c.height(), lineWidth = std::max(2.0, w * 0.07);
    c.arrow(w / 2, h * 0.18, w / 2, h * 0.62, colors::White, lineWidth);
    c.line(w * 0.22, h * 0.6, w * 0.22, h * 0.8, colors::White, lineWidth);
    c.line(w * 0.22, h * 0.8, w * 0.78, h * 0.8, colors::White, lineWidth);
    c.line(w * 0.78, h * 0.8, w * 0.78, h * 0.6, colors::White, lineWidth);
}

void addButtons(std::vector<Picture>& out, const std::string& suffix, double side) {
    out.push_back({"play" + suffix, side, side, drawPlay});
    out.push_back({"pause" + suffix, side, side, drawPause});
    out.push_back({"plus" + suffix, side, side, [](Canvas& c) { drawSign(c, true); }});
    out.push_back({"minus" + suffix, side, side, [](Canvas& c) { drawSign(c, false); }});
    out.push_back({"save" + suffix, side, side, drawSave});
}

}  // namespace

void addEditorPictures(std::vector<Picture>& out) {
    for (bool tablet : {false, true}) {
        const std::string suffix = tablet ? "-pad" : "-phone";
        const SwitchSize size = tablet ? TabletSwitch : PhoneSwitch;
        out.push_back({"switch" + suffix, size.stripWidth, size.height, drawSwitchStrip});
        out.push_back({"switchMask" + suffix, size.windowWidth(), size.height, drawSwitchWindow});
        double wheel = tablet ? TabletWheel : PhoneWheel;
        out.push_back({"wheel" + suffix, wheel, wheel, drawWheel});
        addButtons(out, suffix, tablet ? TabletEditorButton : PhoneEditorButton);
    }
}

}  // namespace tunavo::pictures
