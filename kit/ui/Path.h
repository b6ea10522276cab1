// A drawing path (the platform's bezier path): moves, lines, curves, rectangles, rounded rectangles and
// ovals, replayed into a cairo context for fills, strokes, clips and shape masks. A value; main thread.
#pragma once

#include <vector>

#include "kit/ui/Geometry.h"

typedef struct _cairo cairo_t;

namespace kit::ui {

class Path {
public:
    static Path rect(const Rect& rect);
    static Path roundedRect(const Rect& rect, double cornerRadius);
    static Path oval(const Rect& rect);

    void moveTo(Point p);
    void lineTo(Point p);
    void curveTo(Point end, Point control1, Point control2);
    void close();
    void append(const Path& other);
    bool isEmpty() const { return m_elements.empty(); }
    // True when the filled path covers the point (non-zero rule).
    bool contains(Point p) const;
    // Replays the path into the context as its current path.
    void addTo(cairo_t* cr) const;

private:
    enum class Kind { Move, Line, Curve, Close, Rect, RoundedRect, Oval };
    struct Element {
        Kind kind;
        Point p;
        Point c1;
        Point c2;
        Rect r;
        double radius = 0;
    };
    std::vector<Element> m_elements;
};

}  // namespace kit::ui
