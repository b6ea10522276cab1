/*
 * Measures and draws a label's text, plain or attributed. The setters store a value and, where it
 * matters, mark the intrinsic size or the drawing as out of date. Attributed text takes precedence
 * wherever the label measures, draws or checks for cutting, with m_text kept as its plain string.
 * For plain text, drawing, displayedLines and isTextCut all lay out with displayedFont and the
 * same box, so they agree on what is shown.
 */
#include "kit/ui/Label.h"

#include <algorithm>
#include <cmath>

#include "kit/runtime/Class.h"
#include "kit/ui/ShapedLine.h"
#include "kit/ui/TextLayout.h"

namespace kit::ui {

KIT_DEFINE_CLASS(Label, "UILabel")

Label::Label(Rect frame) : View(frame) {
    setUserInteractionEnabled(false);
}

// The attributed text must be dropped, because measuring and drawing look at it first and would go
// on showing the old text.
void Label::setText(const std::string& text) {
    m_text = text;
    m_attributedText.reset();
    invalidateIntrinsicContentSize();
    setNeedsDisplay();
}

void Label::setAttributedText(std::optional<AttributedString> text) {
    m_attributedText = std::move(text);
    // Read from the member, as the parameter has been moved from. Passing no text empties the
    // plain string too.
    m_text = m_attributedText ? m_attributedText->string() : std::string();
    invalidateIntrinsicContentSize();
    setNeedsDisplay();
}

void Label::setFont(const Font& font) {
    m_font = font;
    invalidateIntrinsicContentSize();
    setNeedsDisplay();
}

// Colour does not affect measurements, so a redraw is enough and layout is left alone.
void Label::setTextColor(const Color& color) {
    m_textColor = color;
    setNeedsDisplay();
}

void Label::setHighlighted(bool highlighted) {
    m_highlighted = highlighted;
    setNeedsDisplay();
}

void Label::setNumberOfLines(int lines) {
    m_numberOfLines = lines;
    invalidateIntrinsicContentSize();
}

void Label::setPreferredMaxLayoutWidth(double width) {
    m_preferredMaxLayoutWidth = width;
    invalidateIntrinsicContentSize();
}

Color Label::currentTextColor() const {
    if (m_highlighted && m_highlightedTextColor) return *m_highlightedTextColor;
    return m_textColor;
}

// A one-line label gives 0 instead of a width. Otherwise the preferred width wins over the bounds:
// with bounds 100 wide, a preferred width of 80 gives 80 and one of 0 gives 100.
double Label::wrapWidth() const {
    if (m_numberOfLines == 1) return 0;
    return m_preferredMaxLayoutWidth > 0 ? m_preferredMaxLayoutWidth : bounds().width();
}

void Label::setLineBreakMode(LineBreakMode mode) {
    m_lineBreakMode = mode;
    setNeedsDisplay();
}

void Label::setAdjustsFontSizeToFitWidth(bool adjusts) {
    m_adjustsFontSizeToFitWidth = adjusts;
    setNeedsDisplay();
}

void Label::setMinimumScaleFactor(double factor) {
    // NaN and infinities become 0, which displayedFont treats as no shrinking. A factor of 1.5
    // becomes 1, which leaves no room to shrink either.
    m_minimumScaleFactor = std::isfinite(factor) ? std::clamp(factor, 0.0, 1.0) : 0;
    setNeedsDisplay();
}

Font Label::displayedFont() const {
    if (!m_adjustsFontSizeToFitWidth || m_numberOfLines != 1 || m_minimumScaleFactor <= 0 ||
        m_minimumScaleFactor >= 1 || m_text.empty())
        return m_font;
    const double available = bounds().width();
    const double width = TextLayout::sizeOfText(m_text, m_font).width;
    if (width <= available || width <= 0) return m_font;
    // Widths grow in proportion to the size (metrics are not hinted), so one step finds the size.
    const double scale = std::max(m_minimumScaleFactor, std::max(0.0, available) / width);
    return m_font.fontWithSize(m_font.pointSize() * scale);
}

std::vector<std::string> Label::displayedLines() const {
    std::vector<std::string> result;
    for (auto& line :
         TextLayout::linesInBox(m_text, displayedFont(), bounds().size, m_numberOfLines, m_lineBreakMode))
        result.push_back(line.text);
    return result;
}

// Measures plain text in the full-size font, not displayedFont, so a label that has shrunk its
// text still asks for the room it really wants. Sizes round up, 40.2 to 41, so that a label given
// this size is not a fraction too narrow for its text.
Size Label::intrinsicContentSize() const {
    if (m_attributedText) {
        Size s = m_attributedText->boundingSize({wrapWidth(), 0});
        return {std::ceil(s.width), std::ceil(s.height)};
    }
    if (m_text.empty()) return {0, 0};
    auto lines = TextLayout::linesForLabel(m_text, m_font, wrapWidth(), m_numberOfLines);
    double width = 0;
    for (auto& line : lines) width = std::max(width, line.width);
    return {std::ceil(width), std::ceil(m_font.lineHeight() * static_cast<double>(lines.size()))};
}

Size Label::sizeThatFits(Size) const {
    return intrinsicContentSize();
}

void Label::drawRect(GraphicsContext& context, const Rect&) {
    Rect b = bounds();
    TextAlignment alignment = m_alignment;
    if (m_attributedText) {
        // Natural alignment follows the direction the text is written in, as in plain text.
        if (alignment == TextAlignment::Natural)
            alignment = ShapedLine::directionOfText(m_text) == WritingDirection::RightToLeft
                            ? TextAlignment::Right
                            : TextAlignment::Left;
        // Attributed text finishes here, so the font shrinking, side clipping and shadow below
        // apply to plain text.
        context.drawAttributedLines(m_attributedText->linesInBox(b.size, m_numberOfLines, m_lineBreakMode), b,
                                    alignment, currentTextColor());
        return;
    }
    const Font font = displayedFont();
    const auto lines = TextLayout::linesInBox(m_text, font, b.size, m_numberOfLines, m_lineBreakMode);
    // The modes that do not truncate cut the text at the label's sides.
    const bool clips = m_lineBreakMode == LineBreakMode::Clip || m_lineBreakMode == LineBreakMode::WordWrap ||
                       m_lineBreakMode == LineBreakMode::CharWrap;
    if (clips) {
        context.saveState();
        // The clip is exactly the label's width but reaches one label height plus one line height
        // beyond the top and bottom. With both at 20 and the top at 0, it runs from -40 to 60, so
        // lines that overflow vertically are not cut.
        context.clipToRect({b.minX(), b.minY() - b.height() - font.lineHeight(), b.width(),
                            3 * b.height() + 2 * font.lineHeight()});
    }
    // Drawn before the text so that the text covers it, and inside the same clip.
    if (m_shadowColor) {
        Rect shadow{b.minX() + m_shadowOffset.width, b.minY() + m_shadowOffset.height, b.width(), b.height()};
        context.drawTextLines(lines, shadow, font, *m_shadowColor, alignment);
    }
    context.drawTextLines(lines, b, font, currentTextColor(), alignment);
    if (clips) context.restoreState();
}

std::vector<std::string> Label::dumpTexts() const {
    if (m_text.empty()) return {};
    return {m_text};
}

// Repeats the layout that drawing uses and keeps just the flag it reports; the lines are
// discarded. Empty plain text is never cut.
bool Label::isTextCut() const {
    bool cut = false;
    if (m_attributedText)
        (void)m_attributedText->linesInBox(bounds().size, m_numberOfLines, m_lineBreakMode, &cut);
    else if (!m_text.empty())
        (void)TextLayout::linesInBox(m_text, displayedFont(), bounds().size, m_numberOfLines, m_lineBreakMode,
                                     &cut);
    return cut;
}

std::vector<std::string> Label::dumpState() const {
    std::vector<std::string> words;
    if (m_highlighted) words.push_back("highlighted");
    if (isTextCut()) words.push_back("cut");
    return words;
}

}  // namespace kit::ui
