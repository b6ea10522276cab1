/*
 * Wraps a cairo surface with a scale, cap insets and a name, and converts it from and to PNG and
 * JPEG bytes. Loading by name finds a file in the main bundle and reads it as a path would be
 * read; loading from bytes picks the decoder first. An Image owns one reference to its surface and
 * releases it in its destructor, so a caller of fromSurface hands its own reference over.
 */
#include "kit/ui/Image.h"

#include <cairo.h>

#include <cstring>
#include <filesystem>

#include "kit/base/Log.h"
#include "kit/base/Thread.h"
#include "kit/foundation/system/Bundle.h"
#include "kit/runtime/Class.h"
#include "kit/ui/JpegCodec.h"

namespace kit::ui {

KIT_DEFINE_CLASS(Image, "UIImage")

namespace {

constexpr const char* PngType = "png";
constexpr const char* RetinaSuffix = "@2x";

// Refers to the caller's bytes without copying them, so they must outlive the read; cairo finishes
// reading before the create call returns.
struct PngReader {
    const std::vector<uint8_t>& data;
    size_t offset = 0;
};

cairo_status_t readPng(void* closure, unsigned char* out, unsigned int length) {
    auto* reader = static_cast<PngReader*>(closure);
    // A read is all or nothing: if 8 bytes are asked for and 5 remain, it fails, so cut-off data
    // ends as an error surface.
    if (reader->offset + length > reader->data.size()) return CAIRO_STATUS_READ_ERROR;
    std::memcpy(out, reader->data.data() + reader->offset, length);
    reader->offset += length;
    return CAIRO_STATUS_SUCCESS;
}

cairo_status_t writePng(void* closure, const unsigned char* data, unsigned int length) {
    auto* out = static_cast<std::vector<uint8_t>*>(closure);
    out->insert(out->end(), data, data + length);
    return CAIRO_STATUS_SUCCESS;
}

std::shared_ptr<Image> fromLoadedSurface(cairo_surface_t* surface, double scale, const std::string& what) {
    // cairo returns an error surface rather than null, so the status decides, and even the failed
    // surface has to be destroyed.
    if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
        kit::logf("Image: cannot read PNG %s: %s", what.c_str(),
                  cairo_status_to_string(cairo_surface_status(surface)));
        cairo_surface_destroy(surface);
        return nullptr;
    }
    return Image::fromSurface(surface, scale);
}

}  // namespace

// A scale that is not positive becomes 1, which keeps the divisions in size() away from zero.
Image::Image(cairo_surface_t* surface, double scale) : m_surface(surface), m_scale(scale > 0 ? scale : 1) {}

Image::~Image() {
    if (m_surface) cairo_surface_destroy(m_surface);
}

std::shared_ptr<Image> Image::fromSurface(cairo_surface_t* surface, double scale) {
    return Image::create(surface, scale);
}

std::shared_ptr<Image> Image::imageNamed(const std::string& name) {
    KIT_ASSERT_MAIN_THREAD();
    // "icon.png" becomes "icon", which is then looked up as "icon@2x" and after that as "icon".
    std::string stem =
        std::filesystem::path(name).has_extension() ? std::filesystem::path(name).stem().string() : name;
    auto bundle = kit::Bundle::main();
    if (!bundle) return nullptr;
    // The retina picture first, as the platform prefers it on a scale-2 screen.
    for (const std::string& candidate : {stem + RetinaSuffix, stem}) {
        auto path = bundle->pathForResource(candidate, PngType);
        if (!path) continue;
        auto image = imageWithContentsOfFile(*path);
        // A file that is found but cannot be read ends the search; the plain picture is not tried
        // after a broken retina one.
        if (!image) return nullptr;
        if (candidate.ends_with(RetinaSuffix)) {
            image->m_scale = 2;
        }
        // Replaces the file name set during loading with the name the caller asked for.
        image->m_name = name;
        return image;
    }
    return nullptr;
}

std::shared_ptr<Image> Image::imageWithContentsOfFile(const std::string& path) {
    cairo_surface_t* surface = cairo_image_surface_create_from_png(path.c_str());
    auto image = fromLoadedSurface(surface, path.find(RetinaSuffix) != std::string::npos ? 2 : 1, path);
    if (image) image->m_name = std::filesystem::path(path).filename().string();
    return image;
}

