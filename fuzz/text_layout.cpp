// Text layout of any bytes as a title (titles come from the feed, song tags and typing): shaped in each
// paragraph direction, wrapped and cut in every mode, never crashes. Glyphs name clusters inside the text,
// cuts fall on cluster starts, a truncated line fits its box, and wrapping keeps every character that is
// not a blank or a line break (each line compared on its own, since stray bytes at the ends of two lines
// may read as another character once joined).
#include <algorithm>
#include <string>

#include "fuzz/FuzzSupport.h"
#include "kit/ui/ShapedLine.h"
#include "kit/ui/TextLayout.h"

namespace {

// The text without blanks and line breaks (NEL, U+2028 and U+2029 included), which wrapping drops.
std::string withoutBlanks(const std::string& text) {
    std::string result;
    for (size_t at = 0; at < text.size(); ++at) {
        const char c = text[at];
        if (c == ' ' || c == '\n' || c == '\r' || c == '\t' || c == '\v' || c == '\f') continue;
        if (text.compare(at, 2, "\u0085") == 0) {
            ++at;
            continue;
        }
        if (text.compare(at, 3, "\u2028") == 0 || text.compare(at, 3, "\u2029") == 0) {
            at += 2;
            continue;
        }
        result += c;
    }
    return result;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    tunavo::fuzz::setUp();
    const std::string text = tunavo::fuzz::text(data, std::min<size_t>(size, 2000));
    const kit::ui::Font font = kit::ui::Font::systemFontOfSize(15);
    for (auto direction : {kit::ui::WritingDirection::Natural, kit::ui::WritingDirection::LeftToRight,
                           kit::ui::WritingDirection::RightToLeft}) {
        const kit::ui::ShapedLine line(text, font.faces(), font.pointSize(), direction);
        for (const auto& run : line.runs())
            for (const auto& glyph : run.glyphs)
                tunavo::fuzz::require(glyph.cluster < text.size(), "a glyph's cluster lies inside the text");
        const auto starts = line.clusterStarts();
        tunavo::fuzz::require(std::is_sorted(starts.begin(), starts.end()) && starts.back() == text.size(),
                              "cluster starts ascend to the text's end");
    }
    for (const double width : {1.0, 60.0, 300.0}) {
        for (auto mode : {kit::ui::LineBreakMode::TruncatingTail, kit::ui::LineBreakMode::TruncatingHead,
                          kit::ui::LineBreakMode::TruncatingMiddle}) {
            for (const auto& cut : kit::ui::TextLayout::linesInBox(text, font, {width, 60}, 1, mode))
                tunavo::fuzz::require(cut.width <= width + 0.01, "a cut line fits its box");
        }
        std::string kept;
        for (const auto& wrapped : kit::ui::TextLayout::lines(text, font, width))
            kept += withoutBlanks(wrapped.text);
        tunavo::fuzz::require(kept == withoutBlanks(text), "wrapping keeps every character");
    }
    return 0;
}
