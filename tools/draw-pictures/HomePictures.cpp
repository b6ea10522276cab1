// The home screen's wide-button icons: white on clear, drawn left of each title (a note for the catalogue,
// a waveform for the ringtone maker, a bell for the sound themes).
#include <cairo.h>

#include "tools/draw-pictures/Pictures.h"

namespace tunavo::pictures {

namespace {

constexpr double PhoneIconSide = 24;

// The 8% inset leaves a margin: 1.92 points on each side of a 24 point icon, and a note of size
// 20.16.
void drawCollectionIcon(Canvas& c) {
    Box b = c.bounds().inset(c.width() * 0.08);
    c.note(b.midX(), b.midY(), b.w, colors::White);
}

// Seven bars centred on the middle line, their heights given as fractions of the inset box.
void drawMakerWaveIcon(Canvas& c) {
    Box b = c.bounds().inset(c.width() * 0.08);
    const double heights[] = {0.3, 0.6, 0.95, 0.5, 0.75, 0.4, 0.2};
    double step = b.w / 7;
    // Each bar fills 70% of its step with 15% free on either side. At 24 points a step is 2.88 and
    // a bar about 2 wide.
    for (int i = 0; i < 7; ++i)
        c.fillBox(
            Box{b.x + i * step + step * 0.15, b.midY() - b.h * heights[i] / 2, step * 0.7, b.h * heights[i]},
            colors::White, step * 0.3);
}

// The curves mirror each other about the vertical centre line, so a change on one side needs its
// counterpart on the other. Closing the path draws the flat rim at 76% of the height; the clapper
// starts just below it, at 77%.
void drawThemeBellIcon(Canvas& c) {
    cairo_t* cr = c.cairo();
    double w = c.width(), h = c.height();
    cairo_new_path(cr);
    cairo_move_to(cr, w * 0.14, h * 0.76);
    cairo_curve_to(cr, w * 0.26, h * 0.62, w * 0.22, h * 0.5, w * 0.24, h * 0.38);
    cairo_curve_to(cr, w * 0.28, h * 0.12, w * 0.72, h * 0.12, w * 0.76, h * 0.38);
    cairo_curve_to(cr, w * 0.78, h * 0.5, w * 0.74, h * 0.62, w * 0.86, h * 0.76);
    cairo_close_path(cr);
    cairo_set_source_rgba(cr, colors::White.r, colors::White.g, colors::White.b, colors::White.a);
    cairo_fill(cr);
    c.fillCircle(w / 2, h * 0.86, w * 0.09, colors::White);
    c.fillCircle(w / 2, h * 0.12, w * 0.06, colors::White);
}

}  // namespace

// Appends to the list and keeps what it already holds; the drawing functions are handed over, not
// called here.
void addHomePictures(std::vector<Picture>& out) {
    out.push_back({"home_collection-phone", PhoneIconSide, PhoneIconSide, drawCollectionIcon});
    out.push_back({"home_maker-phone", PhoneIconSide, PhoneIconSide, drawMakerWaveIcon});
    out.push_back({"home_theme-phone", PhoneIconSide, PhoneIconSide, drawThemeBellIcon});
}

}  // namespace tunavo::pictures
