/*
 * Records drawing steps as a list of elements and replays them into a cairo context on demand. The
 * factories and the append methods only add to m_elements; geometry such as corner arcs is worked
 * out in addTo(), which contains() also uses, so hit tests and drawing agree on the shape.
 */
#include "kit/ui/Path.h"

#include <cairo.h>

#include <cmath>

namespace kit::ui {

Path Path::rect(const Rect& rect) {
    Path path;
    path.m_elements.push_back({Kind::Rect, {}, {}, {}, rect, 0});
    return path;
}

Path Path::roundedRect(const Rect& rect, double cornerRadius) {
    Path path;
    path.m_elements.push_back({Kind::RoundedRect, {}, {}, {}, rect, cornerRadius});
    return path;
}

Path Path::oval(const Rect& rect) {
    Path path;
    path.m_elements.push_back({Kind::Oval, {}, {}, {}, rect, 0});
    return path;
}

void Path::moveTo(Point p) {
    m_elements.push_back({Kind::Move, p, {}, {}, {}, 0});
}
void Path::lineTo(Point p) {
    m_elements.push_back({Kind::Line, p, {}, {}, {}, 0});
}
void Path::curveTo(Point end, Point control1, Point control2) {
    // The end point goes into p, as for moves and lines; addTo() passes it last, after the control
    // points, as cairo expects.
    m_elements.push_back({Kind::Curve, end, control1, control2, {}, 0});
}
void Path::close() {
    m_elements.push_back({Kind::Close, {}, {}, {}, {}, 0});
}
void Path::append(const Path& other) {
    m_elements.insert(m_elements.end(), other.m_elements.begin(), other.m_elements.end());
}

void Path::addTo(cairo_t* cr) const {
    for (const Element& e : m_elements) {
        switch (e.kind) {
            case Kind::Move:
                cairo_move_to(cr, e.p.x, e.p.y);
                break;
            case Kind::Line:
                cairo_line_to(cr, e.p.x, e.p.y);
                break;
            case Kind::Curve:
                cairo_curve_to(cr, e.c1.x, e.c1.y, e.c2.x, e.c2.y, e.p.x, e.p.y);
                break;
            case Kind::Close:
                cairo_close_path(cr);
                break;
            case Kind::Rect:
                cairo_rectangle(cr, e.r.minX(), e.r.minY(), e.r.width(), e.r.height());
                break;
            case Kind::RoundedRect: {
                // The radius is limited to half the shorter side so that the arcs can't overlap:
                // 30 on a 100 by 40 rectangle becomes 20, which makes both short ends half
                // circles.
                double r = std::min({e.radius, e.r.width() / 2, e.r.height() / 2});
                double x = e.r.minX(), y = e.r.minY(), w = e.r.width(), h = e.r.height();
                // Without a new sub-path, cairo would draw a line from the current point to the
                // start of the first arc.
                cairo_new_sub_path(cr);
                // The arcs run clockwise on screen from the top right corner, and cairo joins each
                // to the next with a straight line, which gives the edges.
                cairo_arc(cr, x + w - r, y + r, r, -M_PI / 2, 0);
                cairo_arc(cr, x + w - r, y + h - r, r, 0, M_PI / 2);
                cairo_arc(cr, x + r, y + h - r, r, M_PI / 2, M_PI);
                cairo_arc(cr, x + r, y + r, r, M_PI, 3 * M_PI / 2);
                cairo_close_path(cr);
                break;
            }
            case Kind::Oval: {
                // An empty oval adds nothing. Scaling by zero would put the context into an error
                // state, and cairo would ignore all later drawing.
                if (e.r.width() <= 0 || e.r.height() <= 0) break;
                // A unit circle is added under a scaled matrix. The restore brings the matrix back
                // but keeps the path, which is not part of cairo's saved state, so a later stroke
                // has an even width.
                cairo_save(cr);
                cairo_translate(cr, e.r.midX(), e.r.midY());
                cairo_scale(cr, e.r.width() / 2, e.r.height() / 2);
                cairo_new_sub_path(cr);
                cairo_arc(cr, 0, 0, 1, 0, 2 * M_PI);
                cairo_close_path(cr);
                cairo_restore(cr);
                break;
            }
        }
    }
}

bool Path::contains(Point p) const {
    // The single-pixel surface is there just to obtain a context: cairo_in_fill() tests the
    // geometry and ignores the surface's size, so points far outside that pixel work too.
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_A8, 1, 1);
    cairo_t* cr = cairo_create(surface);
    addTo(cr);
    bool inside = cairo_in_fill(cr, p.x, p.y);
    cairo_destroy(cr);
    cairo_surface_destroy(surface);
    return inside;
}

}  // namespace kit::ui
