// The older alert (and, through ActionSheet, the older action sheet): a title, a message and indexed buttons,
// shown in the application's alert window above everything else. The delegate hears clicked, then
// will-dismiss, then (after the dismissal's DismissDuration on the run loop clock) did-dismiss. A later alert
// covers an earlier one until it goes. The alert window keeps shown alerts alive; main thread.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "kit/base/Weak.h"
#include "kit/ui/View.h"

namespace kit::ui {

class AlertView;
class Button;
class Label;
class Window;

class AlertViewDelegate {
public:
    virtual ~AlertViewDelegate() = default;
    virtual void clickedButtonAtIndex(AlertView&, int64_t /*index*/) {}
    virtual void willDismissWithButtonIndex(AlertView&, int64_t /*index*/) {}
    virtual void didDismissWithButtonIndex(AlertView&, int64_t /*index*/) {}
};

class AlertView : public View {
    KIT_OBJECT(AlertView, View)
public:
    const std::string& title() const { return m_title; }
    void setTitle(std::string title);
    const std::string& message() const { return m_message; }
    void setMessage(std::string message);
    void setDelegate(kit::Weak<AlertViewDelegate> delegate) { m_delegate = std::move(delegate); }

    int64_t addButtonWithTitle(const std::string& title);
    int64_t numberOfButtons() const { return static_cast<int64_t>(m_buttonTitles.size()); }
    // Empty past the end.
    std::optional<std::string> buttonTitleAtIndex(int64_t index) const;
    int64_t cancelButtonIndex() const { return m_cancelButtonIndex; }
    void setCancelButtonIndex(int64_t index) { m_cancelButtonIndex = index; }
    int64_t firstOtherButtonIndex() const;

    void show();
    void dismissWithClickedButtonIndex(int64_t index, bool animated);
    // Shown and not yet gone (also while a later alert covers it).
    bool isVisible() const { return m_visible; }
    // The alert on top, or null.
    static AlertView* topAlert();

    void layoutSubviews() override;
    std::vector<std::string> dumpTexts() const override;

    static constexpr double DismissDuration = 0.2;
    static constexpr double Width = 270;

protected:
    // Where the panel goes in the alert window: centred for an alert, at the bottom for a sheet.
    virtual Rect panelFrame(Size screen, double height) const;
    void rebuildButtons();

    // initWithTitle:message:delegate:cancelButtonTitle:otherButtonTitles:
    explicit AlertView(std::string title = "", std::string message = "",
                       kit::Weak<AlertViewDelegate> delegate = {},
                       std::optional<std::string> cancelButtonTitle = std::nullopt,
                       std::vector<std::string> otherButtonTitles = {});

private:
    void buttonTapped(int64_t index);
    void finishDismissal(int64_t index);

    std::string m_title;
    std::string m_message;
    kit::Weak<AlertViewDelegate> m_delegate;
    std::vector<std::string> m_buttonTitles;
    std::vector<std::shared_ptr<Button>> m_buttons;
    std::shared_ptr<Label> m_titleLabel;
    std::shared_ptr<Label> m_messageLabel;
    int64_t m_cancelButtonIndex = -1;
    bool m_visible = false;
    bool m_dismissing = false;
};

}  // namespace kit::ui
