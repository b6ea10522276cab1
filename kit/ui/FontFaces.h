// The font files one font draws its text with, and which of them draws each character: the font's own
// DejaVu file, then the regular DejaVu file, the CJK fallback file, then the colour emoji file. Files are
// loaded once, through cairo's FreeType backend and HarfBuzz, and kept for the program's life. Below both
// Font (which names the files) and ShapedLine (which shapes with them). Values; any thread.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

typedef struct _cairo_font_face cairo_font_face_t;
typedef struct hb_font_t hb_font_t;

namespace kit::ui {

class FontFaces {
public:
    // The faces of a font whose own file is `file`, a file of the DejaVu folder.
    explicit FontFaces(std::string file);

    // The file's name in the DejaVu folder.
    const std::string& file() const { return m_file; }
    // The cairo face of the font's own file.
    cairo_font_face_t* own() const;
    // The face that draws the character (`next` is the one after it, or 0: a variation selector there asks
    // for the emoji or the text form).
    cairo_font_face_t* forCharacter(char32_t character, char32_t next) const;
    // One line of text cut into runs, each drawn and measured with one face, in order.
    struct TextRun {
        std::string text;
        cairo_font_face_t* face;
    };
    std::vector<TextRun> textRuns(const std::string& text) const;

    // The face of the fallback file; null when it cannot be loaded.
    static cairo_font_face_t* fallback();
    // The face of the colour emoji file; null when it cannot be loaded.
    static cairo_font_face_t* emoji();
    // HarfBuzz's font over the same file as a face of these, in font units; null for another face.
    static hb_font_t* shapingFont(cairo_font_face_t* face);
    // The code point of UTF-8 text at `at`, moving past it; a malformed byte reads as U+FFFD. The faces
    // are chosen, and the text shaped, character by character read this way.
    static char32_t decodeCharacter(const std::string& text, size_t& at);

private:
    std::string m_file;
    std::string m_path;  // the folder and the file
};

}  // namespace kit::ui
