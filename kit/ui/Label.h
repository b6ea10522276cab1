// A label: plain or attributed text in a font and colour (a highlighted colour when highlighted), aligned,
// on a number of lines (0: as many as needed) wrapped to its width or the preferred maximum width, with
// an optional shadow. Not interactive by default. Main thread.
#pragma once

#include <optional>
#include <string>

#include "kit/ui/AttributedString.h"
#include "kit/ui/GraphicsContext.h"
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
    std::optional<Color> shadowColor() const { return m_shadowColor; }
    void setShadowColor(std::optional<Color> color) { m_shadowColor = color; }
    Size shadowOffset() const { return m_shadowOffset; }
    void setShadowOffset(Size offset) { m_shadowOffset = offset; }

    // The colour the text is drawn in now.
    Color currentTextColor() const;
    // The lines shown within the given width.
    std::vector<std::string> visibleLines(double width) const;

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
    double m_preferredMaxLayoutWidth = 0;
    std::optional<Color> m_shadowColor;
    Size m_shadowOffset{0, -1};
};

}  // namespace kit::ui
