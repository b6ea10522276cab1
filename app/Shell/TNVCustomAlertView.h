// An alert the application draws itself from five bundle pictures: title, message, further buttons and a
// cancel button that always comes last. It bounces in with three scale phases, fades out, and turns with
// the status bar. Only the saved-item dialog makes one, on systems older than 7.0. The key window holds it
// while shown; the delegate is weak. Main thread.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "kit/base/Weak.h"
#include "kit/foundation/loop/Subscription.h"
#include "kit/ui/Button.h"
#include "kit/ui/View.h"

namespace tunavo {

class TNVCustomAlertView;

// Every call is optional.
class CustomAlertViewDelegate {
public:
    virtual ~CustomAlertViewDelegate() = default;
    virtual void customAlertViewClickedButtonAtIndex(TNVCustomAlertView&, int32_t /*index*/) {}
    virtual void customAlertViewDidDismissWithButtonIndex(TNVCustomAlertView&, int32_t /*index*/) {}
    virtual void customAlertViewWillDismissWithButtonIndex(TNVCustomAlertView&, int32_t /*index*/) {}
    virtual void customAlertViewCancel(TNVCustomAlertView&) {}
    virtual void didPresentCustomAlertView(TNVCustomAlertView&) {}
    virtual void willPresentCustomAlertView(TNVCustomAlertView&) {}
};

class TNVCustomAlertView : public kit::ui::View {
    KIT_OBJECT(TNVCustomAlertView, kit::ui::View)
public:
    static std::shared_ptr<TNVCustomAlertView> initWithTitle(std::optional<std::string> title,
                                                             std::optional<std::string> message,
                                                             kit::Weak<CustomAlertViewDelegate> delegate,
                                                             std::optional<std::string> cancelButtonTitle,
                                                             std::vector<std::string> otherButtonTitles);

    void scaleFrameHeight(int h);
    // Appends a plain button without laying out or connecting it; returns its index.
    int32_t addButtonWithTitle(const std::string& title);
    // Empty for an index below 0 or not below the count.
    std::optional<std::string> buttonTitleAtIndex(int32_t index) const;
    void dismissWithClickedButtonIndex(int32_t index, bool animated);
    // The end of every dismissal: did-dismiss, then out of the window.
    void hide(int32_t index);
    void setProperRotation() { setProperRotation(true); }
    void setProperRotation(bool animated);
    // Re-showing an alert that is up dismisses it with -1 first.
    void show();
    void setRotationWithMatrix(const kit::ui::AffineTransform& transform);
    std::shared_ptr<kit::ui::Button> customAlertViewButtonWithTitle(const std::string& title, int32_t index);
    void refreshCustomAlertView() { refreshCustomAlertViewWithHeight(0); }
    // 0 computes the height from the texts and the buttons.
    void refreshCustomAlertViewWithHeight(int height);
    void onClick(kit::Object* sender);

    std::shared_ptr<kit::ui::View> alertView() const { return m_alertView; }
    int32_t cancelButtonIndex() const { return m_cancelButtonIndex; }
    int32_t firstOtherButtonIndex() const { return m_firstOtherButtonIndex; }
    const std::optional<std::string>& message() const { return m_message; }
    int32_t numberOfButtons() const { return m_numberOfButtons; }
    const std::optional<std::string>& title() const { return m_title; }
    void setDelegate(kit::Weak<CustomAlertViewDelegate> delegate) { m_delegate = std::move(delegate); }
    const std::vector<std::shared_ptr<kit::ui::Button>>& buttons() const { return m_buttons; }

    static constexpr double EntryStartScale = 0.6;
    static constexpr double EntryPhase1Duration = 0.2, EntryPhase1Scale = 1.1;
    static constexpr double EntryPhase2Duration = 0.1428571, EntryPhase2Scale = 0.9;
    static constexpr double EntryPhase3Duration = 0.1333333;
    static constexpr double ExitFadeDuration = 0.1428571;
    static constexpr double ExitResetDuration = 0.2;
    static constexpr double RotationDuration = 0.8;
    static constexpr double ButtonPitch = 48, ButtonHeight = 43, Margin = 10;

protected:
    explicit TNVCustomAlertView(kit::ui::Rect frame = {}) : kit::ui::View(frame) {}

private:
    void buildButtons(const std::optional<std::string>& cancelButtonTitle,
                      const std::vector<std::string>& otherButtonTitles);
    std::shared_ptr<kit::ui::Label> makeLabel(const std::string& text, double fontSize, kit::ui::Rect frame,
                                              bool bold) const;
    void animateIn();
    void animateOut(int32_t index);
    void animateOutEnd(int32_t index);
    std::shared_ptr<CustomAlertViewDelegate> delegate() const { return m_delegate.lock(); }

    std::shared_ptr<kit::ui::View> m_alertView;
    int32_t m_cancelButtonIndex = -1;
    int32_t m_firstOtherButtonIndex = -1;
    std::optional<std::string> m_message;
    int32_t m_numberOfButtons = 0;
    std::optional<std::string> m_title;
    kit::Weak<CustomAlertViewDelegate> m_delegate;
    std::vector<std::shared_ptr<kit::ui::Button>> m_buttons;
    kit::Subscription m_orientationObserver;
};

}  // namespace tunavo
