/*
 * Keeps the shown alerts in one list with one shared window, and leaves only the last visible.
 * show measures the panel, adds it to the window and appends it to the list. A tap passes through
 * buttonTapped and dismissWithClickedButtonIndex to finishDismissal, at once or after a delay,
 * where the alert leaves the list and the one beneath reappears. m_visible and m_dismissing make
 * repeated taps and dismissals harmless, and a button is known throughout by its index in
 * m_buttonTitles.
 */
#include "kit/ui/AlertView.h"

#include <algorithm>

#include "kit/base/Log.h"
#include "kit/base/Thread.h"
#include "kit/foundation/loop/Queues.h"
#include "kit/runtime/Class.h"
#include "kit/ui/AlertMetrics.h"
#include "kit/ui/Button.h"
#include "kit/ui/Label.h"
#include "kit/ui/Screen.h"
#include "kit/ui/Window.h"

namespace kit::ui {

KIT_DEFINE_CLASS(AlertView, "UIAlertView")

namespace {

constexpr double TitleSize = 17;
constexpr double MessageSize = 13;

// The window alerts show in, above every other, and the alerts shown in it (last on top).
struct AlertStack {
    // Created by the first show and then reused; it is hidden, not destroyed, when the last alert
    // goes.
    std::shared_ptr<Window> window;
    // These strong references keep an alert alive after its creator has dropped it.
    std::vector<std::shared_ptr<AlertView>> alerts;
};

AlertStack& stack() {
    static AlertStack s;
    return s;
}

void showTopOnly() {
    auto& s = stack();
    // With three alerts, 0 and 1 are hidden and 2 is shown. This must run after each change of the
    // list, or a dismissed alert would leave the one beneath it hidden.
    for (size_t i = 0; i < s.alerts.size(); ++i) s.alerts[i]->setHidden(i + 1 != s.alerts.size());
    // An empty list hides the window too, since its translucent background would otherwise go on
    // dimming the screen.
    if (s.window) s.window->setHidden(s.alerts.empty());
}

}  // namespace

AlertView::AlertView(std::string title, std::string message, kit::Weak<AlertViewDelegate> delegate,
                     std::optional<std::string> cancelButtonTitle,
                     std::vector<std::string> otherButtonTitles) {
    setBackgroundColor(Color::white(0.97));
    layer().setCornerRadius(12);
    setClipsToBounds(true);
    m_titleLabel = Label::create();
    m_titleLabel->setFont(Font::boldSystemFontOfSize(TitleSize));
    m_titleLabel->setTextAlignment(TextAlignment::Center);
    m_titleLabel->setNumberOfLines(0);
    m_messageLabel = Label::create();
    m_messageLabel->setFont(Font::systemFontOfSize(MessageSize));
    m_messageLabel->setTextAlignment(TextAlignment::Center);
    m_messageLabel->setNumberOfLines(0);
    addSubview(m_titleLabel);
    addSubview(m_messageLabel);
    // The setters write into the labels, which therefore have to exist by now.
    setTitle(std::move(title));
    setMessage(std::move(message));
    m_delegate = std::move(delegate);
    // The cancel button is added first and so gets index 0, with the others from 1. Without one,
    // the others start at 0.
    if (cancelButtonTitle) m_cancelButtonIndex = addButtonWithTitle(*cancelButtonTitle);
    for (auto& other : otherButtonTitles) addButtonWithTitle(other);
}

void AlertView::setTitle(std::string title) {
    m_title = std::move(title);
    m_titleLabel->setText(m_title);
    setNeedsLayout();
}

void AlertView::setMessage(std::string message) {
    m_message = std::move(message);
    m_messageLabel->setText(m_message);
    setNeedsLayout();
}

int64_t AlertView::addButtonWithTitle(const std::string& title) {
    m_buttonTitles.push_back(title);
    rebuildButtons();
    return numberOfButtons() - 1;
}

std::optional<std::string> AlertView::buttonTitleAtIndex(int64_t index) const {
    if (index < 0 || index >= numberOfButtons()) return std::nullopt;
    return m_buttonTitles[static_cast<size_t>(index)];
}

// With cancel at 0 and one more button the result is 1; with cancel last, as in a sheet, it is 0.
// It is -1 when there is no button besides cancel.
int64_t AlertView::firstOtherButtonIndex() const {
    for (int64_t i = 0; i < numberOfButtons(); ++i)
        if (i != m_cancelButtonIndex) return i;
    return -1;
}

// Makes every button anew from the titles, since index and font are fixed when a button is made. A
// cancel index set later changes the font only at the next rebuild.
void AlertView::rebuildButtons() {
    for (auto& b : m_buttons) b->removeFromSuperview();
    m_buttons.clear();
    for (int64_t i = 0; i < numberOfButtons(); ++i) {
        auto button = Button::buttonWithType(ButtonType::System);
        button->setTitle(m_buttonTitles[static_cast<size_t>(i)], ControlStateNormal);
        if (i == m_cancelButtonIndex) button->titleLabel().setFont(Font::boldSystemFontOfSize(TitleSize));
        // The alert owns its buttons, so the handler captures a plain this; a shared pointer here
        // would form a cycle and keep the alert alive.
        button->addHandler([this, i](Control&) { buttonTapped(i); }, ControlEventTouchUpInside);
        addSubview(button);
        m_buttons.push_back(button);
    }
    setNeedsLayout();
}

Rect AlertView::panelFrame(Size screen, double height) const {
    return {(screen.width - Width) / 2, (screen.height - height) / 2, Width, height};
}

void AlertView::layoutSubviews() {
    double width = bounds().width();
    double y = AlertPadding;
    for (Label* label : {m_titleLabel.get(), m_messageLabel.get()}) {
        // An empty text takes no space. show skips the same labels when it adds up the height, and
        // the two must agree.
        if (label->text().empty()) continue;
        label->setPreferredMaxLayoutWidth(width - 2 * AlertPadding);
        double h = label->intrinsicContentSize().height;
        label->setFrame({AlertPadding, y, width - 2 * AlertPadding, h});
        y += h + 4;
    }
    y += AlertPadding;
    // Exactly two buttons share a row, each 135 wide in a panel of 270; any other number is
    // stacked, one row each.
    bool sideBySide = m_buttons.size() == 2;
    for (size_t i = 0; i < m_buttons.size(); ++i) {
        if (sideBySide)
            m_buttons[i]->setFrame({width / 2 * static_cast<double>(i), y, width / 2, AlertButtonHeight});
        else
            m_buttons[i]->setFrame(
                {0, y + AlertButtonHeight * static_cast<double>(i), width, AlertButtonHeight});
    }
}

void AlertView::show() {
    KIT_ASSERT_MAIN_THREAD();
    auto& s = stack();
    auto self = std::static_pointer_cast<AlertView>(sharedFromThis());
    // Showing an alert that is already in the list changes nothing, so it can't be listed twice.
    if (std::find(s.alerts.begin(), s.alerts.end(), self) != s.alerts.end()) return;
    Rect screen = Screen::mainScreen().bounds();
    if (!s.window) {
        s.window = Window::create(screen);
        s.window->setWindowLevel(WindowLevelAlert);
        s.window->setBackgroundColor(Color::white(0, 0.4));
    }
    s.window->setFrame(screen);
    // Measure the panel: labels, then the buttons' rows.
    setFrame(panelFrame(screen.size, 0));
    // This first pass runs at height 0, because only the width matters for wrapping. It gives the
    // labels the heights that are summed below.
    layoutSubviews();
    double height = AlertPadding;
    for (Label* label : {m_titleLabel.get(), m_messageLabel.get()})
        if (!label->text().empty()) height += label->frame().size.height + 4;
    // Follows the spacing of layoutSubviews. Without texts, two buttons give 16 + 16 + 44 = 76,
    // and three give 16 + 16 + 132 = 164.
    height += AlertPadding +
              AlertButtonHeight * (m_buttons.size() == 2 ? 1.0 : static_cast<double>(m_buttons.size()));
    setFrame(panelFrame(screen.size, height));
    s.window->addSubview(self);
    s.alerts.push_back(self);
    m_visible = true;
    m_dismissing = false;
    showTopOnly();
}

void AlertView::buttonTapped(int64_t index) {
    if (m_dismissing) return;
    // The delegate may drop the last outside reference during its call; this one keeps the alert
    // alive until the method ends.
    auto keep = sharedFromThis();
    if (auto d = m_delegate.lock()) d->clickedButtonAtIndex(*this, index);
    // If the delegate has already dismissed the alert from its clicked call, this second request
    // returns early, whether that dismissal is finished or still waiting.
    dismissWithClickedButtonIndex(index, true);
}

void AlertView::dismissWithClickedButtonIndex(int64_t index, bool animated) {
    if (!m_visible || m_dismissing) return;
    // Set before the delegate is told, so a dismissal requested from inside
    // willDismissWithButtonIndex is ignored rather than started again.
    m_dismissing = true;
    auto keep = std::static_pointer_cast<AlertView>(sharedFromThis());
    if (auto d = m_delegate.lock()) d->willDismissWithButtonIndex(*this, index);
    if (!animated) {
        finishDismissal(index);
        return;
    }
    // The closure owns a reference, so the alert still exists when the delay is over.
    kit::MainQueue::after(DismissDuration, [keep, index] { keep->finishDismissal(index); });
}

void AlertView::finishDismissal(int64_t index) {
    // Leaving the list and the superview can release the alert's other owners, while its members
    // are still used below.
    auto keep = std::static_pointer_cast<AlertView>(sharedFromThis());
    auto& s = stack();
    std::erase(s.alerts, keep);
    removeFromSuperview();
    m_visible = false;
    m_dismissing = false;
    showTopOnly();
    // Comes last, when the list and flags are up to date: the delegate sees the new topAlert and
    // can show this same alert again.
    if (auto d = m_delegate.lock()) d->didDismissWithButtonIndex(*this, index);
}

// The pointer doesn't own the alert, so it must not be kept beyond the alert's dismissal.
AlertView* AlertView::topAlert() {
    auto& s = stack();
    return s.alerts.empty() ? nullptr : s.alerts.back().get();
}

std::vector<std::string> AlertView::dumpTexts() const {
    return {};
}

}  // namespace kit::ui
