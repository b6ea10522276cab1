/*
 * Fits the title font again after each title change made through the setters. Loading localises
 * the titles and then fits; the two setters store their title and fit. resizeFont looks over the
 * title states, picks the text needing most room and hands it, with availableWidth, to the
 * attributed or the plain fitting. Both only shrink the font, so a shorter plain title set later
 * does not bring the former size back.
 */
#include "app/Shell/TNVButtonLocalised.h"

#include "app/Shell/LocalizedText.h"
#include "kit/runtime/Class.h"
#include "kit/ui/ImageView.h"
#include "kit/ui/InterfaceLoader.h"
#include "kit/ui/Label.h"
#include "kit/ui/TextLayout.h"

namespace tunavo {

using kit::ui::AttributedString;
using kit::ui::Font;

namespace {

constexpr unsigned LastTitleState = 4;
constexpr double MeasureBox = 1000;

void registerProperties(const kit::runtime::Class& cls) {
    // A new width does not refit the titles by itself; the next resizeFont reads it.
    kit::ui::InterfaceLoader::addProperty(
        cls, "widthPredefined", [](kit::Object& self, const kit::Value& value) -> kit::ErrorOr<void> {
            auto width = value.asReal();
            if (!width) return kit::fail(kit::ui::InterfaceLoader::ErrorDomain, 4, "expected a number");
            dynamic_cast<TNVButtonLocalised&>(self).setWidthPredefined(static_cast<float>(*width));
            return {};
        });
}

double measuredWidth(const AttributedString& text) {
    return text.boundingSize({0, 0}).width;
}

}  // namespace

KIT_DEFINE_CLASS_WITH_METHODS(TNVButtonLocalised, "TNVButtonLocalised", &registerProperties)

void TNVButtonLocalised::awakeFromNib() {
    Button::awakeFromNib();
    for (unsigned state = 0; state <= LastTitleState; ++state) {
        auto title = titleForState(state);
        // The base setter is called here so that the font is fitted once after the loop, not once
        // per state.
        if (title && !title->empty()) Button::setTitle(localizedText(*title), state);
    }
    resizeFont();
}

void TNVButtonLocalised::setTitle(const std::optional<std::string>& title, unsigned state) {
    Button::setTitle(title, state);
    resizeFont();
}

void TNVButtonLocalised::setAttributedTitle(const std::optional<AttributedString>& title, unsigned state) {
    Button::setAttributedTitle(title, state);
    resizeFont();
}

double TNVButtonLocalised::availableWidth() const {
    // Zero means no predefined width. Example: a 200-point frame, a 24-point image with insets of
    // 5 and 5, and title insets of 8 and 8 leave 200 - 34 - 16 = 150.
    double width = m_widthPredefined != 0 ? m_widthPredefined : frame().size.width;
    auto image = imageView().image();
    if (image) width -= imageEdgeInsets().left + imageEdgeInsets().right + image->size().width;
    return width - titleEdgeInsets().left - titleEdgeInsets().right;
}

void TNVButtonLocalised::resizeFont() {
    // One attributed title with a width above zero is enough to take the attributed path; plain
    // titles are then not fitted.
    std::optional<AttributedString> widest;
    double widestWidth = 0;
    std::string longest;
    for (unsigned state = 0; state <= LastTitleState; ++state) {
        auto attributed = attributedTitleForState(state);
        if (attributed && !attributed->empty()) {
            double width = measuredWidth(*attributed);
            if (width > widestWidth) {
                widest = *attributed;
                widestWidth = width;
            }
            continue;
        }
        std::string title = titleForState(state).value_or("");
        if (kit::ui::TextLayout::characterCount(title) > kit::ui::TextLayout::characterCount(longest))
            longest = title;
    }
    double available = availableWidth();
    // Nothing fits a width of zero or less: leave the font as it is rather than shrink forever.
    if (available <= 0) return;
    if (widest)
        fitAttributedTitles(*widest, available);
    else
        fitPlainTitle(longest, available);
}

void TNVButtonLocalised::fitAttributedTitles(AttributedString widest, double available) {
    std::optional<Font> smaller;
    // Shrinks a copy, since widest came by value, and takes the font at its first character for
    // the whole text. Starting at 12 points with 10.5 fitting, it tries 11.5, 11 and 10.5.
    while (measuredWidth(widest) > available) {
        auto font = widest.attributesAtIndex(0).font;
        if (!font) return;
        if (font->pointSize() - FontStep < SmallestFontSize) break;
        smaller = font->fontWithSize(font->pointSize() - FontStep);
        widest.setFont(*smaller);
    }
    if (!smaller) return;
    for (unsigned state = 0; state <= LastTitleState; ++state) {
        auto own = attributedTitleForState(state);
        if (!own) continue;
        own->setFont(*smaller);
        // The base setter again: this class's own would call resizeFont from inside resizeFont.
        Button::setAttributedTitle(*own, state);
    }
}

void TNVButtonLocalised::fitPlainTitle(const std::string& longest, double available) {
    Font font = titleLabel().font();
    // font is captured by reference, so each call measures the size reached so far.
    auto width = [&] {
        return kit::ui::TextLayout::boundingSize(longest, font, {MeasureBox, MeasureBox}).width;
    };
    while (width() > available && font.pointSize() - FontStep >= SmallestFontSize)
        font = font.fontWithSize(font.pointSize() - FontStep);
    titleLabel().setFont(font);
}

}  // namespace tunavo
