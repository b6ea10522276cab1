// A label: plain or attributed text in a font and colour (a highlighted colour when highlighted), aligned,
// on a number of lines (0: as many as needed) wrapped to its width or the preferred maximum width, with
// an optional shadow. Plain text never draws past the label's width: what does not fit is cut as the line
// break mode says (by default its tail, with "…"), after the font has shrunk as far as the minimum scale
// factor allows when the label adjusts its font to fit. Not interactive by default. Main thread.
#pragma once

#include <optional>
#include <string>

#include "kit/ui/AttributedString.h"
#include "kit/ui/GraphicsContext.h"
#include "kit/ui/TextLayout.h"
#include "kit/ui/View.h"

namespace kit::ui {

class Label : public View {
    KIT_OBJECT(Label, View)
public:
    const std::string& text() const { return m_text; }
    virtual void setText(const std::string& text);
    const std::optional<AttributedString>& attributedText() const { return m_attributedText; }
    void setAttributedText(std::optional<AttributedString> text);
    const Font& font() const { return m_font; }
    void setFont(const Font& font);
    Color textColor() const { return m_textColor; }
    void setTextColor(const Color& color);
    std::optional<Color> highlightedTextColor() const { return m_highlightedTextColor; }
    void setHighlightedTextColor(std::optional<Color> color) { m_highlightedTextColor = color; }
    bool isHighlighted() const { return m_highlighted; }
    virtual void setHighlighted(bool highlighted);
    bool isEnabled() const { return m_enabled; }
    void setEnabled(bool enabled) { m_enabled = enabled; }
    TextAlignment textAlignment() const { return m_alignment; }
    void setTextAlignment(TextAlignment alignment) { m_alignment = alignment; }
    int numberOfLines() const { return m_numberOfLines; }
    void setNumberOfLines(int lines);
    double preferredMaxLayoutWidth() const { return m_preferredMaxLayoutWidth; }
    void setPreferredMaxLayoutWidth(double width);
    LineBreakMode lineBreakMode() const { return m_lineBreakMode; }
    void setLineBreakMode(LineBreakMode mode);
    // A one-line label may draw its text smaller, down to the font size times the minimum scale factor
    // (0, the default, keeps the font's size), before cutting it.
    bool adjustsFontSizeToFitWidth() const { return m_adjustsFontSizeToFitWidth; }
    void setAdjustsFontSizeToFitWidth(bool adjusts);
    double minimumScaleFactor() const { return m_minimumScaleFactor; }
    void setMinimumScaleFactor(double factor);
    std::optional<Color> shadowColor() const { return m_shadowColor; }
    void setShadowColor(std::optional<Color> color) { m_shadowColor = color; }
    Size shadowOffset() const { return m_shadowOffset; }
    void setShadowOffset(Size offset) { m_shadowOffset = offset; }

    // The colour the text is drawn in now.
    Color currentTextColor() const;
    // What the label draws in its bounds now: the font (smaller when it shrank to fit) and the lines.
    Font displayedFont() const;
    std::vector<std::string> displayedLines() const;
    // Whether part of the text is not shown now (cut with "…", or past the label's side); the text dump
    // says "cut".
    bool isTextCut() const;

    Size intrinsicContentSize() const override;
    Size sizeThatFits(Size size) const override;
    bool drawsContent() const override { return true; }
    void drawRect(GraphicsContext& context, const Rect& rect) override;
    std::vector<std::string> dumpTexts() const override;
    std::vector<std::string> dumpState() const override;

protected:
    explicit Label(Rect frame = {});

private:
    double wrapWidth() const;
    std::string m_text;
    std::optional<AttributedString> m_attributedText;
    Font m_font = Font::systemFontOfSize(17);
    Color m_textColor = Color::blackColor();
    std::optional<Color> m_highlightedTextColor;
    bool m_highlighted = false;
    bool m_enabled = true;
    TextAlignment m_alignment = TextAlignment::Natural;
    int m_numberOfLines = 1;
    LineBreakMode m_lineBreakMode = LineBreakMode::TruncatingTail;
    bool m_adjustsFontSizeToFitWidth = false;
    double m_minimumScaleFactor = 0;
    double m_preferredMaxLayoutWidth = 0;
    std::optional<Color> m_shadowColor;
    Size m_shadowOffset{0, -1};
};

}  // namespace kit::ui
