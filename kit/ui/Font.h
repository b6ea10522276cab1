// Fonts by the platform's names, drawn and measured with the DejaVu font files through cairo's FreeType
// backend, so every machine measures text alike; characters those files lack (Chinese, Japanese, Korean)
// fall back to the WenQuanYi Micro Hei file, and emoji to the Noto Color Emoji file, each loaded from its
// path the same way. The system fonts and
// "HelveticaNeue" (also "-Light",
// "-Bold", "-Medium") and "Helvetica" (also "-Bold") are known. Values; main thread.
#pragma once

#include <optional>
#include <string>

#include "kit/ui/FontFaces.h"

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

    // The files the font draws with (its own, then those for characters it lacks).
    const FontFaces& faces() const { return m_faces; }
    // The cairo face of the font's own file (owned by the font cache, alive for the whole program).
    cairo_font_face_t* cairoFace() const;

    bool operator==(const Font& other) const { return m_name == other.m_name && m_size == other.m_size; }

private:
    Font(std::string name, std::string file, double size);
    std::string m_name;
    FontFaces m_faces;
    double m_size;
};

}  // namespace kit::ui
