/*
 * Builds and runs a modal alert drawn from pictures: a panel with an optional title, an optional
 * message and a column of buttons, inside a view the size of the key window. Creation makes the
 * buttons first and then lays out the panel, which is rebuilt from scratch on each refresh while
 * the button objects are kept. A tap finds the button's position in m_buttons, and that index goes
 * through dismissal to the delegate. Showing and hiding run as chained animations that hold the
 * alert only weakly. Creation, showing and dismissal assert the main thread.
 */
#include "app/Shell/TNVCustomAlertView.h"

#include <cmath>

#include "kit/base/Log.h"
#include "kit/base/Thread.h"
#include "kit/runtime/Class.h"
#include "kit/ui/Action.h"
#include "kit/ui/Animator.h"
#include "kit/ui/Application.h"
#include "kit/ui/ImageView.h"
#include "kit/ui/Label.h"
#include "kit/ui/TextLayout.h"
#include "kit/ui/Upright.h"
#include "kit/ui/Window.h"

namespace tunavo {

using kit::ui::AffineTransform;
using kit::ui::Animator;
using kit::ui::Button;
using kit::ui::Color;
using kit::ui::Font;
using kit::ui::Image;
using kit::ui::ImageView;
using kit::ui::Rect;

namespace {

constexpr const char* TopImageName = "alert_top";
constexpr const char* MiddleImageName = "alert_middle";
constexpr const char* BottomImageName = "alert_bottom";
constexpr const char* LightButtonImageName = "alert_button_light";
constexpr const char* DarkButtonImageName = "alert_button_dark";
// Names the action in both the class registration and each button's target, so the two must stay
// equal.
constexpr const char* OnClickSelector = "onClick:";
constexpr double TitleFontSize = 17;
constexpr double MessageFontSize = 16;
constexpr double ButtonFontSize = 17;
constexpr double ButtonLeftCap = 5;
// Leaves the height practically open when text is measured, so only the label width forces line
// breaks.
constexpr double TextHeightLimit = 20000;
// Enters the panel height only when that height is computed, not when a caller gives one.
constexpr double ExtraHeight = 40;
constexpr double ButtonBottomMargin = 10;

// Gives null after logging when the picture is missing, so callers must allow for null.
std::shared_ptr<Image> picture(const char* name) {
    auto image = Image::imageNamed(name);
    if (!image) kit::logf("TNVCustomAlertView: no picture \"%s\"", name);
    return image;
}

// Counts a missing picture as zero by zero, which lets the layout arithmetic run without a null
// check.
kit::ui::Size pictureSize(const std::shared_ptr<Image>& image) {
    return image ? image->size() : kit::ui::Size{};
}

void registerCustomAlertMethods(const kit::runtime::Class& cls) {
    // The reference cast throws if the action is ever sent to an object of another class.
    kit::ui::addAction(cls, OnClickSelector, [](kit::Object& self, kit::Object* sender) {
        dynamic_cast<TNVCustomAlertView&>(self).onClick(sender);
    });
}

}  // namespace

KIT_DEFINE_CLASS_WITH_METHODS(TNVCustomAlertView, "TNVCustomAlertView", &registerCustomAlertMethods)

std::shared_ptr<TNVCustomAlertView> TNVCustomAlertView::initWithTitle(
    std::optional<std::string> title, std::optional<std::string> message,
    kit::Weak<CustomAlertViewDelegate> delegate, std::optional<std::string> cancelButtonTitle,
    std::vector<std::string> otherButtonTitles) {
    KIT_ASSERT_MAIN_THREAD();
    auto* window = kit::ui::Application::sharedApplication().keyWindow();
    // Without a key window the alert gets a zero size, and the panel is then centred on its
    // origin.
    auto alert = create(kit::ui::Rect{{0, 0}, window ? window->bounds().size : kit::ui::Size{}});
    alert->m_title = std::move(title);
    alert->m_message = std::move(message);
    alert->m_delegate = std::move(delegate);
    // Buttons must exist before the refresh, because their number sets the panel height and the
    // refresh places them.
    alert->buildButtons(cancelButtonTitle, otherButtonTitles);
    alert->refreshCustomAlertView();
    // The observer holds the alert weakly, so watching the orientation does not keep it alive.
    std::weak_ptr<TNVCustomAlertView> weak = alert;
    alert->m_orientationObserver = kit::ui::observeDeviceOrientation([weak] {
        if (auto a = weak.lock()) a->setProperRotation();
    });
    return alert;
}

// Puts the other buttons first and the cancel button last, so an index is also a position in
// m_buttons. With two other titles and a cancel title the others get 0 and 1 and cancel gets 2;
// without other titles cancel gets 0 and m_firstOtherButtonIndex is -1.
void TNVCustomAlertView::buildButtons(const std::optional<std::string>& cancelButtonTitle,
                                      const std::vector<std::string>& otherButtonTitles) {
    for (auto& title : otherButtonTitles)
        m_buttons.push_back(customAlertViewButtonWithTitle(title, static_cast<int32_t>(m_buttons.size())));
    m_firstOtherButtonIndex = otherButtonTitles.empty() ? -1 : 0;
    if (cancelButtonTitle) {
        // Set before the button is made, since the button maker compares its index with this field
        // to choose the dark picture.
        m_cancelButtonIndex = static_cast<int32_t>(m_buttons.size());
        m_buttons.push_back(customAlertViewButtonWithTitle(*cancelButtonTitle, m_cancelButtonIndex));
    }
}

std::shared_ptr<Button> TNVCustomAlertView::customAlertViewButtonWithTitle(const std::string& title,
                                                                           int32_t index) {
    auto button = Button::buttonWithType(kit::ui::ButtonType::Custom);
    auto background = picture(index == m_cancelButtonIndex ? DarkButtonImageName : LightButtonImageName);
    if (background) {
        // Leaves a single stretchable column after the left cap: a picture 30 wide gets a right
        // inset of 30 - 5 - 1 = 24. The lower bound of 0 covers pictures narrower than the cap.
        double right = std::max(0.0, background->size().width - ButtonLeftCap - 1);
        button->setBackgroundImage(background->resizableImageWithCapInsets({0, ButtonLeftCap, 0, right}),
                                   kit::ui::ControlStateNormal);
    }
    button->setTitle(title, kit::ui::ControlStateNormal);
    button->setTitleColor(Color::whiteColor(), kit::ui::ControlStateNormal);
    button->titleLabel().setTextAlignment(kit::ui::TextAlignment::Center);
    button->titleLabel().setFont(Font::boldSystemFontOfSize(ButtonFontSize));
    button->titleLabel().setShadowColor(Color::blackColor());
    button->titleLabel().setShadowOffset({0, -1});
    button->setUserInteractionEnabled(true);
    button->setExclusiveTouch(true);
    button->setAlpha(1);
    return button;
}

std::shared_ptr<kit::ui::Label> TNVCustomAlertView::makeLabel(const std::string& text, double fontSize,
                                                              Rect frame, bool bold) const {
    auto label = kit::ui::Label::create(frame);
    label->setText(text);
    label->setTextAlignment(kit::ui::TextAlignment::Center);
    // Zero lifts the line limit, so the label can show all the lines that were measured for it.
    label->setNumberOfLines(0);
    label->setTextColor(Color::whiteColor());
    label->setFont(bold ? Font::boldSystemFontOfSize(fontSize) : Font::systemFontOfSize(fontSize));
    label->setShadowColor(Color::blackColor());
    label->setShadowOffset({0, -1});
    label->setBackgroundColor(Color::clearColor());
    return label;
}

// Appends after all existing buttons, the cancel button included, and returns the new position:
// with three buttons present it returns 3. The button gets its frame, its target and its place in
// the panel at the next refresh.
int32_t TNVCustomAlertView::addButtonWithTitle(const std::string& title) {
    auto button = Button::buttonWithType(kit::ui::ButtonType::Custom);
    button->setTitle(title, kit::ui::ControlStateNormal);
    button->setExclusiveTouch(true);
    m_buttons.push_back(button);
    ++m_numberOfButtons;
    return static_cast<int32_t>(m_buttons.size()) - 1;
}

std::optional<std::string> TNVCustomAlertView::buttonTitleAtIndex(int32_t index) const {
    // Any index outside the list gives no title, including the -1 used for a dismissal without a
    // button.
    if (index < 0 || index >= static_cast<int32_t>(m_buttons.size())) return std::nullopt;
    return m_buttons[static_cast<size_t>(index)]->titleForState(kit::ui::ControlStateNormal);
}

// Changes the height relative to the present panel, whose fraction is cut off: 200.5 with h = 30
// gives 230. A sum of exactly 0 makes the refresh compute the natural height instead.
void TNVCustomAlertView::scaleFrameHeight(int h) {
    int current = m_alertView ? static_cast<int>(m_alertView->frame().height()) : 0;
    refreshCustomAlertViewWithHeight(current + h);
}

// Rebuilds the panel at the given height, or at a height computed from the content when it is 0.
// The width comes from the top picture. Labels and picture views are made anew, while the buttons
// move over from the old panel.
void TNVCustomAlertView::refreshCustomAlertViewWithHeight(int height) {
    auto top = picture(TopImageName), middle = picture(MiddleImageName), bottom = picture(BottomImageName);
    double W = std::trunc(pictureSize(top).width);
    double labelWidth = W - 2 * Margin;
    double topHeight = pictureSize(top).height, bottomHeight = pictureSize(bottom).height;

    Rect titleFrame, messageFrame;
    std::shared_ptr<kit::ui::Label> titleLabel, messageLabel;
    if (m_title) {
        double h = kit::ui::TextLayout::boundingSize(*m_title, Font::boldSystemFontOfSize(TitleFontSize),
                                                     {labelWidth, TextHeightLimit})
                       .height;
        titleFrame = {Margin, Margin, labelWidth, h};
        titleLabel = makeLabel(*m_title, TitleFontSize, titleFrame, true);
    }
    if (m_message) {
        double h = kit::ui::TextLayout::boundingSize(*m_message, Font::systemFontOfSize(MessageFontSize),
                                                     {labelWidth, TextHeightLimit})
                       .height;
        // Without a title, titleFrame stays empty and the message starts at Margin. With a title
        // 21 high it starts at Margin + 21 + Margin. The extra Margin in the height also counts
        // towards the computed panel height.
        messageFrame = {Margin, titleFrame.minY() + titleFrame.height() + Margin, labelWidth, h + Margin};
        messageLabel = makeLabel(*m_message, MessageFontSize, messageFrame, false);
    }
    double count = static_cast<double>(m_buttons.size());
    double H =
        height != 0
            ? height
            : std::trunc(ButtonPitch * count + titleFrame.height() + messageFrame.height() + ExtraHeight);

    auto topView = ImageView::createWithImage(top);
    topView->setFrame({0, 0, W, topHeight});
    auto middleView = ImageView::createWithImage(middle);
    // Overlaps the top picture by one point so no seam shows, and takes up whatever height the
    // other two leave. With H = 200, top 40 and bottom 50 it starts at 39 and is 111 high, so the
    // bottom picture runs from 150 to 200.
    middleView->setFrame({0, topHeight - 1, W, H - topHeight - bottomHeight + 1});
    middleView->setContentMode(kit::ui::ContentMode::ScaleToFill);
    auto bottomView = ImageView::createWithImage(bottom);
    bottomView->setFrame({0, middleView->frame().maxY(), W, bottomHeight});

    setBackgroundColor(Color::clearColor());
    if (m_alertView) m_alertView->removeFromSuperview();
    // Halves are rounded down to keep the origin on whole points when the alert's own half size is
    // whole: W = 285 in a width of 320 gives x = 160 - 142 = 18.
    double halfW = std::floor(W / 2), halfH = std::floor(H / 2);
    m_alertView =
        kit::ui::View::create(Rect{frame().width() * 0.5 - halfW, frame().height() * 0.5 - halfH, W, H});
    m_alertView->addSubview(topView);
    m_alertView->addSubview(middleView);
    m_alertView->addSubview(bottomView);
    if (titleLabel) m_alertView->addSubview(titleLabel);
    if (messageLabel) m_alertView->addSubview(messageLabel);

    auto self = sharedFromThis();
    for (size_t i = 0; i < m_buttons.size(); ++i) {
        auto& button = m_buttons[i];
        // Stacks the buttons upwards from the bottom edge, so a taller panel adds space above
        // them. With two buttons the first starts two pitches plus 10 above the bottom, the second
        // one pitch plus 10.
        button->setFrame({Margin,
                          H - ButtonPitch * count - ButtonBottomMargin + ButtonPitch * static_cast<double>(i),
                          labelWidth, ButtonHeight});
        // The buttons outlive each panel, so the earlier target is removed first and a refresh
        // does not add a second one.
        button->removeTarget(this, OnClickSelector, kit::ui::ControlEventTouchUpInside);
        button->addTarget(self, OnClickSelector, kit::ui::ControlEventTouchUpInside);
        m_alertView->addSubview(button);
    }
    // Index 0 puts the panel behind any other subviews of the alert.
    insertSubview(m_alertView, 0);
    m_numberOfButtons = static_cast<int32_t>(m_buttons.size());
}

// Tells the delegate before the alert enters the window and again once the entry animation has
// started, not when it has ended.
void TNVCustomAlertView::show() {
    KIT_ASSERT_MAIN_THREAD();
    auto self = std::static_pointer_cast<TNVCustomAlertView>(sharedFromThis());
    auto* window = kit::ui::Application::sharedApplication().keyWindow();
    // An alert already on screen is first dismissed without animation, so the delegate receives
    // the dismissal calls with index -1 before the new presentation. The local self keeps the
    // alert alive while it is out of the window.
    if (window && superview() == window) dismissWithClickedButtonIndex(-1, false);
    if (auto d = delegate()) d->willPresentCustomAlertView(*this);
    if (window)
        window->addSubview(self);
    else
        kit::log("TNVCustomAlertView: no key window to show in");
    animateIn();
    if (auto d = delegate()) d->didPresentCustomAlertView(*this);
    setProperRotation(true);
}

// Runs three scale steps, ending at identity. The later steps are defined first because each is
// captured by the one before it, and an alert released midway simply ends the chain.
void TNVCustomAlertView::animateIn() {
    setTransform(AffineTransform::scale(EntryStartScale, EntryStartScale));
    std::weak_ptr<TNVCustomAlertView> weak = std::static_pointer_cast<TNVCustomAlertView>(sharedFromThis());
    // Each phase starts the next when it stops.
    auto phase3 = [weak] {
        auto self = weak.lock();
        if (!self) return;
        Animator::beginAnimations("bounceIn3");
        Animator::setAnimationDuration(EntryPhase3Duration);
        self->setRotationWithMatrix(AffineTransform::identity());
        Animator::commitAnimations();
    };
    auto phase2 = [weak, phase3] {
        auto self = weak.lock();
        if (!self) return;
        Animator::beginAnimations("bounceIn2");
        Animator::setAnimationDuration(EntryPhase2Duration);
        Animator::setAnimationDidStop(phase3);
        self->setRotationWithMatrix(AffineTransform::scale(EntryPhase2Scale, EntryPhase2Scale));
        Animator::commitAnimations();
    };
    Animator::beginAnimations("bounceIn1");
    Animator::setAnimationDuration(EntryPhase1Duration);
    Animator::setAnimationDidStop(phase2);
    setRotationWithMatrix(AffineTransform::scale(EntryPhase1Scale, EntryPhase1Scale));
    Animator::commitAnimations();
}

// Calls the delegate in a fixed order: clicked, cancel if the index is the cancel button's, will
// dismiss, and finally did dismiss from hide. When animated, this returns before the last call,
// which waits for the fade to stop.
void TNVCustomAlertView::dismissWithClickedButtonIndex(int32_t index, bool animated) {
    KIT_ASSERT_MAIN_THREAD();
    // Keeps the alert alive if a delegate drops its last reference during a callback. The delegate
    // itself is fetched again before each call, since a callback may release it too.
    auto self = sharedFromThis();
    if (auto d = delegate()) d->customAlertViewClickedButtonAtIndex(*this, index);
    if (index == m_cancelButtonIndex)
        if (auto d = delegate()) d->customAlertViewCancel(*this);
    if (auto d = delegate()) d->customAlertViewWillDismissWithButtonIndex(*this, index);
    if (animated)
        animateOut(index);
    else
        hide(index);
}

void TNVCustomAlertView::animateOut(int32_t index) {
    std::weak_ptr<TNVCustomAlertView> weak = std::static_pointer_cast<TNVCustomAlertView>(sharedFromThis());
    Animator::beginAnimations("fadeOut");
    Animator::setAnimationDuration(ExitFadeDuration);
    Animator::setAnimationDidStop([weak, index] {
        if (auto self = weak.lock()) self->animateOutEnd(index);
    });
    setAlpha(0);
    Animator::commitAnimations();
}

void TNVCustomAlertView::animateOutEnd(int32_t index) {
    Animator::beginAnimations("resetOut");
    Animator::setAnimationDuration(ExitResetDuration);
    setTransform(AffineTransform::identity());
    Animator::commitAnimations();
    // Follows the commit directly, so the alert leaves its superview without waiting for the
    // transform reset to finish.
    hide(index);
}

// The delegate hears of the dismissal while the alert is still in its superview. The local
// reference covers both that callback and the removal, either of which may release the last owner.
void TNVCustomAlertView::hide(int32_t index) {
    auto self = sharedFromThis();
    if (auto d = delegate()) d->customAlertViewDidDismissWithButtonIndex(*this, index);
    removeFromSuperview();
}

// Every entry step passes through here, so its scale is combined with the upright transform rather
// than replacing it.
void TNVCustomAlertView::setRotationWithMatrix(const AffineTransform& transform) {
    setTransform(kit::ui::uprightConcat(transform));
}

void TNVCustomAlertView::setProperRotation(bool animated) {
    kit::ui::turnUpright(*this, animated ? RotationDuration : 0);
}

// Matches the sender by identity, so buttons with equal titles stay distinct; a sender that is not
// in the list does nothing.
void TNVCustomAlertView::onClick(kit::Object* sender) {
    for (size_t i = 0; i < m_buttons.size(); ++i)
        if (m_buttons[i].get() == sender) return dismissWithClickedButtonIndex(static_cast<int32_t>(i), true);
}

}  // namespace tunavo
