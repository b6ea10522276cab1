// An alert of the publisher's components: title, message, a cancel button and further buttons whose
// handlers run when chosen. Shown with the alert controller where the system has one, else with the older
// alert view; on a given screen or in an alert-level window of its own. While shown it keeps itself alive,
// so its creator may drop it right after show. show may be called on any thread; the rest on the main
// thread.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/Promotion/ORNAlertButton.h"
#include "app/Promotion/ORNMessageWindow.h"
#include "kit/runtime/Object.h"
#include "kit/ui/AlertView.h"
#include "kit/ui/Color.h"
#include "kit/ui/ViewController.h"

namespace tunavo {

class ORNAlert : public kit::Object, public kit::ui::AlertViewDelegate {
    KIT_OBJECT(ORNAlert, kit::Object)
public:
    const std::optional<std::string>& title() const { return m_title; }
    void setTitle(std::optional<std::string> title) { m_title = std::move(title); }
    const std::optional<std::string>& message() const { return m_message; }
    void setMessage(std::optional<std::string> message) { m_message = std::move(message); }
    const std::optional<kit::ui::Color>& tintColor() const { return m_tintColor; }
    void setTintColor(std::optional<kit::ui::Color> color) { m_tintColor = color; }
    // Any screen that can present another.
    std::shared_ptr<kit::ui::ViewController> presentingController() const { return m_presentingController; }
    void setPresentingController(std::shared_ptr<kit::ui::ViewController> controller) {
        m_presentingController = std::move(controller);
    }
    std::shared_ptr<ORNAlertButton> cancelButton() const { return m_cancelButton; }
    // Refused buttons (see verifyAlertButton) change nothing.
    void setCancelButton(std::shared_ptr<ORNAlertButton> button);
    void addButton(std::shared_ptr<ORNAlertButton> button);
    const std::vector<std::shared_ptr<ORNAlertButton>>& buttons() const { return m_buttons; }
    std::shared_ptr<ORNMessageWindow> alertWindow() const { return m_alertWindow; }

    // Any thread: presents on the main queue; the posted work holds the alert.
    void show();
    // Only a button of this kind, in no alert yet, with a non-empty title.
    static bool verifyAlertButton(const std::shared_ptr<kit::Object>& object);
    void keep();
    void free();
    void showUsingAlertView();
    void clickedButtonAtIndex(kit::ui::AlertView& alertView, int64_t index) override;
    void showUsingAlertController();

protected:
    ORNAlert() = default;

private:
    void present();
    std::optional<std::string> m_title;
    std::optional<std::string> m_message;
    std::optional<kit::ui::Color> m_tintColor;
    std::shared_ptr<kit::ui::ViewController> m_presentingController;
    std::shared_ptr<ORNAlertButton> m_cancelButton;
    std::vector<std::shared_ptr<ORNAlertButton>> m_buttons;
    std::shared_ptr<ORNMessageWindow> m_alertWindow;
    std::shared_ptr<ORNAlert> m_self;
};

}  // namespace tunavo
