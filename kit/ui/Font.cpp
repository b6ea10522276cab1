#include "kit/ui/Font.h"

#include <cairo-ft.h>
#include <ft2build.h>
#include FT_FREETYPE_H

#include <map>
#include <mutex>
#include <utility>

#include "kit/base/Log.h"

namespace kit::ui {
namespace {

constexpr const char* FontFolder = "/usr/share/fonts/truetype/dejavu/";
constexpr const char* SystemFontName = ".SFUIText-Regular";
constexpr const char* BoldSystemFontName = ".SFUIText-Semibold";
constexpr const char* DefaultFontName = "Helvetica";

struct KnownFont {
    const char* name;
    const char* file;
};
constexpr KnownFont KnownFonts[] = {
    {SystemFontName, "DejaVuSans.ttf"},
    {BoldSystemFontName, "DejaVuSans-Bold.ttf"},
    {"HelveticaNeue", "DejaVuSans.ttf"},
    {"HelveticaNeue-Light", "DejaVuSans-ExtraLight.ttf"},
    {"HelveticaNeue-Bold", "DejaVuSans-Bold.ttf"},
    {"HelveticaNeue-Medium", "DejaVuSans-Bold.ttf"},
    {"Helvetica", "DejaVuSans.ttf"},
    {"Helvetica-Bold", "DejaVuSans-Bold.ttf"},
};

const char* fileOfFont(const std::string& name) {
    for (const KnownFont& known : KnownFonts)
        if (name == known.name) return known.file;
    return nullptr;
}

// Faces are loaded once per file and kept for the program's life.
class FaceCache {
public:
    static FaceCache& shared() {
        static FaceCache cache;
        return cache;
    }
    cairo_font_face_t* face(const std::string& file) {
        std::lock_guard lock(m_mutex);
        auto it = m_faces.find(file);
        if (it != m_faces.end()) return it->second;
        if (!m_library && FT_Init_FreeType(&m_library) != 0) {
            kit::log("Font: FreeType could not start");
            return nullptr;
        }
        FT_Face ftFace = nullptr;
        std::string path = std::string(FontFolder) + file;
        if (FT_New_Face(m_library, path.c_str(), 0, &ftFace) != 0) {
            kit::logf("Font: cannot load %s (install fonts-dejavu-core)", path.c_str());
            return nullptr;
        }
        cairo_font_face_t* face = cairo_ft_font_face_create_for_ft_face(ftFace, 0);
        m_faces.emplace(file, face);
        return face;
    }

private:
    std::mutex m_mutex;
    FT_Library m_library = nullptr;
    std::map<std::string, cairo_font_face_t*> m_faces;
};

// A scaled font for measuring: no hinting, so widths scale linearly with the size.
class ScaledFont {
public:
    ScaledFont(cairo_font_face_t* face, double size) {
        cairo_matrix_t fontMatrix, ctm;
        cairo_matrix_init_scale(&fontMatrix, size, size);
        cairo_matrix_init_identity(&ctm);
        cairo_font_options_t* options = cairo_font_options_create();
        cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_OFF);
        cairo_font_options_set_hint_style(options, CAIRO_HINT_STYLE_NONE);
        m_font = face ? cairo_scaled_font_create(face, &fontMatrix, &ctm, options) : nullptr;
        cairo_font_options_destroy(options);
    }
    ~ScaledFont() {
        if (m_font) cairo_scaled_font_destroy(m_font);
    }
    ScaledFont(const ScaledFont&) = delete;
    ScaledFont& operator=(const ScaledFont&) = delete;
    cairo_scaled_font_t* get() const { return m_font; }

private:
    cairo_scaled_font_t* m_font;
};

}  // namespace

Font::Font(std::string name, std::string file, double size)
    : m_name(std::move(name)), m_file(std::move(file)), m_size(size) {}

Font Font::systemFontOfSize(double size) {
    return Font(SystemFontName, fileOfFont(SystemFontName), size);
}
Font Font::boldSystemFontOfSize(double size) {
    return Font(BoldSystemFontName, fileOfFont(BoldSystemFontName), size);
}
Font Font::defaultFont() {
    return Font(DefaultFontName, fileOfFont(DefaultFontName), 12);
}

std::optional<Font> Font::fontWithName(const std::string& name, double size) {
    const char* file = fileOfFont(name);
    if (!file) return std::nullopt;
    return Font(name, file, size);
}

Font Font::fontWithSize(double size) const {
    return Font(m_name, m_file, size);
}

cairo_font_face_t* Font::cairoFace() const {
    return FaceCache::shared().face(m_file);
}

double Font::ascender() const {
    ScaledFont font(cairoFace(), m_size);
    if (!font.get()) return m_size * 0.8;
    cairo_font_extents_t extents;
    cairo_scaled_font_extents(font.get(), &extents);
    return extents.ascent;
}

double Font::descender() const {
    ScaledFont font(cairoFace(), m_size);
    if (!font.get()) return -m_size * 0.2;
    cairo_font_extents_t extents;
    cairo_scaled_font_extents(font.get(), &extents);
    return -extents.descent;
}

double Font::lineHeight() const {
    return ascender() - descender();
}

double Font::widthOfText(const std::string& text) const {
    if (text.empty() || m_size <= 0) return 0;
    ScaledFont font(cairoFace(), m_size);
    if (!font.get()) return 0;
    cairo_text_extents_t extents;
    cairo_scaled_font_text_extents(font.get(), text.c_str(), &extents);
    return extents.x_advance;
}

}  // namespace kit::ui
