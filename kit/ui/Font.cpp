#include "kit/ui/Font.h"

#include <cairo-ft.h>
#include <ft2build.h>
#include <hb.h>
#include <unicode/uchar.h>
#include FT_FREETYPE_H

#include <map>
#include <mutex>
#include <optional>
#include <unordered_map>
#include <utility>

#include "kit/base/Log.h"
#include "kit/ui/ShapedLine.h"

namespace kit::ui {
namespace {

constexpr const char* FontFolder = "/usr/share/fonts/truetype/dejavu/";
// Characters a font's own file lacks are looked for first in the regular DejaVu file (the light face has
// no Arabic nor Hebrew letters, the regular one has both).
constexpr const char* RegularFontPath = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
// Characters the DejaVu files lack (Chinese, Japanese and Korean) are drawn and measured with this file.
constexpr const char* FallbackFontPath = "/usr/share/fonts/truetype/wqy/wqy-microhei.ttc";
// Emoji are drawn in colour from this file (bitmaps at one size, which cairo scales to the font's size).
constexpr const char* EmojiFontPath = "/usr/share/fonts/truetype/noto/NotoColorEmoji.ttf";
constexpr char32_t TextPresentationSelector = 0xFE0E;
constexpr char32_t EmojiPresentationSelector = 0xFE0F;
constexpr char32_t ReplacementCharacter = 0xFFFD;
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
    ~FaceCache() {
        for (auto& [face, shaping] : m_shaping) hb_font_destroy(shaping);
    }
    cairo_font_face_t* face(const std::string& path) {
        std::lock_guard lock(m_mutex);
        const Loaded* loaded = load(path);
        return loaded ? loaded->cairo : nullptr;
    }
    // Whether the file has a glyph for the character; a file that cannot be loaded has none.
    bool hasGlyph(const std::string& path, char32_t character) {
        std::lock_guard lock(m_mutex);
        const Loaded* loaded = load(path);
        return loaded && FT_Get_Char_Index(loaded->freeType, FT_ULong(character)) != 0;
    }
    // The HarfBuzz font of a loaded face, scaled to font units (null for a face this cache did not make).
    hb_font_t* shapingFont(cairo_font_face_t* face) {
        std::lock_guard lock(m_mutex);
        auto it = m_shaping.find(face);
        return it == m_shaping.end() ? nullptr : it->second;
    }

private:
    struct Loaded {
        FT_Face freeType;
        cairo_font_face_t* cairo;
    };
    const Loaded* load(const std::string& path) {
        auto it = m_faces.find(path);
        if (it != m_faces.end()) return it->second ? &*it->second : nullptr;
        if (!m_library && FT_Init_FreeType(&m_library) != 0) {
            kit::log("Font: FreeType could not start");
            return nullptr;
        }
        FT_Face ftFace = nullptr;
        if (FT_New_Face(m_library, path.c_str(), 0, &ftFace) != 0) {
            kit::logf(
                "Font: cannot load %s (install fonts-dejavu-core, fonts-wqy-microhei and "
                "fonts-noto-color-emoji)",
                path.c_str());
            m_faces.emplace(path, std::nullopt);
            return nullptr;
        }
        cairo_font_face_t* face = cairo_ft_font_face_create_for_ft_face(ftFace, 0);
        // HarfBuzz reads the same file's tables; positions come out in font units, scaled when used.
        hb_blob_t* blob = hb_blob_create_from_file(path.c_str());
        hb_face_t* hbFace = hb_face_create(blob, 0);
        hb_blob_destroy(blob);
        hb_font_t* shaping = hb_font_create(hbFace);
        const int unitsPerEm = static_cast<int>(hb_face_get_upem(hbFace));
        hb_font_set_scale(shaping, unitsPerEm, unitsPerEm);
        hb_face_destroy(hbFace);
        hb_font_make_immutable(shaping);
        m_shaping.emplace(face, shaping);
        return &*m_faces.emplace(path, Loaded{ftFace, face}).first->second;
    }

