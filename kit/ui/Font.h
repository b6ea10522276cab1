// Fonts by the platform's names, drawn and measured with the DejaVu font files through cairo's FreeType
// backend, so every machine measures text alike; characters those files lack (Chinese, Japanese, Korean)
// fall back to the WenQuanYi Micro Hei file, and emoji to the Noto Color Emoji file, each loaded from its
// path the same way. The system fonts and
// "HelveticaNeue" (also "-Light",
// "-Bold", "-Medium") and "Helvetica" (also "-Bold") are known. Values; main thread.
#pragma once

#include <optional>
#include <string>
#include <vector>

typedef struct _cairo_font_face cairo_font_face_t;
typedef struct hb_font_t hb_font_t;

namespace kit::ui {

class Font {
public:
    static Font systemFontOfSize(double size);
    static Font boldSystemFontOfSize(double size);
    // Empty for a name the kit does not know (the platform's nil).
    static std::optional<Font> fontWithName(const std::string& name, double size);
    // The platform's default font of texts without one: Helvetica 12.
    static Font defaultFont();

    const std::string& fontName() const { return m_name; }
    double pointSize() const { return m_size; }
    Font fontWithSize(double size) const;

    double ascender() const;
    double descender() const;  // negative, below the baseline
    double lineHeight() const;
    // Advance width of one line of text, shaped (see ShapedLine).
    double widthOfText(const std::string& text) const;

    // The cairo face of the font file (owned by the font cache, alive for the whole program).
    cairo_font_face_t* cairoFace() const;
    // The face of the fallback file; null when it cannot be loaded.
    static cairo_font_face_t* fallbackFace();
    // The face of the colour emoji file; null when it cannot be loaded.
    static cairo_font_face_t* emojiFace();
    // One line of text cut into runs, each drawn and measured with one face, in order.
    struct TextRun {
        std::string text;
        cairo_font_face_t* face;
    };
    std::vector<TextRun> textRuns(const std::string& text) const;
    // The face that draws the character (`next` is the one after it, or 0: a variation selector there asks
    // for the emoji or the text form).
    cairo_font_face_t* faceForCharacter(char32_t character, char32_t next) const;
    // HarfBuzz's font over the same file as a face of this cache, in font units; null for another face.
    static hb_font_t* shapingFont(cairo_font_face_t* face);
    // The code point of UTF-8 text at `at`, moving past it; a malformed byte reads as U+FFFD.
    static char32_t decodeCharacter(const std::string& text, size_t& at);

    bool operator==(const Font& other) const { return m_name == other.m_name && m_size == other.m_size; }

private:
    Font(std::string name, std::string file, double size);
    std::string m_name;
    std::string m_file;
    double m_size;
};

}  // namespace kit::ui
