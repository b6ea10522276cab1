// Text with attributes over byte ranges of its UTF-8 string: font, foreground colour and line-height
// multiple. A value; main thread (measuring uses the font cache).
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "kit/ui/Color.h"
#include "kit/ui/Font.h"
#include "kit/ui/Geometry.h"
#include "kit/ui/TextLayout.h"

namespace kit::ui {

struct TextAttributes {
    std::optional<Font> font;
    std::optional<Color> foregroundColor;
    std::optional<double> lineHeightMultiple;
    bool operator==(const TextAttributes&) const = default;
};

// One laid-out line of attributed text: its pieces side by side, each in its own font and colour.
struct AttributedLine {
    struct Piece {
        std::string text;
        Font font;
        std::optional<Color> color;
        double width = 0;
    };
    std::vector<Piece> pieces;
    double width = 0;
    double height = 0;  // the tallest piece's line height times its line-height multiple
};

class AttributedString {
public:
    struct Run {
        size_t start = 0;   // byte offset
        size_t length = 0;  // bytes
        TextAttributes attributes;
    };

    AttributedString() = default;
    explicit AttributedString(std::string text, TextAttributes attributes = {});

    const std::string& string() const { return m_text; }
    size_t length() const { return m_text.size(); }
    bool empty() const { return m_text.empty(); }
    const std::vector<Run>& runs() const { return m_runs; }

    // The attributes at a byte index; empty attributes past the end.
    TextAttributes attributesAtIndex(size_t index) const;
    // Sets (replaces) the font over a byte range; the other attributes stay.
    void setFont(const Font& font, size_t start, size_t length);
    void setFont(const Font& font) { setFont(font, 0, m_text.size()); }
    void setForegroundColor(const Color& color, size_t start, size_t length);
    void setLineHeightMultiple(double multiple);

    // The size the text takes: one line per paragraph when maxSize's width is 0 or less or unbounded,
    // else wrapped at word boundaries to that width.
    Size boundingSize(Size maxSize) const;
    // The lines the text takes at that width (0 or less, or unbounded: one line per paragraph).
    std::vector<AttributedLine> lines(double maxWidth) const;
    // The lines a label draws in a box, as TextLayout::linesInBox: wrapped to the box's width unless
    // maxLines is 1, no more than maxLines (0: any) nor than the box's height holds (at least one), and
    // the last cut at its end with "…" (in its last piece's font and colour) when text was left out or it
    // is wider than the box, for the truncating modes.
    // `cut`, when given, tells whether any of the text is not shown.
    std::vector<AttributedLine> linesInBox(Size box, int maxLines, LineBreakMode mode,
                                           bool* cut = nullptr) const;

    bool operator==(const AttributedString& other) const;

private:
    template <class Change>
    void changeRange(size_t start, size_t length, Change change);
    void merge();
    std::string m_text;
    std::vector<Run> m_runs;  // cover the whole text, in order
};

}  // namespace kit::ui