    std::mutex m_mutex;
    FT_Library m_library = nullptr;
    std::map<std::string, std::optional<Loaded>> m_faces;
    std::map<cairo_font_face_t*, hb_font_t*> m_shaping;
};

// The next character of UTF-8 text at `at`, which moves past it; a malformed byte reads as one
// replacement character.
char32_t nextCharacter(const std::string& text, size_t& at) {
    auto byte = [&](size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(at);
    size_t length = lead < 0x80           ? 1
                    : (lead >> 5) == 0x6  ? 2
                    : (lead >> 4) == 0xE  ? 3
                    : (lead >> 3) == 0x1E ? 4
                                          : 0;
    if (length == 0 || at + length > text.size()) {
        ++at;
        return ReplacementCharacter;
    }
    char32_t character = length == 1 ? lead : lead & (0xFF >> (length + 1));
    for (size_t i = 1; i < length; ++i) {
        if ((byte(at + i) & 0xC0) != 0x80) {
            ++at;
            return ReplacementCharacter;
        }
        character = (character << 6) | (byte(at + i) & 0x3F);
    }
    at += length;
    return character;
}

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
    return FaceCache::shared().face(FontFolder + m_file);
}

cairo_font_face_t* Font::fallbackFace() {
    return FaceCache::shared().face(FallbackFontPath);
}

cairo_font_face_t* Font::emojiFace() {
    return FaceCache::shared().face(EmojiFontPath);
}

// The first file that has the character draws it: the font's own, then the regular DejaVu file, the CJK
// fallback, then the emoji file. A character shown as an emoji by default (a face, a note, a flag's
// letters) or asked for as one (followed by U+FE0F) tries the emoji file first, unless U+FE0E asks for
// text. What no file has stays with the font's own, drawn as its missing-glyph box.
cairo_font_face_t* Font::faceForCharacter(char32_t character, char32_t next) const {
    if (character <= 0x7F) return cairoFace();
    auto& cache = FaceCache::shared();
    const auto c = static_cast<UChar32>(character);
    const bool emojiFirst = next != TextPresentationSelector &&
                            (u_hasBinaryProperty(c, UCHAR_EMOJI_PRESENTATION) ||
                             (next == EmojiPresentationSelector && u_hasBinaryProperty(c, UCHAR_EMOJI)));
    if (emojiFirst && cache.hasGlyph(EmojiFontPath, character)) return emojiFace();
    const std::string own = FontFolder + m_file;
    if (cache.hasGlyph(own, character)) return cairoFace();
    if (own != RegularFontPath && cache.hasGlyph(RegularFontPath, character))
        return cache.face(RegularFontPath);
    if (cache.hasGlyph(FallbackFontPath, character)) return fallbackFace();
    if (cache.hasGlyph(EmojiFontPath, character)) return emojiFace();
    return cairoFace();
}

hb_font_t* Font::shapingFont(cairo_font_face_t* face) {
    return FaceCache::shared().shapingFont(face);
}

char32_t Font::decodeCharacter(const std::string& text, size_t& at) {
    return nextCharacter(text, at);
}

std::vector<Font::TextRun> Font::textRuns(const std::string& text) const {
    std::vector<TextRun> runs;
    size_t at = 0;
    while (at < text.size()) {
        const size_t start = at;
        const char32_t character = nextCharacter(text, at);
        size_t peek = at;
        const char32_t next = at < text.size() ? nextCharacter(text, peek) : 0;
        cairo_font_face_t* face = faceForCharacter(character, next);
        if (runs.empty() || runs.back().face != face) runs.push_back({std::string(), face});
        runs.back().text.append(text, start, at - start);
    }
    return runs;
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

// Labels measure the same few lines again and again (fitting, cutting, drawing, the text dump's "cut"):
// the widths of the lines measured last on this thread are kept, by file, size and text, and the whole
// store is dropped when it is full.
double Font::widthOfText(const std::string& text) const {
    if (text.empty() || m_size <= 0) return 0;
    constexpr size_t KeptWidths = 1024;
    thread_local std::unordered_map<std::string, double> widths;
    std::string key = m_file;
    key.append(reinterpret_cast<const char*>(&m_size), sizeof m_size);
    key += text;
    if (auto found = widths.find(key); found != widths.end()) return found->second;
    const double width = ShapedLine(text, *this).width();
    if (widths.size() >= KeptWidths) widths.clear();
    widths.emplace(std::move(key), width);
    return width;
}

}  // namespace kit::ui
