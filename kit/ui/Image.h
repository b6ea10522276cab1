// Bitmap images: bundle pictures by name, PNG files and data, and images drawn in an image context. Pixels
// are held as a cairo image surface at the image's scale; the size is in points. Shared and immutable once
// made; main thread.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "kit/runtime/Object.h"
#include "kit/ui/Color.h"
#include "kit/ui/Geometry.h"

typedef struct _cairo_surface cairo_surface_t;

namespace kit::ui {

class Image : public kit::Object {
    KIT_OBJECT(Image, kit::Object)
public:
    // A picture of the main bundle by name: "name", "name.png", or any extension (for instance
    // "backGround.jpg"), which resolves to the PNG of the same stem; "name@2x" files have scale 2.
    // Null when the bundle has no such picture.
    static std::shared_ptr<Image> imageNamed(const std::string& name);
    static std::shared_ptr<Image> imageWithContentsOfFile(const std::string& path);
    // PNG or JPEG bytes; null when they are neither.
    static std::shared_ptr<Image> imageWithData(const std::vector<uint8_t>& bytes, double scale = 1);
    // Takes ownership of a surface (one reference).
    static std::shared_ptr<Image> fromSurface(cairo_surface_t* surface, double scale);
    // A plain image of one colour (tests and placeholders).
    static std::shared_ptr<Image> filled(Size size, Color color, double scale = 1);

    ~Image() override;
    Size size() const;
    double scale() const { return m_scale; }
    cairo_surface_t* surface() const { return m_surface; }
    // A stretchable copy: the cap insets keep their size when drawn larger.
    std::shared_ptr<Image> resizableImageWithCapInsets(EdgeInsets insets) const;
    EdgeInsets capInsets() const { return m_capInsets; }
    // The PNG encoding of the pixels.
    std::vector<uint8_t> pngData() const;
    // The JPEG encoding of the pixels (quality 0 to 1); empty when the encoder fails (logged).
    std::vector<uint8_t> jpegData(double quality) const;
    // The colour of a pixel (in pixels, not points); clear outside the image.
    Color pixelAt(int x, int y) const;
    const std::string& name() const { return m_name; }

protected:
    Image(cairo_surface_t* surface, double scale);

private:
    cairo_surface_t* m_surface;
    double m_scale;
    EdgeInsets m_capInsets;
    std::string m_name;
};

}  // namespace kit::ui
