// A drawing surface for one bundle picture: a cairo image surface at the picture's scale, drawn in points,
// with the few shapes the pictures are made of (rounded boxes, arrows, devices, computers, windows, page
// numbers). One owner; single-threaded (the picture maker runs on its main thread only).
#pragma once

#include <filesystem>
#include <string>

#include "kit/base/Error.h"

typedef struct _cairo cairo_t;
typedef struct _cairo_surface cairo_surface_t;

namespace tunavo::pictures {

// The domain of the picture maker's errors (a surface, a font or a file it could not make).
inline constexpr const char* PicturesErrorDomain = "DrawPictures";

struct Rgb {
    double r = 0, g = 0, b = 0, a = 1;
};

struct Box {
    double x = 0, y = 0, w = 0, h = 0;
    double midX() const { return x + w / 2; }
    double midY() const { return y + h / 2; }
    double maxX() const { return x + w; }
    double maxY() const { return y + h; }
    // The part of the box between the fractions fx0..fx1 of its width and fy0..fy1 of its height.
    Box part(double fx0, double fy0, double fx1, double fy1) const {
        return {x + w * fx0, y + h * fy0, w * (fx1 - fx0), h * (fy1 - fy0)};
    }
    Box inset(double d) const { return {x + d, y + d, w - 2 * d, h - 2 * d}; }
};

namespace colors {
inline constexpr Rgb White{1, 1, 1};
inline constexpr Rgb Black{0, 0, 0};
inline constexpr Rgb Ink{0.25, 0.25, 0.27};        // outlines
inline constexpr Rgb Paper{0.93, 0.93, 0.94};      // window and screen fills
inline constexpr Rgb Shade{0.78, 0.78, 0.8};       // rows, bars
inline constexpr Rgb Accent{0.86, 0.23, 0.18};     // the brand's red
inline constexpr Rgb Highlight{0.98, 0.78, 0.16};  // "here": what the step asks the user to use
inline constexpr Rgb Selection{0.27, 0.52, 0.92};  // selected rows and files
}  // namespace colors

class Canvas {
public:
    // A transparent picture of width × height points at the given scale (pixels = points × scale).
    Canvas(double width, double height, double scale);
    ~Canvas();
    Canvas(const Canvas&) = delete;
    Canvas& operator=(const Canvas&) = delete;

    double width() const { return m_width; }
    double height() const { return m_height; }
    Box bounds() const { return {0, 0, m_width, m_height}; }
    cairo_t* cairo() const { return m_cr; }
    cairo_surface_t* surface() const { return m_surface; }

    void fill(Rgb color);
    void fillBox(const Box& box, Rgb color, double radius = 0);
    void strokeBox(const Box& box, Rgb color, double lineWidth, double radius = 0);
    void fillCircle(double cx, double cy, double radius, Rgb color);
    void strokeCircle(double cx, double cy, double radius, Rgb color, double lineWidth);
    void line(double x0, double y0, double x1, double y1, Rgb color, double lineWidth);
    // A straight arrow with its head at (x1, y1).
    void arrow(double x0, double y0, double x1, double y1, Rgb color, double lineWidth);
    // A vertical gradient over the box, top colour to bottom colour.
    void gradient(const Box& box, Rgb top, Rgb bottom);
    // A short text (a page number, the logo's name) centred on (cx, cy), in DejaVu Sans Bold of the size.
    void text(const std::string& text, double cx, double cy, double size, Rgb color);
    // The width the text takes in that font and size.
    double textWidth(const std::string& text, double size);

    // A phone: rounded body, screen (returned, for what the step shows on it) and home button.
    Box phone(const Box& box);
    // A desktop computer: monitor, stand and foot; returns the monitor's screen.
    Box computer(const Box& box);
    // A desktop application window with its title bar; returns the content area below the bar.
    Box window(const Box& box);
    // A note, the sign of music and of ringtones.
    void note(double cx, double cy, double size, Rgb color);
    void checkbox(const Box& box, bool checked);
    // A document with a folded corner and a note on it (a ringtone file).
    void file(const Box& box, bool selected);
    // Two rings around a point: "click here".
    void clickMark(double cx, double cy, double radius);

    // Writes the surface as PNG; the error names the file and cairo's reason.
    kit::ErrorOr<void> writePng(const std::filesystem::path& path) const;

private:
    void roundedPath(const Box& box, double radius);
    void setColor(Rgb color);

    double m_width;
    double m_height;
    cairo_surface_t* m_surface;
    cairo_t* m_cr;
};

}  // namespace tunavo::pictures
