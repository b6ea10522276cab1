#include "kit/ui/FontFaces.h"

#include <cairo-ft.h>
#include <ft2build.h>
#include <hb.h>
#include <unicode/uchar.h>
#include FT_FREETYPE_H

#include <map>
#include <mutex>
#include <optional>
#include <utility>

#include "kit/base/Log.h"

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

}  // namespace

FontFaces::FontFaces(std::string file) : m_file(std::move(file)), m_path(FontFolder + m_file) {}

cairo_font_face_t* FontFaces::own() const {
    return FaceCache::shared().face(m_path);
}

cairo_font_face_t* FontFaces::fallback() {
    return FaceCache::shared().face(FallbackFontPath);
}

cairo_font_face_t* FontFaces::emoji() {
    return FaceCache::shared().face(EmojiFontPath);
}

// The first file that has the character draws it: the font's own, then the regular DejaVu file, the CJK
// fallback, then the emoji file. A character shown as an emoji by default (a face, a note, a flag's
// letters) or asked for as one (followed by U+FE0F) tries the emoji file first, unless U+FE0E asks for
// text. What no file has stays with the font's own, drawn as its missing-glyph box.
cairo_font_face_t* FontFaces::forCharacter(char32_t character, char32_t next) const {
    if (character <= 0x7F) return own();
    auto& cache = FaceCache::shared();
    const auto c = static_cast<UChar32>(character);
    const bool emojiFirst = next != TextPresentationSelector &&
                            (u_hasBinaryProperty(c, UCHAR_EMOJI_PRESENTATION) ||
                             (next == EmojiPresentationSelector && u_hasBinaryProperty(c, UCHAR_EMOJI)));
    if (emojiFirst && cache.hasGlyph(EmojiFontPath, character)) return emoji();
    if (cache.hasGlyph(m_path, character)) return own();
    if (m_path != RegularFontPath && cache.hasGlyph(RegularFontPath, character))
        return cache.face(RegularFontPath);
    if (cache.hasGlyph(FallbackFontPath, character)) return fallback();
    if (cache.hasGlyph(EmojiFontPath, character)) return emoji();
    return own();
}

hb_font_t* FontFaces::shapingFont(cairo_font_face_t* face) {
    return FaceCache::shared().shapingFont(face);
}

char32_t FontFaces::decodeCharacter(const std::string& text, size_t& at) {
    return nextCharacter(text, at);
}

std::vector<FontFaces::TextRun> FontFaces::textRuns(const std::string& text) const {
    std::vector<TextRun> runs;
    size_t at = 0;
    while (at < text.size()) {
        const size_t start = at;
        const char32_t character = nextCharacter(text, at);
        size_t peek = at;
        const char32_t next = at < text.size() ? nextCharacter(text, peek) : 0;
        cairo_font_face_t* face = forCharacter(character, next);
        if (runs.empty() || runs.back().face != face) runs.push_back({std::string(), face});
        runs.back().text.append(text, start, at - start);
    }
    return runs;
}

}  // namespace kit::ui
