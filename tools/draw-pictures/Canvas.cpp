/*
 * Turns shape calls in points into pixels on one cairo image surface, then saves that surface as a
 * PNG. The basic shapes build a path on the shared context, set the colour and fill or stroke; the
 * larger drawings combine these calls in back-to-front order, since later paint covers earlier
 * paint. The context keeps its path, source, line width and font between calls, so a shape sets
 * what it depends on before painting. Some drawings return the inner area left for the caller's
 * content.
 */
#include "tools/draw-pictures/Canvas.h"

#include <cairo-ft.h>
#include <cairo.h>
#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <cmath>
#include <numbers>

#include "kit/base/Log.h"

namespace tunavo::pictures {

namespace {

constexpr const char* TextFontFile = "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf";

// The text face, loaded once for the process: the same file on every machine, so every build draws the
// same pixels. Null (and logged once) when the file cannot be read; texts are then left out.
cairo_font_face_t* textFace() {
    // A static local runs its initialiser once, so a failed load is remembered as null and neither
    // retried nor logged again.
    static cairo_font_face_t* face = []() -> cairo_font_face_t* {
        FT_Library library = nullptr;
        FT_Face ftFace = nullptr;
        // The order matters: opening the face needs the library handle, and the short circuit
        // skips it when the library fails to start.
        if (FT_Init_FreeType(&library) != 0 || FT_New_Face(library, TextFontFile, 0, &ftFace) != 0) {
            kit::logf("draw-pictures: cannot load %s; pictures are drawn without their numbers",
                      TextFontFile);
            return nullptr;
        }
        return cairo_ft_font_face_create_for_ft_face(ftFace, 0);
    }();
    return face;
}

}  // namespace

// The surface is created before the context that draws on it, following the member order in the
// class. Pixel sizes are rounded to the nearest whole number: 24 points at scale 3 give 72 pixels.
Canvas::Canvas(double width, double height, double scale)
    : m_width(width),
      m_height(height),
      m_surface(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, static_cast<int>(std::lround(width * scale)),
                                           static_cast<int>(std::lround(height * scale)))),
      m_cr(cairo_create(m_surface)) {
    // From here on, coordinates, line widths and font sizes are in points; cairo multiplies them
    // by the scale.
    cairo_scale(m_cr, scale, scale);
    cairo_set_line_join(m_cr, CAIRO_LINE_JOIN_ROUND);
    cairo_set_line_cap(m_cr, CAIRO_LINE_CAP_ROUND);
}

Canvas::~Canvas() {
    cairo_destroy(m_cr);
    cairo_surface_destroy(m_surface);
}

void Canvas::setColor(Rgb c) {
    cairo_set_source_rgba(m_cr, c.r, c.g, c.b, c.a);
}

// Leaves a closed outline as the current path for the caller to fill or stroke. The radius is
// capped at half the shorter side, so a 100 by 30 box asked for radius 40 gets 15 and becomes a
// capsule.
void Canvas::roundedPath(const Box& b, double radius) {
    cairo_new_path(m_cr);
    double r = std::min({radius, b.w / 2, b.h / 2});
    if (r <= 0) {
        cairo_rectangle(m_cr, b.x, b.y, b.w, b.h);
        return;
    }
    constexpr double Quarter = std::numbers::pi / 2;
    // The arcs run clockwise on screen, as y grows downwards, from the top right corner. Cairo
    // joins each arc to the previous end with a straight line, which supplies the sides.
    cairo_arc(m_cr, b.maxX() - r, b.y + r, r, -Quarter, 0);
    cairo_arc(m_cr, b.maxX() - r, b.maxY() - r, r, 0, Quarter);
    cairo_arc(m_cr, b.x + r, b.maxY() - r, r, Quarter, 2 * Quarter);
    cairo_arc(m_cr, b.x + r, b.y + r, r, 2 * Quarter, 3 * Quarter);
    cairo_close_path(m_cr);
}

// Paints the whole surface, whatever the current path; a colour with alpha below 1 blends with
// what is there.
void Canvas::fill(Rgb color) {
    setColor(color);
    cairo_paint(m_cr);
}