std::shared_ptr<Image> Image::imageWithData(const std::vector<uint8_t>& bytes, double scale) {
    // The bytes themselves choose the decoder; whatever does not look like JPEG is tried as PNG.
    if (JpegCodec::looksLikeJpeg(bytes)) {
        auto decoded = JpegCodec::decode(bytes);
        if (!decoded) {
            kit::logf("Image: cannot read JPEG data: %s", decoded.error().description.c_str());
            return nullptr;
        }
        return fromSurface(*decoded, scale);
    }
    PngReader reader{bytes};
    return fromLoadedSurface(cairo_image_surface_create_from_png_stream(readPng, &reader), scale, "data");
}

std::shared_ptr<Image> Image::filled(Size size, Color color, double scale) {
    // At least one pixel a side, so a zero size still gives a 1 by 1 surface.
    int w = std::max(1, static_cast<int>(std::lround(size.width * scale)));
    int h = std::max(1, static_cast<int>(std::lround(size.height * scale)));
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
    cairo_t* cr = cairo_create(surface);
    cairo_set_source_rgba(cr, color.red, color.green, color.blue, color.alpha);
    cairo_paint(cr);
    cairo_destroy(cr);
    return fromSurface(surface, scale);
}

Size Image::size() const {
    if (!m_surface) return {0, 0};
    // A surface 40 pixels wide at scale 2 is 20 points wide.
    return {cairo_image_surface_get_width(m_surface) / m_scale,
            cairo_image_surface_get_height(m_surface) / m_scale};
}

std::shared_ptr<Image> Image::resizableImageWithCapInsets(EdgeInsets insets) const {
    // The copy shares the pixels rather than duplicating them; the added reference balances the
    // release in the copy's destructor.
    auto copy = fromSurface(cairo_surface_reference(m_surface), m_scale);
    copy->m_capInsets = insets;
    copy->m_name = m_name;
    return copy;
}

std::vector<uint8_t> Image::pngData() const {
    std::vector<uint8_t> out;
    if (m_surface) cairo_surface_write_to_png_stream(m_surface, writePng, &out);
    return out;
}

std::vector<uint8_t> Image::jpegData(double quality) const {
    auto encoded = JpegCodec::encode(m_surface, quality);
    if (!encoded) {
        kit::logf("Image: cannot write JPEG: %s", encoded.error().description.c_str());
        return {};
    }
    return std::move(*encoded);
}

Color Image::pixelAt(int x, int y) const {
    if (!m_surface || x < 0 || y < 0 || x >= cairo_image_surface_get_width(m_surface) ||
        y >= cairo_image_surface_get_height(m_surface))
        return Color::clearColor();
    // Pending drawing must reach memory before the pixels are read directly.
    cairo_surface_flush(m_surface);
    const unsigned char* data = cairo_image_surface_get_data(m_surface);
    int stride = cairo_image_surface_get_stride(m_surface);
    cairo_format_t format = cairo_image_surface_get_format(m_surface);
    if (format != CAIRO_FORMAT_ARGB32 && format != CAIRO_FORMAT_RGB24) return Color::clearColor();
    uint32_t pixel;
    // Rows are stride bytes apart, which may be more than width * 4. Copying into a native 32-bit
    // word makes the shifts below hold on either byte order.
    std::memcpy(&pixel, data + y * stride + x * 4, 4);
    // RGB24 leaves the top byte undefined, so its alpha is taken as 1.
    double a = format == CAIRO_FORMAT_RGB24 ? 1.0 : ((pixel >> 24) & 0xFF) / 255.0;
    auto channel = [&](int shift) {
        // Colours are stored multiplied by alpha, so they are divided back: a stored 64 with alpha
        // 128 gives 0.5. Zero alpha gives 0 instead of a division by zero.
        double premultiplied = ((pixel >> shift) & 0xFF) / 255.0;
        return a > 0 ? premultiplied / a : 0.0;
    };
    return {channel(16), channel(8), channel(0), a};
}

}  // namespace kit::ui
