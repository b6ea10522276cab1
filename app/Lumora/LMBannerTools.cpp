/*
 * Turns a picture file into a rounded image: the bytes are read and decoded, then painted through
 * a rounded clip onto a new surface with transparency. Each failure on the way gives null, and the
 * new surface is destroyed first if it already exists.
 */
#include "app/Lumora/LMBannerTools.h"

#include <cairo.h>

#include <cmath>

#include "app/Lumora/LMConfig.h"
#include "kit/foundation/system/FileManager.h"

namespace tunavo {

namespace {

// Cairo's y axis points down, so the arcs run clockwise from the top right corner, and cairo_arc
// joins each one to the last with a straight edge.
void roundedRectangle(cairo_t* cr, double width, double height, double radius) {
    cairo_new_sub_path(cr);
    cairo_arc(cr, width - radius, radius, radius, -M_PI / 2, 0);
    cairo_arc(cr, width - radius, height - radius, radius, 0, M_PI / 2);
    cairo_arc(cr, radius, height - radius, radius, M_PI / 2, M_PI);
    cairo_arc(cr, radius, radius, radius, M_PI, 3 * M_PI / 2);
    cairo_close_path(cr);
}

}  // namespace

std::shared_ptr<kit::ui::Image> LMBannerTools::lmCompleteBannerImageWithPath(const std::string& path) {
    auto bytes = kit::FileManager::readFile(path);
    if (!bytes) return nullptr;
    auto picture = kit::ui::Image::imageWithData(*bytes, 1);
    if (!picture || !picture->surface()) return nullptr;
    cairo_surface_t* source = picture->surface();
    const int width = cairo_image_surface_get_width(source);
    const int height = cairo_image_surface_get_height(source);
    cairo_surface_t* rounded = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
    // Cairo reports a failed creation through the surface's status, not a null pointer, and such a
    // surface may still be destroyed.
    if (cairo_surface_status(rounded) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(rounded);
        return nullptr;
    }
    cairo_t* cr = cairo_create(rounded);
    const double radius = LMConfig::instance().isPad() ? 20 : 10;
    // The radius is at most half the shorter side: a picture 12 pixels wide gets 6, not 10.
    roundedRectangle(cr, width, height, std::min({radius, width / 2.0, height / 2.0}));
    cairo_clip(cr);
    cairo_set_source_surface(cr, source, 0, 0);
    cairo_paint(cr);
    // A cairo context keeps its first error, so this one check covers all the drawing above.
    const bool drawn = cairo_status(cr) == CAIRO_STATUS_SUCCESS;
    cairo_destroy(cr);
    cairo_surface_flush(rounded);
    if (!drawn) {
        cairo_surface_destroy(rounded);
        return nullptr;
    }
    return kit::ui::Image::fromSurface(rounded, 1);
}

}  // namespace tunavo
