// A multi-line text view: wrapped text in a scroll view, editable or not, with a delegate told of every
// change (and asked before it), and caret rectangles for positions so screens can place things at the
// caret. Typing reaches it while it is the first responder. Main thread.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "kit/base/Weak.h"
#include "kit/ui/Font.h"
#include "kit/ui/ScrollView.h"
#include "kit/ui/TextInput.h"

namespace kit::ui {

class TextView;

class TextViewDelegate : public ScrollViewDelegate {
public:
    virtual std::optional<bool> shouldChangeTextInRange(TextView&, TextRange, const std::string&) {
        return std::nullopt;
    }
    virtual void textViewDidChange(TextView&) {}
    virtual void textViewDidBeginEditing(TextView&) {}
    virtual void textViewDidEndEditing(TextView&) {}
};

class TextView : public ScrollView, public TextInput {
    KIT_OBJECT(TextView, ScrollView)
public:
    const std::string& text() const { return m_text; }
    void setText(const std::string& text);
    const Font& font() const { return m_font; }
    void setFont(const Font& font);
    Color textColor() const { return m_textColor; }
    void setTextColor(Color color) { m_textColor = color; }
    bool isEditable() const { return m_editable; }
    void setEditable(bool editable) { m_editable = editable; }
    void setTextDelegate(kit::Weak<TextViewDelegate> delegate);
    EdgeInsets textContainerInset() const { return m_inset; }
    void setTextContainerInset(EdgeInsets inset);

    // The caret before the byte position (clamped to the text), in the view's content coordinates.
    Rect caretRectForPosition(size_t position);
    void scrollRangeToVisible(TextRange range);

    bool canBecomeFirstResponder() const override { return m_editable; }
    bool becomeFirstResponder() override;
    bool resignFirstResponder() override;
    void insertText(const std::string& text) override;
    void deleteBackward() override;
    void returnKey() override { insertText("\n"); }

    void touchesEnded(const TouchSet& touches, const Event* event) override;
    void layoutSubviews() override;
    bool drawsContent() const override { return true; }
    void drawRect(GraphicsContext& context, const Rect& rect) override;
    std::vector<std::string> dumpTexts() const override;

protected:
    explicit TextView(Rect frame = {}) : ScrollView(frame) {}

private:
    struct Line {
        size_t start;
        size_t end;
    };
    std::vector<Line> wrappedLines() const;
    void replace(TextRange range, const std::string& replacement);
    void updateContentSize();

    std::string m_text;
    Font m_font = Font::systemFontOfSize(12);
    Color m_textColor = Color::blackColor();
    EdgeInsets m_inset{8, 5, 8, 5};
    bool m_editable = true;
    kit::Weak<TextViewDelegate> m_textDelegate;
};

}  // namespace kit::ui