void Canvas::fillBox(const Box& box, Rgb color, double radius) {
    roundedPath(box, radius);
    setColor(color);
    cairo_fill(m_cr);
}

void Canvas::strokeBox(const Box& box, Rgb color, double lineWidth, double radius) {
    roundedPath(box, radius);
    setColor(color);
    cairo_set_line_width(m_cr, lineWidth);
    cairo_stroke(m_cr);
}

void Canvas::fillCircle(double cx, double cy, double radius, Rgb color) {
    cairo_new_path(m_cr);
    cairo_arc(m_cr, cx, cy, radius, 0, 2 * std::numbers::pi);
    setColor(color);
    cairo_fill(m_cr);
}

void Canvas::strokeCircle(double cx, double cy, double radius, Rgb color, double lineWidth) {
    cairo_new_path(m_cr);
    cairo_arc(m_cr, cx, cy, radius, 0, 2 * std::numbers::pi);
    setColor(color);
    cairo_set_line_width(m_cr, lineWidth);
    cairo_stroke(m_cr);
}

void Canvas::line(double x0, double y0, double x1, double y1, Rgb color, double lineWidth) {
    cairo_new_path(m_cr);
    cairo_move_to(m_cr, x0, y0);
    cairo_line_to(m_cr, x1, y1);
    setColor(color);
    cairo_set_line_width(m_cr, lineWidth);
    cairo_stroke(m_cr);
}

// The shaft stops half a head short so that its round cap stays inside the triangle instead of
// blunting the tip. With line width 2 the head is 7 long and the shaft ends 3.5 before the tip,
// its cap reaching 1 further. Equal end points give angle 0, a head pointing right.
void Canvas::arrow(double x0, double y0, double x1, double y1, Rgb color, double lineWidth) {
    double angle = std::atan2(y1 - y0, x1 - x0);
    double head = lineWidth * 3.5;
    line(x0, y0, x1 - std::cos(angle) * head * 0.5, y1 - std::sin(angle) * head * 0.5, color, lineWidth);
    cairo_new_path(m_cr);
    cairo_move_to(m_cr, x1, y1);
    // The two back corners lie one head length from the tip, 0.45 radians (about 26 degrees) to
    // either side of the shaft.
    cairo_line_to(m_cr, x1 - head * std::cos(angle - 0.45), y1 - head * std::sin(angle - 0.45));
    cairo_line_to(m_cr, x1 - head * std::cos(angle + 0.45), y1 - head * std::sin(angle + 0.45));
    cairo_close_path(m_cr);
    setColor(color);
    cairo_fill(m_cr);
}

void Canvas::gradient(const Box& box, Rgb top, Rgb bottom) {
    // The pattern uses the same point coordinates as the box, so its stops fall on the box's top
    // and bottom edges.
    cairo_pattern_t* pattern = cairo_pattern_create_linear(0, box.y, 0, box.maxY());
    cairo_pattern_add_color_stop_rgba(pattern, 0, top.r, top.g, top.b, top.a);
    cairo_pattern_add_color_stop_rgba(pattern, 1, bottom.r, bottom.g, bottom.b, bottom.a);
    cairo_new_path(m_cr);
    cairo_rectangle(m_cr, box.x, box.y, box.w, box.h);
    cairo_set_source(m_cr, pattern);
    cairo_fill(m_cr);
    // This drops only our reference; the context holds its own until another source is set.
    cairo_pattern_destroy(pattern);
}

void Canvas::text(const std::string& text, double cx, double cy, double size, Rgb color) {
    cairo_font_face_t* face = textFace();
    if (!face) return;
    cairo_set_font_face(m_cr, face);
    cairo_set_font_size(m_cr, size);
    cairo_text_extents_t extents;
    cairo_text_extents(m_cr, text.c_str(), &extents);
    cairo_new_path(m_cr);
    // Centres the visible ink, not the advance box. The bearings are the offset from the text
    // origin to the ink's top left corner: with height 8, y bearing -8 and cy 20, the baseline
    // lands at 24 and the ink covers 16 to 24.
    cairo_move_to(m_cr, cx - extents.width / 2 - extents.x_bearing,
                  cy - extents.height / 2 - extents.y_bearing);
    setColor(color);
    cairo_show_text(m_cr, text.c_str());
}

