/*
 * Draws shapes, pictures and text through cairo in points, and makes bitmap contexts whose result
 * becomes an Image. Constructing a GraphicsContext makes it the thread's current one and
 * destroying it puts the previous one back, so nested contexts must end in reverse order on the
 * same thread. Colours, line width and alpha are members handed to cairo at each drawing call,
 * whereas transform, clip and antialiasing go straight into cairo's own state.
 */
#include "kit/ui/GraphicsContext.h"

#include <cairo.h>

#include <cmath>
#include <limits>

#include "kit/ui/Image.h"
#include "kit/ui/ShapedLine.h"
#include "kit/ui/TextLayout.h"

namespace kit::ui {
namespace {

// Per thread, as the platform keeps its context stack: image contexts may draw off the main thread.
thread_local GraphicsContext* g_current = nullptr;

void setFont(cairo_t* cr, const Font& font) {
    cairo_set_font_face(cr, font.cairoFace());
    cairo_set_font_size(cr, font.pointSize());
    cairo_font_options_t* options = cairo_font_options_create();
    // Hinted metrics would round glyph advances to whole device pixels; with hinting off they stay
    // fractional.
    cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_OFF);
    cairo_set_font_options(cr, options);
    cairo_font_options_destroy(options);
}

// Paints part of the image (source rect in points) into a destination rect.
void paintPart(cairo_t* cr, const Image& image, const Rect& source, const Rect& destination, double alpha) {
    // An empty part has nothing to paint, and leaving here also keeps the divisions below away
    // from zero.
    if (source.width() <= 0 || source.height() <= 0 || destination.width() <= 0 || destination.height() <= 0)
        return;
    cairo_save(cr);
    cairo_rectangle(cr, destination.minX(), destination.minY(), destination.width(), destination.height());
    // cairo_paint covers the whole clip area, so without this clip the padded edge pixels would
    // spread beyond the part.
    cairo_clip(cr);
    cairo_translate(cr, destination.minX(), destination.minY());
    cairo_scale(cr, destination.width() / source.width(), destination.height() / source.height());
    // The two scales combine to take picture pixels to destination points: 10 points of a scale-2
    // picture painted 30 wide give 3 * 0.5, so its 20 pixels cover 1.5 points each. That is why
    // the source offset below is in pixels.
    cairo_scale(cr, 1 / image.scale(), 1 / image.scale());
    cairo_set_source_surface(cr, image.surface(), -source.minX() * image.scale(),
                             -source.minY() * image.scale());
    cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_GOOD);
    // Scaling up samples past the picture's edge; padding repeats the edge pixels there, where the default
    // (transparent outside) would fade every enlarged picture's border.
    cairo_pattern_set_extend(cairo_get_source(cr), CAIRO_EXTEND_PAD);
    cairo_paint_with_alpha(cr, alpha);
    cairo_restore(cr);
}

}  // namespace

// The initialiser reads g_current before the body replaces it; the destructor relies on that saved
// pointer.
GraphicsContext::GraphicsContext(cairo_t* cr) : m_cr(cr), m_previous(g_current) {
    g_current = this;
}
GraphicsContext::~GraphicsContext() {
    g_current = m_previous;
}
GraphicsContext* GraphicsContext::current() {
    return g_current;
}

// Covers what cairo holds, such as transform and clip. The colours, line width and alpha are
// members and keep their last set values across restoreState.
void GraphicsContext::saveState() {
    cairo_save(m_cr);
}
void GraphicsContext::restoreState() {
    cairo_restore(m_cr);
}
void GraphicsContext::translate(double x, double y) {
    cairo_translate(m_cr, x, y);
}
void GraphicsContext::scale(double sx, double sy) {
    cairo_scale(m_cr, sx, sy);
}
// The new transform acts on coordinates first and the existing one after it: following
// translate(10, 0), a concat of scale 2 puts x = 3 at 16.
void GraphicsContext::concat(const AffineTransform& t) {
    cairo_matrix_t m;
    cairo_matrix_init(&m, t.a, t.b, t.c, t.d, t.tx, t.ty);
    cairo_transform(m_cr, &m);
}
// cairo intersects each clip with the one in force, so a clip can only shrink; restoreState brings
// back the wider one.
void GraphicsContext::clipToRect(const Rect& rect) {
    cairo_rectangle(m_cr, rect.minX(), rect.minY(), rect.width(), rect.height());
    cairo_clip(m_cr);
}
void GraphicsContext::clipToPath(const Path& path) {
    // Drops any path left on the cairo context, which would otherwise join this one.
    cairo_new_path(m_cr);
    path.addTo(m_cr);
    cairo_clip(m_cr);
}
void GraphicsContext::setShouldAntialias(bool antialias) {
    cairo_set_antialias(m_cr, antialias ? CAIRO_ANTIALIAS_DEFAULT : CAIRO_ANTIALIAS_NONE);
}

// The two alphas multiply: a colour alpha of 0.5 under a context alpha of 0.5 paints at 0.25. This
// happens at drawing time, so setAlpha also affects colours set before it.
void GraphicsContext::setSource(const Color& c) {
    cairo_set_source_rgba(m_cr, c.red, c.green, c.blue, c.alpha * m_alpha);
}

