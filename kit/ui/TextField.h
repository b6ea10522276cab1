// A one-line text field: text, placeholder, font and colours, the Return key's type, and a delegate asked
// before editing begins, before each change of characters in a range, and when Return is pressed. Typing
// reaches it while it is the first responder (a tap makes it one). Main thread.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "kit/base/Weak.h"
#include "kit/ui/Control.h"
#include "kit/ui/Font.h"
#include "kit/ui/GraphicsContext.h"
#include "kit/ui/TextInput.h"

namespace kit::ui {

class TextField;

class TextFieldDelegate {
public:
    virtual ~TextFieldDelegate() = default;
    // Optional calls answer empty when not implemented (editing and changes are then allowed).
    virtual std::optional<bool> textFieldShouldBeginEditing(TextField&) { return std::nullopt; }
    virtual void textFieldDidBeginEditing(TextField&) {}
    virtual std::optional<bool> shouldChangeCharactersInRange(TextField&, TextRange, const std::string&) {
        return std::nullopt;
    }
    virtual std::optional<bool> textFieldShouldReturn(TextField&) { return std::nullopt; }
    virtual void textFieldDidEndEditing(TextField&) {}
};

class TextField : public Control, public TextInput {
    KIT_OBJECT(TextField, Control)
public:
    const std::string& text() const { return m_text; }
    void setText(const std::string& text);
    const std::string& placeholder() const { return m_placeholder; }
    void setPlaceholder(std::string placeholder) { m_placeholder = std::move(placeholder); }
    const Font& font() const { return m_font; }
    void setFont(const Font& font) { m_font = font; }
    Color textColor() const { return m_textColor; }
    void setTextColor(Color color) { m_textColor = color; }
    TextAlignment textAlignment() const { return m_alignment; }
    void setTextAlignment(TextAlignment alignment) { m_alignment = alignment; }
    ReturnKeyType returnKeyType() const { return m_returnKeyType; }
    void setReturnKeyType(ReturnKeyType type) { m_returnKeyType = type; }
    bool isSecureTextEntry() const { return m_secure; }
    void setSecureTextEntry(bool secure) { m_secure = secure; }
    void setDelegate(kit::Weak<TextFieldDelegate> delegate) { m_delegate = std::move(delegate); }
    bool isEditing() const { return isFirstResponder(); }

    bool canBecomeFirstResponder() const override { return isEnabled(); }
    bool becomeFirstResponder() override;
    bool resignFirstResponder() override;
    void insertText(const std::string& text) override;
    void deleteBackward() override;
    void returnKey() override;
    void selectAll() override;
    bool isAllSelected() const { return m_allSelected; }

    void touchesEnded(const TouchSet& touches, const Event* event) override;
    bool drawsContent() const override { return true; }
    void drawRect(GraphicsContext& context, const Rect& rect) override;
    // The text as drawn: whole when it fits; else, while editing, its end (where typing goes on), and
    // otherwise its start cut with "…". The placeholder is cut the same way.
    std::string displayedText() const;
    std::vector<std::string> dumpTexts() const override;
    std::vector<std::string> dumpState() const override;

protected:
    explicit TextField(Rect frame = {}) : Control(frame) {}

private:
    void replace(TextRange range, const std::string& replacement);
    std::string m_text;
    std::string m_placeholder;
    Font m_font = Font::systemFontOfSize(17);
    Color m_textColor = Color::blackColor();
    TextAlignment m_alignment = TextAlignment::Natural;
    ReturnKeyType m_returnKeyType = ReturnKeyType::Default;
    bool m_secure = false;
    bool m_allSelected = false;  // the whole text, until the next change or the end of editing
    kit::Weak<TextFieldDelegate> m_delegate;
};

}  // namespace kit::ui