// Measures the ink, as text() does when centring, and leaves the font set on the context. Without
// a face the result is 0.
double Canvas::textWidth(const std::string& text, double size) {
    cairo_font_face_t* face = textFace();
    if (!face) return 0;
    cairo_set_font_face(m_cr, face);
    cairo_set_font_size(m_cr, size);
    cairo_text_extents_t extents;
    cairo_text_extents(m_cr, text.c_str(), &extents);
    return extents.width;
}

// The height is limited by twice the box's width: a 100 by 100 box gives a body 50 wide and 100
// high. The screen ends at 86% of the height, leaving room for the button below.
Box Canvas::phone(const Box& box) {
    // Keep a phone's proportions (about 1 : 2) inside the box, centred.
    double h = std::min(box.h, box.w * 2);
    double w = h / 2;
    Box body{box.midX() - w / 2, box.midY() - h / 2, w, h};
    double stroke = std::max(1.5, w * 0.035);
    fillBox(body, colors::White, w * 0.16);
    strokeBox(body, colors::Ink, stroke, w * 0.16);
    Box screen{body.x + w * 0.08, body.y + h * 0.1, w * 0.84, h * 0.76};
    fillBox(screen, colors::Paper);
    strokeBox(screen, colors::Ink, stroke * 0.6);
    strokeCircle(body.midX(), body.maxY() - h * 0.065, w * 0.07, colors::Ink, stroke * 0.8);
    line(body.midX() - w * 0.1, body.y + h * 0.05, body.midX() + w * 0.1, body.y + h * 0.05, colors::Ink,
         stroke);
    return screen;
}

// The monitor takes 80% of the total height, the rest being for stand and foot. A 400 by 300 box
// gives a 320 by 240 monitor; the stand then ends at 278.4 and the foot at 290.4.
Box Canvas::computer(const Box& box) {
    // A 4 : 3 monitor over a stand, inside the box.
    double mw = std::min(box.w, box.h * 0.8 * 4 / 3);
    double mh = mw * 3 / 4;
    Box monitor{box.midX() - mw / 2, box.y + (box.h - mh / 0.8) / 2, mw, mh};
    double stroke = std::max(1.5, mw * 0.012);
    Box stand{monitor.midX() - mw * 0.08, monitor.maxY(), mw * 0.16, mh * 0.16};
    fillBox(stand, colors::Shade);
    strokeBox(stand, colors::Ink, stroke);
    Box foot{monitor.midX() - mw * 0.2, stand.maxY(), mw * 0.4, mh * 0.05};
    fillBox(foot, colors::Shade, mh * 0.02);
    strokeBox(foot, colors::Ink, stroke, mh * 0.02);
    fillBox(monitor, colors::White, mw * 0.03);
    strokeBox(monitor, colors::Ink, stroke, mw * 0.03);
    Box screen = monitor.inset(mw * 0.04);
    fillBox(screen, colors::Paper);
    strokeBox(screen, colors::Ink, stroke * 0.6);
    return screen;
}

// The bar is 9% of the height but at least 8 points: 18 for a height of 200, 8 for 50.
Box Canvas::window(const Box& box) {
    double bar = std::max(8.0, box.h * 0.09);
    fillBox(box, colors::White, 3);
    Box titleBar{box.x, box.y, box.w, bar};
    gradient(titleBar, {0.9, 0.9, 0.91}, colors::Shade);
    for (int i = 0; i < 3; ++i)
        fillCircle(box.x + bar * (0.6 + 0.7 * i), box.y + bar / 2, bar * 0.22, colors::Ink);
    // The outline comes last because the title bar's square-cornered gradient would otherwise
    // cover its upper part.
    strokeBox(box, colors::Ink, std::max(1.0, box.w * 0.006), 3);
    return {box.x, box.y + bar, box.w, box.h - bar};
}

