/*
 * Shows a title, an image and a background image that depend on the control's state. Setters store
 * a value for one state in m_looks and call updateForState, which looks up the values for the
 * current state and hands them to the label and the image view. Changes of state take the same
 * path through stateDidChange. layoutSubviews then centres image and title side by side, while the
 * background has no view of its own and is painted by drawRect.
 */
#include "kit/ui/Button.h"

#include <algorithm>
#include <cmath>

#include "kit/runtime/Class.h"
#include "kit/ui/GraphicsContext.h"
#include "kit/ui/ImageView.h"
#include "kit/ui/Label.h"

namespace kit::ui {

KIT_DEFINE_CLASS(Button, "UIButton")

namespace {
constexpr double TitleFontSize = 15;
// How opaque the normal picture of a disabled button is drawn.
constexpr double DisabledImageAlpha = 0.35;
}  // namespace

std::shared_ptr<Button> Button::buttonWithType(ButtonType type) {
    auto button = create();
    button->m_type = type;
    // The title colour depends on the type, so what the constructor set up must be worked out
    // again.
    button->updateForState();
    return button;
}

Button::Button(Rect frame) : Control(frame) {
    m_imageView = ImageView::create();
    m_titleLabel = Label::create();
    m_titleLabel->setFont(Font::systemFontOfSize(TitleFontSize));
    m_titleLabel->setTextAlignment(TextAlignment::Center);
    // A title too long for the button keeps its start and end, as the platform's buttons do.
    m_titleLabel->setLineBreakMode(LineBreakMode::TruncatingMiddle);
    addSubview(m_imageView);
    addSubview(m_titleLabel);
    // Comes last because it writes to both subviews.
    updateForState();
}

template <class Field>
auto Button::lookFor(unsigned state, Field field) const -> std::remove_cvref_t<decltype(StateLook{}.*field)> {
    auto own = m_looks.find(state);
    if (own != m_looks.end() && own->second.*field) return own->second.*field;
    auto normal = m_looks.find(ControlStateNormal);
    if (normal != m_looks.end()) return normal->second.*field;
    return {};
}

std::optional<std::string> Button::titleForState(unsigned state) const {
    return lookFor(state, &StateLook::title);
}
std::optional<AttributedString> Button::attributedTitleForState(unsigned state) const {
    return lookFor(state, &StateLook::attributedTitle);
}
Color Button::titleColorForState(unsigned state) const {
    auto color = lookFor(state, &StateLook::titleColor);
    // A colour set for the normal state is found here for the other states too, so it also
    // replaces the grey of a disabled system button.
    if (color) return *color;
    if (m_type == ButtonType::System)
        return (state & ControlStateDisabled) ? Color::white(0.6) : tintColor().value_or(Color::tintColor());
    return Color::whiteColor();
}
std::shared_ptr<Image> Button::imageForState(unsigned state) const {
    return lookFor(state, &StateLook::image);
}
std::shared_ptr<Image> Button::backgroundImageForState(unsigned state) const {
    return lookFor(state, &StateLook::backgroundImage);
}

void Button::setTitle(const std::optional<std::string>& title, unsigned state) {
    // Storing nullopt takes the state's own title away, and the normal one shows again.
    m_looks[state].title = title;
    updateForState();
}

void Button::setAttributedTitle(const std::optional<AttributedString>& title, unsigned state) {
    m_looks[state].attributedTitle = title;
    updateForState();
}

void Button::setTitleColor(std::optional<Color> color, unsigned state) {
    m_looks[state].titleColor = color;
    updateForState();
}

void Button::setImage(std::shared_ptr<Image> image, unsigned state) {
    m_looks[state].image = std::move(image);
    updateForState();
}

void Button::setBackgroundImage(std::shared_ptr<Image> image, unsigned state) {
    m_looks[state].backgroundImage = std::move(image);
    updateForState();
}

void Button::setContentEdgeInsets(EdgeInsets insets) {
    m_contentInsets = insets;
    setNeedsLayout();
}
void Button::setTitleEdgeInsets(EdgeInsets insets) {
    m_titleInsets = insets;
    setNeedsLayout();
}
void Button::setImageEdgeInsets(EdgeInsets insets) {
    m_imageInsets = insets;
    setNeedsLayout();
}

void Button::setAdjustsImageWhenDisabled(bool adjusts) {
    m_adjustsImageWhenDisabled = adjusts;
    updateForState();
}

void Button::stateDidChange() {
    updateForState();
}

void Button::updateForState() {
    // The label is created after the image view, so once it exists both can be used below.
    if (!m_titleLabel) return;
    unsigned s = state();
    // An attributed title wins over a plain one. As the lookup falls back to the normal state, a
    // normal attributed title even hides a plain title set for the current state.
    if (auto attributed = attributedTitleForState(s)) {
        m_titleLabel->setAttributedText(*attributed);
    } else {
        m_titleLabel->setText(titleForState(s).value_or(""));
    }
    m_titleLabel->setTextColor(titleColorForState(s));
    m_imageView->setImage(imageForState(s));
    auto disabledLook = m_looks.find(ControlStateDisabled);
    // An image set for the disabled state is shown at full strength; only a borrowed one is faded.
    const bool ownDisabledImage = disabledLook != m_looks.end() && disabledLook->second.image;
    const bool faded = (s & ControlStateDisabled) && m_adjustsImageWhenDisabled && !ownDisabledImage;
    // The alpha is written on each update, so a button that is enabled again gets its full opacity
    // back.
    m_imageView->setAlpha(faded ? DisabledImageAlpha : 1);
    invalidateIntrinsicContentSize();
    setNeedsLayout();
    setNeedsDisplay();
}

// Image and title stand side by side, so their widths add up while the larger height counts. A 60
// by 18 title, a 20 by 20 image and content insets of 10 at the sides and 5 above and below give
// 100 by 30. A 120 by 25 background raises that to 120 by 30.
Size Button::intrinsicContentSize() const {
    Size title = m_titleLabel->intrinsicContentSize();
    auto image = m_imageView->image();
    Size imageSize = image ? image->size() : Size{};
    auto background = backgroundImageForState(state());
    Size backgroundSize = background ? background->size() : Size{};
    double width = title.width + imageSize.width + m_contentInsets.left + m_contentInsets.right;
    double height = std::max(title.height, imageSize.height) + m_contentInsets.top + m_contentInsets.bottom;
    return {std::max(width, backgroundSize.width), std::max(height, backgroundSize.height)};
}

void Button::layoutSubviews() {
    Rect b = bounds();
    Rect content{b.minX() + m_contentInsets.left, b.minY() + m_contentInsets.top,
                 b.width() - m_contentInsets.left - m_contentInsets.right,
                 b.height() - m_contentInsets.top - m_contentInsets.bottom};
    auto image = m_imageView->image();
    Size imageSize = image ? image->size() : Size{};
    Size titleSize = m_titleLabel->intrinsicContentSize();
    // The image keeps its full size, and the title gets at most the width left beside it, never
    // less than zero.
    double available =
        std::max(0.0, content.width() - imageSize.width - m_titleInsets.left - m_titleInsets.right);
    titleSize.width = std::min(titleSize.width, available);
    // Centres the pair as one block. In a content area from 0 to 200, a 20 wide image and a 60
    // wide title start at x = 60, with the title at 80.
    double x = content.midX() - (imageSize.width + titleSize.width) / 2;
    m_imageView->setFrame({x + m_imageInsets.left - m_imageInsets.right,
                           content.midY() - imageSize.height / 2, imageSize.width, imageSize.height});
    m_titleLabel->setFrame(
        {x + imageSize.width + m_titleInsets.left - m_titleInsets.right,
         content.midY() - titleSize.height / 2 + (m_titleInsets.top - m_titleInsets.bottom) / 2,
         titleSize.width, titleSize.height});
}

void Button::drawRect(GraphicsContext& context, const Rect&) {
    // The background fills the whole bounds; the content insets don't apply to it.
    if (auto background = backgroundImageForState(state())) context.drawImage(*background, bounds());
}

std::vector<std::string> Button::dumpTexts() const {
    if (m_titleLabel->text().empty()) return {};
    return {m_titleLabel->text()};
}

}  // namespace kit::ui
