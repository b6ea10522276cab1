// A drawing context over a cairo context, in points: what drawRect and layer delegates draw into, and
// the current context of image contexts (the platform's UIGraphicsGetCurrentContext). The renderer and
// image contexts make them; they live for one drawing call. Main thread.
#pragma once

#include <memory>
#include <string>

#include "kit/ui/AttributedString.h"
#include "kit/ui/Color.h"
#include "kit/ui/Font.h"
#include "kit/ui/Geometry.h"
#include "kit/ui/Path.h"
#include "kit/ui/ShapedLine.h"
#include "kit/ui/TextLayout.h"

typedef struct _cairo cairo_t;

namespace kit::ui {

class Image;

enum class TextAlignment { Left = 0, Center = 1, Right = 2, Justified = 3, Natural = 4 };

class GraphicsContext {
public:
    explicit GraphicsContext(cairo_t* cr);
    ~GraphicsContext();
    GraphicsContext(const GraphicsContext&) = delete;
    GraphicsContext& operator=(const GraphicsContext&) = delete;

    // The innermost context being drawn into, or null.
    static GraphicsContext* current();

    cairo_t* cairo() const { return m_cr; }
    void saveState();
    void restoreState();
    void translate(double x, double y);
    void scale(double sx, double sy);
    void concat(const AffineTransform& transform);
    void clipToRect(const Rect& rect);
    void clipToPath(const Path& path);
    void setShouldAntialias(bool antialias);
    void setAlpha(double alpha) { m_alpha = alpha; }

    void setFillColor(const Color& color) { m_fill = color; }
    void setStrokeColor(const Color& color) { m_stroke = color; }
    void setLineWidth(double width) { m_lineWidth = width; }
    void fillRect(const Rect& rect);
    void strokeRect(const Rect& rect);
    void fillEllipseInRect(const Rect& rect);
    void fillPath(const Path& path);
    void strokePath(const Path& path);
    void clearRect(const Rect& rect);

    // Draws the image into the rectangle; a stretchable image keeps its cap insets unscaled.
    void drawImage(const Image& image, const Rect& rect, double alpha = 1);
    // One line of text with its baseline at origin.y + the font's ascender (origin is the top left), shaped
    // and in display order for the paragraph direction given (ShapedLine).
    void drawText(const std::string& text, Point origin, const Font& font, const Color& color,
                  WritingDirection direction = WritingDirection::Natural);
    // Lines of text (already broken) aligned within the rectangle, centred vertically.
    void drawTextLines(const std::vector<std::string>& lines, const Rect& rect, const Font& font,
                       const Color& color, TextAlignment alignment);
    // Laid-out lines, each in its paragraph's direction; natural alignment puts a right-to-left line at
    // the right.
    void drawTextLines(const std::vector<TextLine>& lines, const Rect& rect, const Font& font,
                       const Color& color, TextAlignment alignment);
    // Attributed text in the rectangle, centred vertically; wrapped to its width when `wrap` is set.
    void drawAttributedString(const AttributedString& text, const Rect& rect, TextAlignment alignment,
                              const Color& defaultColor, bool wrap = false);
    // Lines of attributed text (already laid out) aligned in the rectangle, centred vertically.
    void drawAttributedLines(const std::vector<AttributedLine>& lines, const Rect& rect,
                             TextAlignment alignment, const Color& defaultColor);

private:
    void setSource(const Color& color);
    cairo_t* m_cr;
    GraphicsContext* m_previous;
    Color m_fill = Color::blackColor();
    Color m_stroke = Color::blackColor();
    double m_lineWidth = 1;
    double m_alpha = 1;
};

// Image contexts: draw into a bitmap and take it as an image.
class ImageContext {
public:
    ImageContext(Size size, bool opaque, double scale);
    ~ImageContext();
    ImageContext(const ImageContext&) = delete;
    ImageContext& operator=(const ImageContext&) = delete;
    GraphicsContext& context() { return *m_context; }
    // False when cairo could not make the surface (a side over 32,767 pixels, or no memory): drawing then
    // does nothing and image() is null rather than an empty picture.
    bool isValid() const;
    std::shared_ptr<Image> image() const;

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
    std::unique_ptr<GraphicsContext> m_context;
};

}  // namespace kit::ui
