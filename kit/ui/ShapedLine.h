// One line of text made ready to measure and draw: put in display order by the Unicode bidirectional
// algorithm (FriBidi), cut into runs of one face, one script and one direction, and each run shaped by
// HarfBuzz (joined Arabic letters, marks placed on their bases, emoji sequences as one picture). Control
// characters draw nothing, a tab draws as a space. Built for one measurement or one drawing; any thread.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "kit/ui/FontFaces.h"

typedef struct _cairo cairo_t;

namespace kit::ui {

// The direction a paragraph is written in; Natural takes that of its first strong character (left to
// right when it has none), as the platform does.
enum class WritingDirection { Natural = -1, LeftToRight = 0, RightToLeft = 1 };

class ShapedLine {
public:
    // The text in the faces' files at `size` points (a font's: `font.faces(), font.pointSize()`).
    ShapedLine(const std::string& text, const FontFaces& faces, double size,
               WritingDirection direction = WritingDirection::Natural);

    struct Glyph {
        unsigned index;  // in the run's face
        double x;        // from the line's left end, in points
        double y;        // up from the baseline, in points
        size_t cluster;  // byte offset of the first character the glyph shows
    };
    struct Run {
        cairo_font_face_t* face;
        bool rightToLeft;
        std::vector<Glyph> glyphs;  // left to right as drawn
    };
    // The runs left to right as drawn.
    const std::vector<Run>& runs() const { return m_runs; }
    double width() const { return m_width; }
    bool isRightToLeft() const { return m_rightToLeft; }
    // The byte offsets at which a shaped cluster starts, and the text's size: where the line may be cut
    // without splitting a ligature or a joined sequence. Ascending.
    std::vector<size_t> clusterStarts() const;
    // Draws the line with its left end at x and its baseline at y, in the context's current source.
    void draw(cairo_t* cr, double x, double baseline) const;

    // The direction of the text's first strong character; left to right when it has none.
    static WritingDirection directionOfText(const std::string& text);

private:
    size_t m_textSize;
    std::vector<Run> m_runs;
    double m_width = 0;
    bool m_rightToLeft = false;
};

}  // namespace kit::ui