// Sizes are fractions of size around (cx, cy). Each stem stands at 0.9 of the head's radius to the
// right, so it merges with the head; the thicker beam joins the stem tops and rises to the right.
void Canvas::note(double cx, double cy, double size, Rgb color) {
    double r = size * 0.2;
    fillCircle(cx - size * 0.2, cy + size * 0.3, r, color);
    fillCircle(cx + size * 0.3, cy + size * 0.2, r, color);
    double stem = std::max(1.5, size * 0.08);
    line(cx - size * 0.2 + r * 0.9, cy + size * 0.3, cx - size * 0.2 + r * 0.9, cy - size * 0.4, color, stem);
    line(cx + size * 0.3 + r * 0.9, cy + size * 0.2, cx + size * 0.3 + r * 0.9, cy - size * 0.5, color, stem);
    line(cx - size * 0.2 + r * 0.9, cy - size * 0.4, cx + size * 0.3 + r * 0.9, cy - size * 0.5, color,
         stem * 1.8);
}

void Canvas::checkbox(const Box& box, bool checked) {
    fillBox(box, colors::White, box.w * 0.15);
    strokeBox(box, colors::Ink, std::max(1.0, box.w * 0.1), box.w * 0.15);
    if (!checked) return;
    cairo_new_path(m_cr);
    cairo_move_to(m_cr, box.x + box.w * 0.2, box.y + box.h * 0.55);
    cairo_line_to(m_cr, box.x + box.w * 0.42, box.y + box.h * 0.78);
    cairo_line_to(m_cr, box.x + box.w * 0.82, box.y + box.h * 0.22);
    setColor(colors::Accent);
    cairo_set_line_width(m_cr, std::max(1.5, box.w * 0.16));
    cairo_stroke(m_cr);
}

void Canvas::file(const Box& box, bool selected) {
    // A negative inset enlarges the box, so the selection shows as a margin of 12% of the width
    // around the sheet.
    if (selected) fillBox(box.inset(-box.w * 0.12), colors::Selection, box.w * 0.12);
    double fold = box.w * 0.3;
    cairo_new_path(m_cr);
    cairo_move_to(m_cr, box.x, box.y);
    cairo_line_to(m_cr, box.maxX() - fold, box.y);
    cairo_line_to(m_cr, box.maxX(), box.y + fold);
    cairo_line_to(m_cr, box.maxX(), box.maxY());
    cairo_line_to(m_cr, box.x, box.maxY());
    cairo_close_path(m_cr);
    setColor(colors::White);
    // Keeps the path after filling, so the same outline can be stroked next.
    cairo_fill_preserve(m_cr);
    setColor(colors::Ink);
    cairo_set_line_width(m_cr, std::max(1.0, box.w * 0.05));
    cairo_stroke(m_cr);
    line(box.maxX() - fold, box.y, box.maxX() - fold, box.y + fold, colors::Ink, std::max(1.0, box.w * 0.04));
    line(box.maxX() - fold, box.y + fold, box.maxX(), box.y + fold, colors::Ink, std::max(1.0, box.w * 0.04));
    note(box.midX(), box.midY() + box.h * 0.08, box.w * 0.55, colors::Accent);
}

void Canvas::clickMark(double cx, double cy, double radius) {
    // The partly transparent disc lets the marked target show through.
    fillCircle(cx, cy, radius, {colors::Highlight.r, colors::Highlight.g, colors::Highlight.b, 0.45});
    strokeCircle(cx, cy, radius, colors::Highlight, std::max(1.5, radius * 0.14));
    strokeCircle(cx, cy, radius * 1.45, colors::Highlight, std::max(1.0, radius * 0.08));
}

// Cairo objects in an error state ignore drawing calls and keep their status, so a surface that
// could not be created is also reported here.
kit::ErrorOr<void> Canvas::writePng(const std::filesystem::path& path) const {
    cairo_surface_flush(m_surface);
    cairo_status_t status = cairo_surface_write_to_png(m_surface, path.c_str());
    if (status != CAIRO_STATUS_SUCCESS)
        return kit::fail(PicturesErrorDomain, status,
                         kit::format("cannot write %s: %s", path.c_str(), cairo_status_to_string(status)));
    return {};
}

}  // namespace tunavo::pictures
