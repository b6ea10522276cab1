/*
 * Holds a field's text as UTF-8 bytes, edits it at its end or as a whole, and draws the part that
 * fits. Typing and deleting go through replace, which asks the delegate, changes the text and then
 * sends the changed event; setText does neither the asking nor the sending. Editing begins and
 * ends with first responder status, each time telling the delegate before sending the control
 * event.
 */
#include "kit/ui/TextField.h"

#include <algorithm>

#include "kit/runtime/Class.h"
#include "kit/ui/TextLayout.h"

namespace kit::ui {

KIT_DEFINE_CLASS(TextField, "UITextField")

namespace {
constexpr const char* SecureBullet = "\u2022";
constexpr double TextInset = 7;

// The byte length of the last UTF-8 character of the text.
size_t lastCharacterLength(const std::string& text) {
    size_t length = 0;
    for (size_t i = text.size(); i > 0; --i) {
        ++length;
        // Bytes of the form 10xxxxxx continue a character, so the walk back stops at its first
        // byte: for "aé" (61 C3 A9) it passes A9, stops at C3 and gives 2.
        if ((static_cast<unsigned char>(text[i - 1]) & 0xC0) != 0x80) break;
    }
    return length;
}
}  // namespace

void TextField::setText(const std::string& text) {
    m_text = text;
    m_allSelected = false;
    setNeedsDisplay();
}

bool TextField::becomeFirstResponder() {
    // Already editing: the delegate is not asked or told again.
    if (isFirstResponder()) return true;
    auto d = m_delegate.lock();
    if (d && !d->textFieldShouldBeginEditing(*this).value_or(true)) return false;
    if (!Control::becomeFirstResponder()) return false;
    if (d) d->textFieldDidBeginEditing(*this);
    sendActionsForControlEvents(ControlEventEditingDidBegin);
    return true;
}

bool TextField::resignFirstResponder() {
    // Read before the base call gives the status up, so that the end of editing is reported only
    // if there was any.
    bool was = isFirstResponder();
    Control::resignFirstResponder();
    m_allSelected = false;
    if (was) {
        if (auto d = m_delegate.lock()) d->textFieldDidEndEditing(*this);
        sendActionsForControlEvents(ControlEventEditingDidEnd);
    }
    return true;
}

// The range must lie within the text, since std::string::replace throws when the location is past
// the end. A refusal by the delegate leaves text and selection as they were.
void TextField::replace(TextRange range, const std::string& replacement) {
    auto d = m_delegate.lock();
    if (d && !d->shouldChangeCharactersInRange(*this, range, replacement).value_or(true)) return;
    m_text.replace(range.location, range.length, replacement);
    m_allSelected = false;
    setNeedsDisplay();
    sendActionsForControlEvents(ControlEventEditingChanged);
}

void TextField::insertText(const std::string& text) {
    if (m_allSelected) return replace({0, m_text.size()}, text);
    replace({m_text.size(), 0}, text);
}

void TextField::deleteBackward() {
    // With nothing to delete, the delegate is not asked and no event is sent.
    if (m_text.empty()) return;
    if (m_allSelected) return replace({0, m_text.size()}, "");
    size_t length = lastCharacterLength(m_text);
    // For "abc" the range is {2, 1}.
    replace({m_text.size() - length, length}, "");
}

void TextField::selectAll() {
    m_allSelected = !m_text.empty();
}

void TextField::returnKey() {
    // Keeps the field alive until the event is sent, even if the delegate drops the last other
    // reference to it.
    auto keep = sharedFromThis();
    if (auto d = m_delegate.lock()) d->textFieldShouldReturn(*this);
    sendActionsForControlEvents(ControlEventEditingDidEndOnExit);
}

void TextField::touchesEnded(const TouchSet& touches, const Event* event) {
    Control::touchesEnded(touches, event);
    if (!touches.empty() && bounds().contains(touches.front()->locationInView(this))) becomeFirstResponder();
}

std::string TextField::displayedText() const {
    const double width = std::max(0.0, bounds().width() - 2 * TextInset);
    if (m_text.empty())
        return TextLayout::truncateLine(m_placeholder, m_font, width, LineBreakMode::TruncatingTail).text;
    std::string shown = m_text;
    // One bullet for each code point, not each byte, put in before measuring so that the fit is
    // judged on what is drawn.
    if (m_secure) {
        shown.clear();
        for (size_t i = 0; i < m_text.size(); ++i)
            if ((static_cast<unsigned char>(m_text[i]) & 0xC0) != 0x80) shown += SecureBullet;
    }
    if (m_font.widthOfText(shown) <= width) return shown;
    if (!isEditing())
        return TextLayout::truncateLine(shown, m_font, width, LineBreakMode::TruncatingTail).text;
    // While typing, the end of the text (where the caret is) stays in sight: the longest tail that fits.
    for (size_t start : TextLayout::characterBoundaries(shown)) {
        // Boundaries run from the start of the text, so the first tail that fits is the longest.
        std::string tail = shown.substr(start);
        if (m_font.widthOfText(tail) <= width) return tail;
    }
    return {};
}

void TextField::drawRect(GraphicsContext& context, const Rect&) {
    Rect b = bounds().insetBy(TextInset, 0);
    TextAlignment alignment = m_alignment == TextAlignment::Natural ? TextAlignment::Left : m_alignment;
    // Nothing is drawn past the field's sides.
    context.saveState();
    // The clip reaches one line height above and below the bounds, so only the sides cut the text.
    context.clipToRect({b.minX(), bounds().minY() - m_font.lineHeight(), b.width(),
                        bounds().height() + 2 * m_font.lineHeight()});
    const Color colour = m_text.empty() ? Color::white(0.7) : m_textColor;
    context.drawTextLines({displayedText()}, b, m_font, colour, alignment);
    context.restoreState();
}

std::vector<std::string> TextField::dumpTexts() const {
    // A secure field's text is kept out of the dump.
    if (!m_text.empty()) return {m_secure ? std::string("(secure)") : m_text};
    if (!m_placeholder.empty()) return {m_placeholder};
    return {};
}

std::vector<std::string> TextField::dumpState() const {
    auto words = Control::dumpState();
    if (isFirstResponder()) words.push_back("editing");
    return words;
}

}  // namespace kit::ui
