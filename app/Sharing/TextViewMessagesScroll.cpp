/*
 * Measures the lines of a text view and draws evenly spaced rules from the result. Each drawing
 * asks ruleOffsets for the positions, which walks the whole text again through
 * textViewLineStatistics, so the rules follow the current text and font. Only the first line's top
 * and the number of lines place the rules.
 */
#include "app/Sharing/TextViewMessagesScroll.h"

#include "kit/ui/GraphicsContext.h"

namespace tunavo {

KIT_DEFINE_CLASS(TextViewMessagesScroll, "TextViewMessagesScroll")

namespace {

bool isContinuationByte(char c) {
    // UTF-8 continuation bytes have the form 10xxxxxx. In "é" (C3 A9) the second byte is skipped,
    // so no caret is asked for inside a character.
    return (static_cast<unsigned char>(c) & 0xC0) == 0x80;
}

}  // namespace

TextViewLineStatistics textViewLineStatistics(kit::ui::TextView& textView) {
    TextViewLineStatistics statistics;
    const std::string& text = textView.text();
    // The end position is included, which gives an empty text its one line and counts the empty
    // line after a final newline.
    for (size_t position = 0; position <= text.size(); ++position) {
        if (position < text.size() && isContinuationByte(text[position])) continue;
        const kit::ui::Rect caret = textView.caretRectForPosition(position);
        auto current = statistics.framesLines.find(statistics.countLines);
        if (current == statistics.framesLines.end() || caret.origin.y > current->second.origin.y) {
            ++statistics.countLines;
            statistics.framesLines[statistics.countLines] = caret;
            continue;
        }
        // Same line: widen its rectangle to this caret.
        kit::ui::Rect& line = current->second;
        line.size.width = std::max(line.size.width, caret.origin.x + caret.size.width - line.origin.x);
    }
    return statistics;
}

TextViewMessagesScroll::TextViewMessagesScroll(kit::ui::Rect frame) : kit::ui::ScrollView(frame) {
    setUserInteractionEnabled(false);
    setBackgroundColor(kit::ui::Color::clearColor());
}

std::vector<double> TextViewMessagesScroll::ruleOffsets() const {
    auto field = textView();
    if (!field) return {};
    const double step = field->font().pointSize() * LineStepFactor;
    const auto statistics = textViewLineStatistics(*field);
    const double top = statistics.framesLines.empty() ? 0 : statistics.framesLines.begin()->second.origin.y;
    std::vector<double> offsets;
    // With a 10 point font, a top of 8 and one line, the step is 11.93 and 16 rules run from 19.93
    // to 198.88.
    for (int line = 1; line <= statistics.countLines + ExtraLines; ++line)
        offsets.push_back(top + step * line);
    return offsets;
}

void TextViewMessagesScroll::drawRect(kit::ui::GraphicsContext& context, const kit::ui::Rect&) {
    context.setFillColor(kit::ui::Color{0, 0, 0, RuleAlpha});
    for (double y : ruleOffsets()) context.fillRect({0, y, bounds().size.width, 1});
}

}  // namespace tunavo