void GraphicsContext::fillRect(const Rect& rect) {
    fillPath(Path::rect(rect));
}
void GraphicsContext::strokeRect(const Rect& rect) {
    strokePath(Path::rect(rect));
}
void GraphicsContext::fillEllipseInRect(const Rect& rect) {
    fillPath(Path::oval(rect));
}

void GraphicsContext::fillPath(const Path& path) {
    cairo_new_path(m_cr);
    path.addTo(m_cr);
    setSource(m_fill);
    cairo_fill(m_cr);
}

void GraphicsContext::strokePath(const Path& path) {
    cairo_new_path(m_cr);
    path.addTo(m_cr);
    setSource(m_stroke);
    // The width is in user units, so a context scaled by 2 strokes a width of 1 as two units of
    // the unscaled space.
    cairo_set_line_width(m_cr, m_lineWidth);
    cairo_stroke(m_cr);
}

// The clear operator erases whatever the fill covers, regardless of colour or alpha. Save and
// restore confine it to this call, or later drawing would erase as well.
void GraphicsContext::clearRect(const Rect& rect) {
    cairo_save(m_cr);
    cairo_set_operator(m_cr, CAIRO_OPERATOR_CLEAR);
    cairo_rectangle(m_cr, rect.minX(), rect.minY(), rect.width(), rect.height());
    cairo_fill(m_cr);
    cairo_restore(m_cr);
}

void GraphicsContext::drawImage(const Image& image, const Rect& rect, double alpha) {
    if (!image.surface()) return;
    Size size = image.size();
    EdgeInsets caps = image.capInsets();
    if (caps == EdgeInsets{}) {
        paintPart(m_cr, image, {0, 0, size.width, size.height}, rect, alpha * m_alpha);
        return;
    }
    // Nine parts: corners keep their size, edges stretch along one axis, the middle along both.
    double sx[4] = {0, caps.left, size.width - caps.right, size.width};
    // For a 20-point-wide picture with side caps of 5, drawn from 0 to 100, the source cuts are 0,
    // 5, 15, 20 and these are 0, 5, 95, 100: the middle stretches from 10 to 90 while the ends
    // stay at 5.
    double dx[4] = {rect.minX(), rect.minX() + caps.left, rect.maxX() - caps.right, rect.maxX()};
    double sy[4] = {0, caps.top, size.height - caps.bottom, size.height};
    double dy[4] = {rect.minY(), rect.minY() + caps.top, rect.maxY() - caps.bottom, rect.maxY()};
    // A cap of zero makes its row or column empty, and paintPart skips those parts.
    for (int row = 0; row < 3; ++row)
        for (int col = 0; col < 3; ++col)
            paintPart(m_cr, image, {sx[col], sy[row], sx[col + 1] - sx[col], sy[row + 1] - sy[row]},
                      {dx[col], dy[row], dx[col + 1] - dx[col], dy[row + 1] - dy[row]}, alpha * m_alpha);
}

void GraphicsContext::drawText(const std::string& text, Point origin, const Font& font, const Color& color,
                               WritingDirection direction) {
    if (text.empty()) return;
    setFont(m_cr, font);
    setSource(color);
    ShapedLine(text, font.faces(), font.pointSize(), direction)
        .draw(m_cr, origin.x, origin.y + font.ascender());
    // Drops any current point the text leaves behind, so it cannot become part of a later path.
    cairo_new_path(m_cr);
}

void GraphicsContext::drawTextLines(const std::vector<std::string>& lines, const Rect& rect, const Font& font,
                                    const Color& color, TextAlignment alignment) {
    double lineHeight = font.lineHeight();
    // Two 20-point lines in a 100-point rectangle start 30 points down. Lines taller than the
    // rectangle give a negative offset and overflow equally above and below.
    double y = rect.minY() + (rect.height() - lineHeight * static_cast<double>(lines.size())) / 2;
    for (const std::string& line : lines) {
        double width = font.widthOfText(line);
        double x = rect.minX();
        // Justified and Natural match neither test and stay at the left edge; the TextLine
        // overload resolves Natural by direction.
        if (alignment == TextAlignment::Center) x += (rect.width() - width) / 2;
        if (alignment == TextAlignment::Right) x += rect.width() - width;
        drawText(line, {x, y}, font, color);
        y += lineHeight;
    }
}

