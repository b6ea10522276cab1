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
    // The direction of the paragraph the line belongs to (its first strong character's).
    bool rightToLeft = false;
};

// How a label breaks and cuts text that does not fit (the platform's values). The truncating modes put
// "…" where text was left out; the wrapping modes and Clip cut the last line at the frame's edge.
enum class LineBreakMode {
    WordWrap = 0,
    CharWrap = 1,
    Clip = 2,
    TruncatingHead = 3,
    TruncatingTail = 4,
    TruncatingMiddle = 5,
};

class TextLayout {
public:
    // Unicode characters (code points) of UTF-8 text.
    static size_t characterCount(const std::string& text);
    // Lines of the text: paragraphs split at line and paragraph separators (LF, CR, CR LF, NEL, U+2028,
    // U+2029), each in the direction of its first strong character, each wrapped at spaces to maxWidth when
    // it is positive and finite; a word wider than the width is broken between its characters (never inside
    // one, nor between an emoji and its modifiers, nor inside a shaped cluster).
    static std::vector<TextLine> lines(const std::string& text, const Font& font, double maxWidth);
    // One line per paragraph: the widest line and the lines' height.
    static Size sizeOfText(const std::string& text, const Font& font);
    // Wrapped to maxSize's width (see lines), height not limited by maxSize.
    static Size boundingSize(const std::string& text, const Font& font, Size maxSize);
    // Lines cut to maxLines (0: all), as a label measures them; on one line, line breaks show as blanks.
    static std::vector<TextLine> linesForLabel(const std::string& text, const Font& font, double maxWidth,
                                               int maxLines);
    // The lines a label draws in a box: wrapped to the box's width unless maxLines is 1, no more than
    // maxLines (0: any number) nor than the box's height holds (always at least one; a one-line box shows
    // line breaks as blanks), and, when text was
    // left out or a line is wider than the box, the last line (or the one line) cut as the mode says.
    // `cut`, when given, tells whether any of the text is not shown (left out, or past the box's side).
    static std::vector<TextLine> linesInBox(const std::string& text, const Font& font, Size box, int maxLines,
                                            LineBreakMode mode, bool* cut = nullptr);
    // One line made to fit the width by leaving characters out where the mode says and putting "…" there
    // (only TruncatingHead, TruncatingMiddle and TruncatingTail cut; a line that fits is returned as it is).
    static TextLine truncateLine(const std::string& line, const Font& font, double width, LineBreakMode mode);
    // The byte offsets at which the text may be cut between characters, from 0 to its size.
    static std::vector<size_t> characterBoundaries(const std::string& text);
};

}  // namespace kit::ui
