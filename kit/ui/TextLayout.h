// Measuring and breaking text into lines with a font, as labels, buttons and the fitting code need it.
// A width of 0 or less (or an unbounded one) means "do not wrap": each paragraph is one line, and nothing
// loops on a width no text can fit. Main thread.
#pragma once

#include <string>
#include <vector>

#include "kit/ui/Font.h"
#include "kit/ui/Geometry.h"

namespace kit::ui {

struct TextLine {
    std::string text;
    double width = 0;
};

class TextLayout {
public:
    // Unicode characters (code points) of UTF-8 text.
    static size_t characterCount(const std::string& text);
    // Lines of the text: paragraphs split at '\n', each wrapped at spaces to maxWidth when it is positive
    // and finite; a word wider than the width gets a line of its own.
    static std::vector<TextLine> lines(const std::string& text, const Font& font, double maxWidth);
    // One line per paragraph: the widest line and the lines' height.
    static Size sizeOfText(const std::string& text, const Font& font);
    // Wrapped to maxSize's width (see lines), height not limited by maxSize.
    static Size boundingSize(const std::string& text, const Font& font, Size maxSize);
    // Lines cut to maxLines (0: all), as a label shows them.
    static std::vector<TextLine> linesForLabel(const std::string& text, const Font& font, double maxWidth,
                                               int maxLines);
};

}  // namespace kit::ui
