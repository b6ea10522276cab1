/*
 * Keeps the text as one UTF-8 string and breaks it into lines of byte ranges each time they are
 * needed; no line is cached. The content height, the caret and the drawing all take their lines
 * from the same wrapping, so they agree with each other. Typing and deleting both go through one
 * edit step, which asks the delegate, changes the text, resizes the content, scrolls to the caret
 * and then tells the delegate. Setting the text from code skips the delegate.
 */
#include "kit/ui/TextView.h"

#include "kit/runtime/Class.h"
#include "kit/ui/GraphicsContext.h"

namespace kit::ui {

KIT_DEFINE_CLASS(TextView, "UITextView")

void TextView::setText(const std::string& text) {
    m_text = text;
    updateContentSize();
    setNeedsDisplay();
}

void TextView::setFont(const Font& font) {
    m_font = font;
    updateContentSize();
}

// The same object serves as scroll delegate too, so one call connects both roles.
void TextView::setTextDelegate(kit::Weak<TextViewDelegate> delegate) {
    m_textDelegate = delegate;
    setDelegate(kit::Weak<ScrollViewDelegate>(delegate.lock()));
}

void TextView::setTextContainerInset(EdgeInsets inset) {
    m_inset = inset;
    updateContentSize();
}

// Lines as byte ranges of the text: paragraphs at '\n', wrapped at spaces to the width inside the insets
// (a word wider than the width keeps a line of its own).
std::vector<TextView::Line> TextView::wrappedLines() const {
    // Zero or less, as before the view has a size, turns wrapping off below.
    double width = bounds().width() - m_inset.left - m_inset.right;
    std::vector<Line> lines;
    size_t start = 0;
    while (true) {
        size_t end = m_text.find('\n', start);
        if (end == std::string::npos) end = m_text.size();
        size_t lineStart = start, lastBreak = std::string::npos;
        // Runs up to and including `end`, so the paragraph's end is tested like a space. With room
        // for "aa bb", the text "aa bb cc" fits at i = 5 and is too wide at i = 8, so {0, 5} is
        // stored and the next line starts at 6, past the space.
        for (size_t i = start; i <= end; ++i) {
            if (i < end && m_text[i] != ' ') continue;
            if (width > 0 && lastBreak != std::string::npos &&
                m_font.widthOfText(m_text.substr(lineStart, i - lineStart)) > width) {
                lines.push_back({lineStart, lastBreak});
                lineStart = lastBreak + 1;
            }
            lastBreak = i;
        }
        // Stored even when it is empty: an empty text gives the one line {0, 0} and a final '\n'
        // gives an empty last line, so the caret has a line to stand on.
        lines.push_back({lineStart, end});
        if (end == m_text.size()) break;
        start = end + 1;
    }
    return lines;
}

void TextView::updateContentSize() {
    double height =
        m_font.lineHeight() * static_cast<double>(wrappedLines().size()) + m_inset.top + m_inset.bottom;
    setContentSize({bounds().width(), height});
}

// A new width changes where lines break, so the height is worked out again on each layout.
void TextView::layoutSubviews() {
    ScrollView::layoutSubviews();
    updateContentSize();
}

Rect TextView::caretRectForPosition(size_t position) {
    position = std::min(position, m_text.size());
    auto lines = wrappedLines();
    size_t index = 0;
    // Starts ascend, so the last match wins. With lines {0, 5} and {6, 8}, position 5 is the end
    // of the first line and 6 the start of the second.
    for (size_t i = 0; i < lines.size(); ++i)
        if (position >= lines[i].start) index = i;
    const Line& line = lines[index];
    size_t upTo = std::min(position, line.end);
    double x = m_inset.left + m_font.widthOfText(m_text.substr(line.start, upTo - line.start));
    double y = m_inset.top + m_font.lineHeight() * static_cast<double>(index);
    return {x, y, 2, m_font.lineHeight()};
}

// Follows the end of the range only, without animation.
void TextView::scrollRangeToVisible(TextRange range) {
    Rect caret = caretRectForPosition(range.location + range.length);
    scrollRectToVisible(caret, false);
}

bool TextView::becomeFirstResponder() {
    // Returns early so the delegate does not hear a second beginning.
    if (isFirstResponder()) return true;
    if (!ScrollView::becomeFirstResponder()) return false;
    if (auto d = m_textDelegate.lock()) d->textViewDidBeginEditing(*this);
    return true;
}

bool TextView::resignFirstResponder() {
    // Read before the base call gives the status up, so that only a real end of editing is
    // reported.
    bool was = isFirstResponder();
    ScrollView::resignFirstResponder();
    if (was)
        if (auto d = m_textDelegate.lock()) d->textViewDidEndEditing(*this);
    return true;
}

// The location must lie within the text, or std::string::replace throws. Without a delegate, or
// with one that gives no answer, the change goes ahead.
void TextView::replace(TextRange range, const std::string& replacement) {
    auto d = m_textDelegate.lock();
    if (d && !d->shouldChangeTextInRange(*this, range, replacement).value_or(true)) return;
    m_text.replace(range.location, range.length, replacement);
    updateContentSize();
    setNeedsDisplay();
    scrollRangeToVisible({range.location + replacement.size(), 0});
    if (d) d->textViewDidChange(*this);
}

void TextView::insertText(const std::string& text) {
    replace({m_text.size(), 0}, text);
}

// Steps back over UTF-8 continuation bytes (10xxxxxx) to the lead byte, so one whole code point
// goes: for "a€", bytes 61 E2 82 AC, the length reaches 3 and "a" is left.
void TextView::deleteBackward() {
    if (m_text.empty()) return;
    size_t length = 0;
    for (size_t i = m_text.size(); i > 0; --i) {
        ++length;
        if ((static_cast<unsigned char>(m_text[i - 1]) & 0xC0) != 0x80) break;
    }
    replace({m_text.size() - length, length}, "");
}

void TextView::touchesEnded(const TouchSet& touches, const Event* event) {
    ScrollView::touchesEnded(touches, event);
    if (m_editable) becomeFirstResponder();
}

void TextView::drawRect(GraphicsContext& context, const Rect&) {
    double y = m_inset.top;
    for (const Line& line : wrappedLines()) {
        context.drawText(m_text.substr(line.start, line.end - line.start), {m_inset.left, y}, m_font,
                         m_textColor);
        y += m_font.lineHeight();
    }
}

std::vector<std::string> TextView::dumpTexts() const {
    if (m_text.empty()) return {};
    return {m_text};
}

}  // namespace kit::ui
