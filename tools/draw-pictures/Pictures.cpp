/*
 * Builds a list of named pictures, each a size in points with a callback that paints it, and
 * writes them out as PNG files. drawAll makes the output folder, takes the list from allPictures
 * and hands each entry to drawPicture, which runs the callback on a fresh canvas and saves the
 * result. Nothing is painted while the list is built, so the callbacks carry by value whatever
 * they need later. A tutorial page goes from its picture number to a step, and from there to one
 * drawing function that works inside a stage box. Positions and most sizes are fractions of the
 * enclosing box, which lets one drawing serve phone and tablet.
 */
#include "tools/draw-pictures/Pictures.h"

#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <system_error>

#include "kit/base/Log.h"

namespace tunavo::pictures {

namespace {

constexpr const char* TutorialNameFormat = "tutorial_%i_%s%s";
constexpr const char* LogoName = "Tunavo";  // the wordmark beside the logo's mark
constexpr int LastTextAtTopPicture = 3;
// The labels of the choice picture's halves.
constexpr const char* OlderChoiceLabel = "Older iTunes";
constexpr const char* NewerChoiceLabel = "Newer iTunes";

// What a tutorial page shows, in the order of the steps.
enum class Step {
    // The order is part of the logic: stepOf turns a picture number into one of these by
    // arithmetic, so moving or inserting an enumerator shifts what the numbered pictures show.
    Needs,
    Connect,
    Choice,
    Preferences,
    DeviceTab,
    FileSharing,
    SaveToDesktop,
    DoubleClick,
    Tones,
    Sync,
    Settings,
};

// Picture n of the older desktop application shows step n - 1; the newer form of picture n shows the
// step the older form of picture n + 1 shows (it has no preferences step).
Step stepOf(int number, bool newer) {
    // The older picture 4 gives 3, Preferences, while the newer picture 4 gives 4, DeviceTab. The
    // cast checks nothing: older numbers must stay within 1 to 11, and newer ones must not pass
    // 10, or the value names no step.
    return static_cast<Step>(number - 1 + (newer ? 1 : 0));
}

// ---- small marks -------------------------------------------------------------------------------------

void speaker(Canvas& c, double cx, double cy, double size, Rgb color) {
    // The outline runs from the small square back to the wide cone, 0.8 of the size high at its
    // front. With the outer wave the mark reaches from 0.45 of the size left of cx to 0.5 right of
    // it.
    cairo_t* cr = c.cairo();
    cairo_new_path(cr);
    cairo_move_to(cr, cx - size * 0.45, cy - size * 0.15);
    cairo_line_to(cr, cx - size * 0.25, cy - size * 0.15);
    cairo_line_to(cr, cx, cy - size * 0.4);
    cairo_line_to(cr, cx, cy + size * 0.4);
    cairo_line_to(cr, cx - size * 0.25, cy + size * 0.15);
    cairo_line_to(cr, cx - size * 0.45, cy + size * 0.15);
    cairo_close_path(cr);
    cairo_set_source_rgba(cr, color.r, color.g, color.b, color.a);
    cairo_fill(cr);
    cairo_set_line_width(cr, std::max(1.0, size * 0.08));
    for (double r : {size * 0.25, size * 0.45}) {
        // cairo_arc joins itself to a current point with a straight line, so each wave starts on
        // an empty path. The angles are radians, about 46 degrees either side of pointing right.
        cairo_new_path(cr);
        cairo_arc(cr, cx + size * 0.05, cy, r, -0.8, 0.8);
        cairo_stroke(cr);
    }
}

// Two arrows chasing each other round a circle: "sync".
void syncMark(Canvas& c, double cx, double cy, double radius, Rgb color) {
    cairo_t* cr = c.cairo();
    double width = std::max(1.5, radius * 0.2);
    // The two starts lie half a turn apart. Each arc covers 2.3 of its 3.14 radians, and the rest
    // leaves room for the arrow head and a gap.
    for (double start : {0.3, 0.3 + std::numbers::pi}) {
        cairo_new_path(cr);
        cairo_arc(cr, cx, cy, radius, start, start + 2.3);
        cairo_set_source_rgba(cr, color.r, color.g, color.b, color.a);
        cairo_set_line_width(cr, width);
        cairo_stroke(cr);
        // The head starts 0.2 radians before the arc's end and finishes 0.2 past it, so it
        // overlaps the stroke and about 0.64 radians stay open before the other arc begins.
        double end = start + 2.5;
        c.arrow(cx + radius * std::cos(end - 0.4), cy + radius * std::sin(end - 0.4),
                cx + radius * std::cos(end), cy + radius * std::sin(end), color, width);
    }
}

void folder(Canvas& c, const Box& b) {
    // The tab goes first because the body, starting at 0.15 of the height, covers the tab's lower
    // half. Only the body gets an outline.
    c.fillBox(b.part(0, 0, 0.45, 0.3), {0.45, 0.66, 0.95}, b.w * 0.05);
    c.fillBox(b.part(0, 0.15, 1, 1), {0.36, 0.58, 0.93}, b.w * 0.06);
    c.strokeBox(b.part(0, 0.15, 1, 1), colors::Ink, std::max(1.0, b.w * 0.03), b.w * 0.06);
}

// The application's own mark: a red rounded square with a note.
void appMark(Canvas& c, const Box& b) {
    c.fillBox(b, colors::Accent, b.w * 0.22);
    c.note(b.midX(), b.midY(), b.w * 0.6, colors::White);
}

// Rows of a list: grey bars, one of them marked.
void rows(Canvas& c, const Box& area, int count, int marked, Rgb markColor) {
    // The rows share the area's height evenly. Callers that place something on a row repeat this
    // sum, so a change to the row layout has to be carried over to them. A marked value of -1
    // matches no row and leaves them all grey.
    double rowHeight = area.h / count;
    for (int i = 0; i < count; ++i) {
        Box row{area.x, area.y + i * rowHeight, area.w, rowHeight};
        // The highlight must come before the bars, which are then drawn in white on top of it.
        if (i == marked) c.fillBox(row.inset(rowHeight * 0.08), markColor, rowHeight * 0.15);
        c.fillBox(row.part(0.06, 0.25, 0.16, 0.75), i == marked ? colors::White : colors::Shade,
                  rowHeight * 0.1);
        // The long bar shrinks by 0.06 of the width from row to row and starts again after three,
        // giving lengths of 0.5, 0.44 and 0.38, so the list looks like uneven text.
        c.fillBox(row.part(0.22, 0.38, 0.22 + 0.5 - 0.06 * (i % 3), 0.62),
                  i == marked ? colors::White : colors::Shade, rowHeight * 0.1);
    }
}

// ---- the tutorial's steps, each drawn inside its stage -------------------------------------------------

void drawNeeds(Canvas& c, const Box& s) {
    Box screen = c.phone(s.part(0.05, 0.15, 0.32, 0.85));
    c.note(screen.midX(), screen.midY(), screen.w * 0.5, colors::Accent);
    c.computer(s.part(0.42, 0.1, 0.98, 0.9));
    c.line(s.x + s.w * 0.34, s.midY(), s.x + s.w * 0.4, s.midY(), colors::Ink, 3);
    // With the line before, this makes a plus sign. Its upright is measured by the stage's width,
    // not its height, so both arms reach 0.03 of the width whatever the stage's shape.
    c.line(s.x + s.w * 0.37, s.midY() - s.w * 0.03, s.x + s.w * 0.37, s.midY() + s.w * 0.03, colors::Ink, 3);
}

void drawConnect(Canvas& c, const Box& s) {
    Box phoneBox = s.part(0.04, 0.25, 0.3, 0.95);
    Box screen = c.phone(phoneBox);
    c.note(screen.midX(), screen.midY(), screen.w * 0.5, colors::Accent);
    Box monitor = c.computer(s.part(0.38, 0.05, 0.98, 0.85));
    c.fillCircle(monitor.midX(), monitor.midY(), monitor.h * 0.3, colors::White);
    c.note(monitor.midX(), monitor.midY(), monitor.h * 0.4, colors::Accent);
    cairo_t* cr = c.cairo();
    cairo_new_path(cr);
    // The cable leaves the phone's bottom edge and ends just under the computer's box, which stops
    // at 0.85 of the stage. Both control points sit on the stage's bottom edge, so the curve sags
    // without leaving the stage.
    cairo_move_to(cr, phoneBox.midX(), phoneBox.maxY() - phoneBox.h * 0.02);
    cairo_curve_to(cr, phoneBox.midX(), s.maxY(), monitor.midX(), s.maxY(), monitor.midX(), s.y + s.h * 0.88);
    cairo_set_source_rgb(cr, colors::Ink.r, colors::Ink.g, colors::Ink.b);
    cairo_set_line_width(cr, 3);
    cairo_stroke(cr);
}

// The desktop application in the older form (a source list at the side) or the newer (a tool bar on top).
Box desktopApp(Canvas& c, const Box& b, bool newer) {
    // Returns the area left free by the side list or tool bar, and callers lay out their own parts
    // as fractions of it. The two forms return different shapes, so fractions tuned for one do not
    // carry over to the other.
    Box content = c.window(b);
    if (newer) {
        Box bar = content.part(0, 0, 1, 0.16);
        c.fillBox(bar, colors::Paper);
        c.fillBox(bar.part(0.42, 0.2, 0.58, 0.8), colors::Shade, 3);
        return content.part(0, 0.16, 1, 1);
    }
    Box side = content.part(0, 0, 0.28, 1);
    c.fillBox(side, colors::Paper);
    rows(c, side.part(0, 0.05, 1, 0.6), 4, -1, colors::Shade);
    return content.part(0.28, 0, 1, 1);
}

// The left half chooses the older desktop application, the right half the newer one; each half says which.
void drawChoice(Canvas& c, const Box& s) {
    // Both labels are measured at size 10 and share one size, set by the wider of them, so the
    // halves match.
    const double widest = std::max(c.textWidth(OlderChoiceLabel, 10), c.textWidth(NewerChoiceLabel, 10));
    // The text may fill 80 percent of a half but never exceeds 0.09 of the stage's height. On a
    // stage 280 wide, a label 70 wide at size 10 gets at most 280 * 0.4 * 10 / 70 = 16. The floor
    // of 1 keeps a zero width from dividing.
    const double size = std::min(s.h * 0.09, s.w * 0.5 * 0.8 * 10 / std::max(1.0, widest));
    for (bool newer : {false, true}) {
        Box half = newer ? s.part(0.5, 0, 1, 1) : s.part(0, 0, 0.5, 1);
        Box monitor = c.computer(half.part(0.06, 0.05, 0.94, 0.68));
        desktopApp(c, monitor.inset(monitor.w * 0.06), newer);
        const char* label = newer ? NewerChoiceLabel : OlderChoiceLabel;
        c.text(label, half.midX(), half.y + half.h * 0.77, size, colors::Ink);
        c.clickMark(half.midX(), half.y + half.h * 0.9, half.w * 0.06);
    }
    c.line(s.midX(), s.y, s.midX(), s.maxY(), colors::Shade, 2);
}

void drawPreferences(Canvas& c, const Box& s) {
    // The older form is fixed here because only the older pictures have this step; the newer
    // numbers start at 4, which is already the device step.
    Box content = desktopApp(c, s.part(0.02, 0.02, 0.98, 0.98), false);
    Box menu = content.part(0.02, 0, 0.5, 0.5);
    c.fillBox(menu, colors::White);
    c.strokeBox(menu, colors::Ink, 1.5);
    rows(c, menu, 4, 2, colors::Highlight);
    Box panel = content.part(0.55, 0.35, 0.98, 0.95);
    c.fillBox(panel, colors::Paper, 4);
    c.strokeBox(panel, colors::Ink, 1.5, 4);
    // The arrow starts inside the marked menu row: row 2 of 4 spans 0.5 to 0.75 of the menu's
    // height, and 0.7 falls within it.
    c.arrow(menu.maxX() - menu.w * 0.1, menu.y + menu.h * 0.7, panel.x + panel.w * 0.3, panel.y,
            colors::Accent, 3);
    // The right edge is worked out from the panel's proportions to make the box square: its width
    // comes to 0.25 of the panel's height, the same as from 0.4 to 0.65 downwards.
    Box box = panel.part(0.15, 0.4, 0.15 + 0.25 * panel.h / panel.w, 0.65);
    c.checkbox(box, true);
    c.note(panel.x + panel.w * 0.65, box.midY(), panel.h * 0.3, colors::Accent);
    c.clickMark(box.midX(), box.midY(), box.w * 0.9);
}

void drawDeviceTab(Canvas& c, const Box& s) {
    Box content = desktopApp(c, s.part(0.02, 0.02, 0.98, 0.98), true);
    // This small phone sits in the tool bar, above the returned content, hence the negative
    // offset. For a window area of height 1 the content is 0.84 high, so the phone spans about
    // 0.05 to 0.135 of a bar that ends at 0.16.
    Box barDevice{s.x + s.w * 0.3, content.y - content.h * 0.13, content.h * 0.06, content.h * 0.1};
    c.phone(barDevice);
    c.clickMark(barDevice.midX(), barDevice.midY(), barDevice.h * 0.7);
    Box side = content.part(0, 0, 0.32, 1);
    c.fillBox(side, colors::Paper);
    rows(c, side.part(0, 0.05, 1, 0.7), 5, 1, colors::Selection);
    Box grid = content.part(0.42, 0.15, 0.92, 0.8);
    for (int i = 0; i < 9; ++i) {
        // Taking the smaller side keeps the cells square in any grid shape. Below, i % 3 is the
        // column, the integer division i / 3 is the row, and index 4 is the middle icon.
        double cell = std::min(grid.w, grid.h) / 3;
        Box icon{grid.x + (i % 3) * cell, grid.y + (i / 3) * cell, cell * 0.8, cell * 0.8};
        c.fillBox(icon, i == 4 ? colors::Accent : colors::Shade, cell * 0.18);
    }
    // Starts at the marked side row, which covers about 0.18 to 0.31 of the side's height.
    c.arrow(side.x + side.w * 0.95, side.y + side.h * 0.2, grid.x - 4, grid.y + grid.h * 0.2, colors::Accent,
            3);
}

void drawFileSharing(Canvas& c, const Box& s) {
    Box content = desktopApp(c, s.part(0.02, 0.02, 0.98, 0.98), true);
    Box list = content.part(0.04, 0.06, 0.5, 0.94);
    rows(c, list, 5, 3, colors::Selection);
    // Lies on the marked row: row 3 of 5 spans 0.6 to 0.8 of the list, so a mark from 0.63 to 0.77
    // is centred in it. Change the row count or the marked row and this offset must follow.
    appMark(c, Box{list.x + list.w * 0.04, list.y + list.h * 0.63, list.h * 0.14, list.h * 0.14});
    Box files = content.part(0.55, 0.06, 0.9, 0.94);
    c.fillBox(files, colors::Paper, 4);
    for (int i = 0; i < 3; ++i)
        c.file(
            Box{files.x + files.w * 0.3, files.y + files.h * (0.08 + 0.3 * i), files.w * 0.4, files.h * 0.22},
            false);
    Box scroller = content.part(0.93, 0.06, 0.96, 0.94);
    c.fillBox(scroller, colors::Paper, 3);
    c.fillBox(scroller.part(0, 0.55, 1, 0.85), colors::Ink, 3);
    c.arrow(scroller.midX() - s.w * 0.04, content.y + content.h * 0.2, scroller.midX() - s.w * 0.04,
            content.y + content.h * 0.6, colors::Accent, 3);
}

void drawSaveToDesktop(Canvas& c, const Box& s) {
    // The window stops at 0.72 of the stage, which leaves the right side for the folder that the
    // last arrow points to, outside the application.
    Box content = desktopApp(c, s.part(0.02, 0.02, 0.72, 0.98), true);
    for (int i = 0; i < 3; ++i) {
        double size = content.h * 0.18;
        c.file(Box{content.x + content.w * 0.12 + i * size * 1.3, content.y + content.h * 0.15, size * 0.8,
                   size},
               i < 2);
    }
    Box button = content.part(0.55, 0.78, 0.92, 0.92);
    c.fillBox(button, colors::Highlight, 4);
    c.strokeBox(button, colors::Ink, 1.5, 4);
    c.clickMark(button.midX(), button.midY(), button.h * 0.8);
    Box desk = s.part(0.78, 0.55, 0.98, 0.75);
    folder(c, desk);
    c.arrow(button.maxX(), button.midY(), desk.x, desk.midY(), colors::Accent, 3);
}

void drawDoubleClick(Canvas& c, const Box& s) {
    Box desktop = s.part(0.02, 0.05, 0.98, 0.95);
    c.gradient(desktop, {0.45, 0.62, 0.9}, {0.2, 0.32, 0.62});
    c.strokeBox(desktop, colors::Ink, 2);
    double size = std::min(desktop.w, desktop.h) * 0.22;
    for (int i = 0; i < 3; ++i)
        c.file(
            Box{desktop.x + desktop.w * 0.1 + i * size * 1.2, desktop.y + desktop.h * 0.12, size * 0.8, size},
            i < 2);
    // Aims at the middle of the first file, which is 0.8 of the size wide and one size high, hence
    // the offsets 0.4 and 0.5.
    c.clickMark(desktop.x + desktop.w * 0.1 + size * 0.4, desktop.y + desktop.h * 0.12 + size * 0.5,
                size * 0.35);
    // The square is 1.1 sizes wide but placed 1.5 sizes in from the corner, so 0.4 of a size stays
    // free to its right and below.
    Box app = Box{desktop.maxX() - size * 1.5, desktop.maxY() - size * 1.5, size * 1.1, size * 1.1};
    c.fillBox(app, colors::White, size * 0.25);
    c.note(app.midX(), app.midY(), app.w * 0.6, colors::Accent);
    c.arrow(desktop.x + desktop.w * 0.3, desktop.y + desktop.h * 0.5, app.x - 6, app.midY(), colors::White,
            3);
}

void drawTones(Canvas& c, const Box& s) {
    Box content = desktopApp(c, s.part(0.02, 0.02, 0.98, 0.98), true);
    Box tabs = content.part(0.05, 0.04, 0.95, 0.16);
    for (int i = 0; i < 5; ++i) {
        // The divisor must be 5.0: with integer division each left edge would be 0 and the tabs
        // would not line up side by side.
        Box tab = tabs.part(i / 5.0, 0, (i + 1) / 5.0, 1).inset(3);
        c.fillBox(tab, i == 3 ? colors::Highlight : colors::Paper, 4);
        c.strokeBox(tab, colors::Ink, 1, 4);
        if (i == 3) c.note(tab.midX(), tab.midY(), tab.h * 0.7, colors::Ink);
    }
    double box = content.h * 0.1;
    for (int i = 0; i < 2; ++i) {
        Box check{content.x + content.w * 0.1, content.y + content.h * (0.3 + 0.25 * i), box, box};
        c.checkbox(check, true);
        c.fillBox(Box{check.maxX() + box * 0.5, check.y + box * 0.3, content.w * 0.45, box * 0.4},
                  colors::Shade, 3);
        c.clickMark(check.midX(), check.midY(), box * 0.85);
    }
    rows(c, content.part(0.1, 0.78, 0.9, 0.98), 2, -1, colors::Shade);
}

void drawSync(Canvas& c, const Box& s) {
    Box content = desktopApp(c, s.part(0.02, 0.02, 0.98, 0.98), true);
    rows(c, content.part(0.05, 0.05, 0.6, 0.7), 5, -1, colors::Shade);
    Box screen = c.phone(content.part(0.66, 0.05, 0.95, 0.6));
    syncMark(c, screen.midX(), screen.midY(), screen.w * 0.3, colors::Accent);
    Box button = content.part(0.7, 0.8, 0.95, 0.93);
    c.fillBox(button, colors::Highlight, 4);
    c.strokeBox(button, colors::Ink, 1.5, 4);
    c.clickMark(button.midX(), button.midY(), button.h * 0.8);
}

void drawSettings(Canvas& c, const Box& s) {
    Box screen = c.phone(s.part(0.2, 0.02, 0.8, 0.98));
    rows(c, screen.part(0, 0.05, 1, 0.75), 6, 2, colors::Selection);
    // Repeats the sum in rows: six rows share 0.7 of the screen's height. The marked row is number
    // 2, so its middle lies 2.5 rows below the list's top at 0.05.
    double rowHeight = screen.h * 0.7 / 6;
    speaker(c, screen.x + screen.w * 0.11, screen.y + screen.h * 0.05 + rowHeight * 2.5, rowHeight * 0.55,
            colors::White);
    c.clickMark(screen.x + screen.w * 0.75, screen.y + screen.h * 0.05 + rowHeight * 2.5, rowHeight * 0.5);
    c.note(screen.midX(), screen.y + screen.h * 0.87, screen.h * 0.12, colors::Accent);
}

void drawStep(Canvas& c, Step step, const Box& stage) {
    // There is no default case, so a compiler that checks enum switches can report a step added
    // without a drawing. A value outside the enum draws nothing.
    switch (step) {
        case Step::Needs:
            return drawNeeds(c, stage);
        case Step::Connect:
            return drawConnect(c, stage);
        case Step::Choice:
            return drawChoice(c, stage);
        case Step::Preferences:
            return drawPreferences(c, stage);
        case Step::DeviceTab:
            return drawDeviceTab(c, stage);
        case Step::FileSharing:
            return drawFileSharing(c, stage);
        case Step::SaveToDesktop:
            return drawSaveToDesktop(c, stage);
        case Step::DoubleClick:
            return drawDoubleClick(c, stage);
        case Step::Tones:
            return drawTones(c, stage);
        case Step::Sync:
            return drawSync(c, stage);
        case Step::Settings:
            return drawSettings(c, stage);
    }
}

// A white page with the step drawn in the part the text leaves free: below the top text of the first
// pictures, above the bottom text of the others (the screen's text boxes take up to about a third).
void drawTutorialPage(Canvas& c, int number, bool newer) {
    c.fill(colors::White);
    bool top = tutorialTextAtTop(number);
    // On a phone page 504 high the stage runs from about 181 to 454 under top text, or from about
    // 35 to 302 above bottom text.
    Box stage = top ? c.bounds().part(0.06, 0.36, 0.94, 0.9) : c.bounds().part(0.06, 0.07, 0.94, 0.6);
    // Only the step goes on from here, not the form. The newer picture 4 and the older picture 5
    // therefore come out as the same drawing on the same stage.
    drawStep(c, stepOf(number, newer), stage);
}

// ---- the rest: logos, buttons, the wall, shortcut icons ------------------------------------------------

void drawLogo(Canvas& c) {
    double h = c.height();
    Box mark{h * 0.1, h * 0.1, h * 0.8, h * 0.8};
    appMark(c, mark);
    double size = h * 0.62;
    // The width left for the wordmark once the mark and 0.2 of the height are taken off. For the
    // 200 by 72 logo the mark ends at 64.8, which leaves 200 - 64.8 - 14.4 = 120.8.
    double room = c.width() - mark.maxX() - h * 0.2;
    // Shrinks the text only when it is wider than the room; a shorter wordmark keeps its 0.62 of
    // the height.
    size = std::min(size, size * room / std::max(1.0, c.textWidth(LogoName, size)));
    // The text is centred in the room, with at least 0.15 of the height between it and the mark
    // and 0.05 to the right edge.
    c.text(LogoName, mark.maxX() + h * 0.15 + room / 2, h / 2, size, colors::White);
}

void drawButton(Canvas& c, bool highlighted) {
    Box b = c.bounds().inset(1);
    double radius = c.height() * 0.22;
    c.fillBox(b, colors::Black, radius);
    Rgb top = highlighted ? Rgb{0.95, 0.35, 0.28} : Rgb{0.3, 0.3, 0.32};
    Rgb bottom = highlighted ? colors::Accent : Rgb{0.14, 0.14, 0.15};
    Box inner = b.inset(1);
    c.fillBox(inner, bottom, radius);
    // The shine covers the upper half and ends in the lower half's flat colour, so no edge shows
    // where they meet. It is painted after the flat fill and before the outline, which stays on
    // top.
    c.gradient(inner.part(0.02, 0, 0.98, 0.5), top, bottom);
    c.strokeBox(b, highlighted ? Rgb{1, 0.6, 0.5} : Rgb{0.45, 0.45, 0.47}, 1, radius);
}

void drawBack(Canvas& c, bool highlighted) {
    // Based on the smaller side so the arrow fits both frames: 39 by 38 gives 17.1, and 80 by 90
    // gives 36. The two strokes below meet at the left tip.
    double h = std::min(c.width(), c.height()) * 0.45;
    double cx = c.width() * 0.45, cy = c.height() / 2;
    Rgb color = highlighted ? Rgb{0.5, 0.5, 0.5} : colors::White;
    double width = std::max(2.0, h * 0.16);
    c.line(cx + h * 0.25, cy - h * 0.5, cx - h * 0.25, cy, color, width);
    c.line(cx - h * 0.25, cy, cx + h * 0.25, cy + h * 0.5, color, width);
}

void drawWallBackground(Canvas& c) {
    c.gradient(c.bounds(), {0.12, 0.12, 0.13}, colors::Black);
    for (int i = 0; i < 6; ++i) {
        double y = c.height() * (0.1 + 0.16 * i);
        // Even notes sit at a quarter of the width and odd ones at three quarters, stepping down
        // from 0.1 to 0.9 of the height. An alpha of 0.05 keeps them faint.
        double x = c.width() * (i % 2 ? 0.75 : 0.25);
        c.note(x, y, c.width() * 0.1, {1, 1, 1, 0.05});
    }
}

void drawWallHeader(Canvas& c) {
    c.gradient(c.bounds(), {0.22, 0.22, 0.24}, {0.06, 0.06, 0.07});
    c.fillBox(Box{0, c.height() - 2, c.width(), 2}, colors::Accent);
}

void drawMakerIcon(Canvas& c) {
    Box b = c.bounds().inset(c.width() * 0.1);
    // The bar count is written three times: this list, the division by 7 and the loop's limit have
    // to change together. At 35 points the inset leaves 28, so each step is 4 and each bar 2.8
    // wide.
    const double heights[] = {0.3, 0.6, 0.9, 0.5, 0.75, 0.4, 0.2};
    double step = b.w / 7;
    for (int i = 0; i < 7; ++i)
        c.fillBox(
            Box{b.x + i * step + step * 0.15, b.midY() - b.h * heights[i] / 2, step * 0.7, b.h * heights[i]},
            colors::Black, step * 0.3);
}

void drawNewIcon(Canvas& c) {
    cairo_t* cr = c.cairo();
    double cx = c.width() / 2, cy = c.height() / 2, outer = c.width() * 0.46, inner = outer * 0.45;
    cairo_new_path(cr);
    // Ten corners, 36 degrees apart and alternating between the outer and inner radius, make a
    // five-pointed star. The first angle points straight up.
    for (int i = 0; i < 10; ++i) {
        double angle = -std::numbers::pi / 2 + i * std::numbers::pi / 5;
        double r = i % 2 ? inner : outer;
        // On the empty path the first call only sets the starting point, so no separate move is
        // needed.
        cairo_line_to(cr, cx + r * std::cos(angle), cy + r * std::sin(angle));
    }
    cairo_close_path(cr);
    cairo_set_source_rgb(cr, 0, 0, 0);
    cairo_fill(cr);
}

void addTutorialPictures(std::vector<Picture>& out) {
    struct Device {
        const char* word;
        double width, height;
    };
    for (Device device : {Device{PhoneWord, PhonePageWidth, PhonePageHeight},
                          Device{TabletWord, TabletPageWidth, TabletPageHeight}}) {
        // Each device gets 11 older and 6 newer pages, 34 in all. The callbacks copy n because
        // they run long after these loops have ended.
        for (int n = FirstPicture; n <= LastPicture; ++n)
            out.push_back({tutorialPictureName(n, device.word, ""), device.width, device.height,
                           [n](Canvas& c) { drawTutorialPage(c, n, false); }});
        for (int n = FirstNewerPicture; n <= LastNewerPicture; ++n)
            out.push_back({tutorialPictureName(n, device.word, NewerSuffix), device.width, device.height,
                           [n](Canvas& c) { drawTutorialPage(c, n, true); }});
    }
}

}  // namespace

std::string tutorialPictureName(int number, const std::string& device, const std::string& suffix) {
    // An older page passes an empty suffix, so number 4 on a tablet becomes tutorial_4_ipad and
    // its newer form tutorial_4_ipad_new.
    return kit::format(TutorialNameFormat, number, device.c_str(), suffix.c_str());
}

bool tutorialTextAtTop(int number) {
    // drawTutorialPage asks this same function, so changing the limit moves the free part of the
    // picture along with the answer given to other callers.
    return number <= LastTextAtTopPicture;
}

std::vector<Picture> allPictures() {
    // Calling this builds the callback for one look. The inner lambda holds its own copy of the
    // flag, so it stays valid after this function returns.
    auto button = [](bool highlighted) { return [highlighted](Canvas& c) { drawButton(c, highlighted); }; };
    auto back = [](bool highlighted) { return [highlighted](Canvas& c) { drawBack(c, highlighted); }; };
    std::vector<Picture> out{
        // The wall's header logos and the home screen's logos (each the size of its frame).
        {"Tunavo_logo_up-568h", 200, 40, drawLogo},
        {"Tunavo_logo_up_pad", 300, 24, drawLogo},
        {"Tunavo_logo", 200, 72, drawLogo},
        {"Tunavo_logo_pad", 480, 115, drawLogo},
        // The home screen's button backgrounds: full-width and half-width buttons, normal and pressed.
        {"button_wide-phone", 280, 40, button(false)},
        {"button_wide_over-phone", 280, 40, button(true)},
        {"button_half-phone", 135, 40, button(false)},
        {"button_half_over-phone", 135, 40, button(true)},
        {"button_wide-pad", 672, 64, button(false)},
        {"button_wide_over-pad", 672, 64, button(true)},
        {"button_half-pad", 324, 64, button(false)},
        {"button_half_over-pad", 324, 64, button(true)},
        // The wall: background, header strip and the header's back button.
        {"LM_bg", 320, 568, drawWallBackground},
        {"LM_header", 320, 64, drawWallHeader},
        {"back-phone", 39, 38, back(false)},
        {"back_over-phone", 39, 38, back(true)},
        {"back-pad", 80, 90, back(false)},
        {"back_over-pad", 80, 90, back(true)},
        // Home-screen shortcut icons (template pictures: black on clear).
        {"icon_maker_force", 35, 35, drawMakerIcon},
        {"icon_new_force", 35, 35, drawNewIcon},
    };
    // Each of these calls gets the same vector, and their order sets the order of drawing. Names
    // must stay unique across all of them, since a file's path comes from the name alone and two
    // equal names would share one file.
    addTutorialPictures(out);
    addHomePictures(out);
    addEditorPictures(out);
    addPinPictures(out);
    addThemePictures(out);
    addSharingPictures(out);
    addSourcePictures(out);
    addWallPictures(out);
    return out;
}

std::string fileName(const Picture& picture) {
    return picture.name + RetinaSuffix + ".png";
}

kit::ErrorOr<void> drawPicture(const Picture& picture, const std::filesystem::path& folder) {
    // The size is in points and the scale is passed separately, so the callbacks work in points
    // throughout; a 280 by 40 button becomes 560 by 80 pixels.
    Canvas canvas(picture.width, picture.height, Scale);
    picture.draw(canvas);
    // A name may place the picture in a bundle inside the folder ("Lumora.bundle/open-en").
    std::error_code error;
    // For a plain name the parent is the folder itself, and for a name with a slash it is the
    // subfolder. This overload reports through the error code instead of throwing; the outcome
    // returned to the caller is that of writePng.
    std::filesystem::create_directories((folder / fileName(picture)).parent_path(), error);
    return canvas.writePng(folder / fileName(picture));
}

kit::ErrorOr<size_t> drawAll(const std::filesystem::path& folder) {
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    // The error code is tested rather than the return value, because create_directories also
    // returns false when the folder already exists.
    if (error)
        return kit::fail(PicturesErrorDomain, error.value(),
                         kit::format("cannot make %s: %s", folder.c_str(), error.message().c_str()));
    size_t written = 0;
    for (const Picture& picture : allPictures()) {
        // The first failure ends the run and is returned. Pictures written before it stay in the
        // folder, as nothing here removes them.
        KIT_TRY_VOID(drawPicture(picture, folder));
        ++written;
    }
    return written;
}

}  // namespace tunavo::pictures
