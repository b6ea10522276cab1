/*
 * Resolves font names to font files and measures text with them. Ascent and descent come from the
 * font's own face through a short-lived cairo scaled font, while widths come from shaping the line
 * with the whole set of faces and are remembered per thread.
 */
#include "kit/ui/Font.h"

#include <cairo.h>

#include <optional>
#include <unordered_map>
#include <utility>

#include "kit/ui/ShapedLine.h"

namespace kit::ui {
namespace {

constexpr const char* SystemFontName = ".SFUIText-Regular";
constexpr const char* BoldSystemFontName = ".SFUIText-Semibold";
constexpr const char* DefaultFontName = "Helvetica";

struct KnownFont {
    const char* name;
    const char* file;
};
// Names that share a file measure and draw alike, as "HelveticaNeue-Medium" and
// "HelveticaNeue-Bold" do. The system and default names must stay in this table: their factories
// hand the looked-up file straight to a std::string, which must not be built from null.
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

// The match is exact, including case; null for an unknown name becomes the empty result of
// fontWithName.
const char* fileOfFont(const std::string& name) {
    for (const KnownFont& known : KnownFonts)
        if (name == known.name) return known.file;
    return nullptr;
}

// A scaled font for measuring: no hinting, so widths scale linearly with the size.
class ScaledFont {
public:
    ScaledFont(cairo_font_face_t* face, double size) {
        cairo_matrix_t fontMatrix, ctm;
        // The font matrix carries the size and the other matrix stays identity, so extents come
        // out in the units of the point size.
        cairo_matrix_init_scale(&fontMatrix, size, size);
        cairo_matrix_init_identity(&ctm);
        cairo_font_options_t* options = cairo_font_options_create();
        cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_OFF);
        cairo_font_options_set_hint_style(options, CAIRO_HINT_STYLE_NONE);
        // Without a face the font stays null, which callers must test through get() before
        // measuring.
        m_font = face ? cairo_scaled_font_create(face, &fontMatrix, &ctm, options) : nullptr;
        cairo_font_options_destroy(options);
    }
    ~ScaledFont() {
        if (m_font) cairo_scaled_font_destroy(m_font);
    }
    // A copy would release the same cairo font twice.
    ScaledFont(const ScaledFont&) = delete;
    ScaledFont& operator=(const ScaledFont&) = delete;
    cairo_scaled_font_t* get() const { return m_font; }

private:
    cairo_scaled_font_t* m_font;
};

}  // namespace

Font::Font(std::string name, std::string file, double size)
    : m_name(std::move(name)), m_faces(std::move(file)), m_size(size) {}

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
    // Reuses the resolved file, so no lookup can fail here.
    return Font(m_name, m_faces.file(), size);
}

cairo_font_face_t* Font::cairoFace() const {
    return m_faces.own();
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
    // Cairo gives the descent as a positive distance; the sign is turned to keep descender
    // negative.
    return -extents.descent;
}

double Font::lineHeight() const {
    // Subtracting the negative descender adds its depth: 9.6 - (-2.4) = 12.
    return ascender() - descender();
}

// Labels measure the same few lines again and again (fitting, cutting, drawing, the text dump's "cut"):
// the widths of the lines measured last on this thread are kept, by file, size and text, and the whole
// store is dropped when it is full.
double Font::widthOfText(const std::string& text) const {
    if (text.empty() || m_size <= 0) return 0;
    constexpr size_t KeptWidths = 1024;
    // One store per thread, so no lock is needed.
    thread_local std::unordered_map<std::string, double> widths;
    std::string key = m_faces.file();
    // The raw bytes of the size keep it exact, so 12 and 12.5 never share a width. The key holds
    // the file and not the font's name, so "Helvetica" and "HelveticaNeue" do share theirs.
    key.append(reinterpret_cast<const char*>(&m_size), sizeof m_size);
    key += text;
    if (auto found = widths.find(key); found != widths.end()) return found->second;
    const double width = ShapedLine(text, m_faces, m_size).width();
    // Clearing before the insert keeps the store at 1024 entries or fewer, with the newest width
    // always in it.
    if (widths.size() >= KeptWidths) widths.clear();
    widths.emplace(std::move(key), width);
    return width;
}

}  // namespace kit::ui