void GraphicsContext::drawTextLines(const std::vector<TextLine>& lines, const Rect& rect, const Font& font,
                                    const Color& color, TextAlignment alignment) {
    const double lineHeight = font.lineHeight();
    double y = rect.minY() + (rect.height() - lineHeight * static_cast<double>(lines.size())) / 2;
    for (const TextLine& line : lines) {
        const WritingDirection direction =
            line.rightToLeft ? WritingDirection::RightToLeft : WritingDirection::LeftToRight;
        // Shaped once, so the width used for alignment comes from the same line that is drawn.
        const ShapedLine shaped(line.text, font.faces(), font.pointSize(), direction);
        TextAlignment lineAlignment = alignment;
        if (alignment == TextAlignment::Natural)
            lineAlignment = line.rightToLeft ? TextAlignment::Right : TextAlignment::Left;
        double x = rect.minX();
        if (lineAlignment == TextAlignment::Center) x += (rect.width() - shaped.width()) / 2;
        if (lineAlignment == TextAlignment::Right) x += rect.width() - shaped.width();
        // An empty line draws nothing but still advances y below, which keeps blank lines in the
        // block.
        if (!line.text.empty()) {
            setFont(m_cr, font);
            setSource(color);
            shaped.draw(m_cr, x, y + font.ascender());
            cairo_new_path(m_cr);
        }
        y += lineHeight;
    }
}

void GraphicsContext::drawAttributedString(const AttributedString& text, const Rect& rect,
                                           TextAlignment alignment, const Color& defaultColor, bool wrap) {
    // Lines wrapped to the rectangle's width (when asked).
    drawAttributedLines(text.lines(wrap ? rect.width() : 0), rect, alignment, defaultColor);
}

void GraphicsContext::drawAttributedLines(const std::vector<AttributedLine>& lines, const Rect& rect,
                                          TextAlignment alignment, const Color& defaultColor) {
    // The block centred vertically; within a line the pieces sit side by side on the line's bottom, each
    // in its own font and colour.
    double blockHeight = 0;
    // Lines may differ in height, so the heights are summed rather than multiplied from one.
    for (const auto& line : lines) blockHeight += line.height;
    double y = rect.minY() + (rect.height() - blockHeight) / 2;
    for (const auto& line : lines) {
        double x = rect.minX();
        if (alignment == TextAlignment::Center) x += (rect.width() - line.width) / 2;
        if (alignment == TextAlignment::Right) x += rect.width() - line.width;
        for (const auto& piece : line.pieces) {
            // In a 30-point line, a piece whose font has a line height of 20 starts 10 points
            // below the line's top, which puts its bottom on the line's bottom.
            drawText(piece.text, {x, y + line.height - piece.font.lineHeight()}, piece.font,
                     piece.color.value_or(defaultColor));
            x += piece.width;
        }
        y += line.height;
    }
}

struct ImageContext::Impl {
    cairo_surface_t* surface = nullptr;
    cairo_t* cr = nullptr;
    double scale = 1;
};

ImageContext::ImageContext(Size size, bool opaque, double scale) : m_impl(std::make_unique<Impl>()) {
    m_impl->scale = scale > 0 ? scale : 1;
    // Whole pixels, at least 1; a side too large for an int is left for cairo to refuse.
    auto pixels = [&](double points) {
        // 10.3 points at scale 2 make 20.6, which rounds to 21 pixels.
        const double value = std::round(points * m_impl->scale);
        // Written as a negated test so that NaN, like zero and negative sizes, also ends up as 1.
        if (!(value >= 1)) return 1;
        // Casting a double beyond int's range is undefined, so the value is capped before the
        // cast.
        if (value > double(std::numeric_limits<int>::max())) return std::numeric_limits<int>::max();
        return static_cast<int>(value);
    };
    int w = pixels(size.width);
    int h = pixels(size.height);
    m_impl->surface = cairo_image_surface_create(opaque ? CAIRO_FORMAT_RGB24 : CAIRO_FORMAT_ARGB32, w, h);
    m_impl->cr = cairo_create(m_impl->surface);
    cairo_scale(m_impl->cr, m_impl->scale, m_impl->scale);
    // From here the new context is the thread's current one, until the destructor resets it.
    m_context = std::make_unique<GraphicsContext>(m_impl->cr);
}

ImageContext::~ImageContext() {
    // The context goes first, since it holds the raw cairo pointer and puts the previous current
    // context back; the surface goes after the cairo context drawing on it.
    m_context.reset();
    cairo_destroy(m_impl->cr);
    cairo_surface_destroy(m_impl->surface);
}

bool ImageContext::isValid() const {
    // cairo reports failure through an object in an error state rather than a null pointer, so the
    // statuses are what must be tested.
    return cairo_surface_status(m_impl->surface) == CAIRO_STATUS_SUCCESS &&
           cairo_status(m_impl->cr) == CAIRO_STATUS_SUCCESS;
}

std::shared_ptr<Image> ImageContext::image() const {
    if (!isValid()) return nullptr;
    cairo_surface_flush(m_impl->surface);
    int w = cairo_image_surface_get_width(m_impl->surface),
        h = cairo_image_surface_get_height(m_impl->surface);
    // A separate copy keeps later drawing in this context out of the returned image. It is ARGB32
    // even for an opaque context, and the Image takes over its reference.
    cairo_surface_t* copy = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
    if (cairo_surface_status(copy) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(copy);
        return nullptr;
    }
    cairo_t* cr = cairo_create(copy);
    cairo_set_source_surface(cr, m_impl->surface, 0, 0);
    cairo_paint(cr);
    cairo_destroy(cr);
    return Image::fromSurface(copy, m_impl->scale);
}

}  // namespace kit::ui
