/*
 * Prints a rectangle, inverts an affine transform and finds the box around a transformed
 * rectangle.
 */
#include "kit/ui/Geometry.h"

#include "kit/base/Log.h"

namespace kit::ui {

std::string Rect::description() const {
    return kit::format("(%g,%g,%g,%g)", origin.x, origin.y, size.width, size.height);
}

AffineTransform AffineTransform::inverted() const {
    double det = a * d - b * c;
    if (det == 0) return *this;  // a singular transform has no inverse; the platform returns it unchanged
    // A scale of 2 with tx 10 has det 4 and inverts to a scale of 0.5 with tx -5.
    return {d / det, -b / det, -c / det, a / det, (c * ty - d * tx) / det, (b * tx - a * ty) / det};
}

Rect applyTransform(const Rect& rect, const AffineTransform& t) {
    // Turning can make any corner the outermost, so all four are mapped: a quarter turn takes
    // (0,0,2,1) to (-1,0,1,2).
    Point corners[4] = {t.apply({rect.minX(), rect.minY()}), t.apply({rect.maxX(), rect.minY()}),
                        t.apply({rect.minX(), rect.maxY()}), t.apply({rect.maxX(), rect.maxY()})};
    double minX = corners[0].x, maxX = corners[0].x, minY = corners[0].y, maxY = corners[0].y;
    for (const Point& p : corners) {
        minX = std::min(minX, p.x);
        maxX = std::max(maxX, p.x);
        minY = std::min(minY, p.y);
        maxY = std::max(maxY, p.y);
    }
    return {minX, minY, maxX - minX, maxY - minY};
}

}  // namespace kit::ui
