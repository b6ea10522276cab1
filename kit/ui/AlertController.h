// The alert controller: a screen presented modally with a title, a message and styled actions, as an
// alert (centred) or an action sheet (at the bottom; on a tablet, next to its popover anchor). Tapping an
// action dismisses the controller and then runs the action's handler. Main thread.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "kit/ui/AlertAction.h"
#include "kit/ui/ViewController.h"

namespace kit::ui {

enum class AlertControllerStyle { ActionSheet = 0, Alert = 1 };

// Where a sheet points on a tablet.
struct PopoverAnchor {
    std::weak_ptr<View> sourceView;
    Rect sourceRect;
};

class AlertController : public ViewController {
    KIT_OBJECT(AlertController, ViewController)
public:
    const std::string& message() const { return m_message; }
    AlertControllerStyle preferredStyle() const { return m_style; }
    void addAction(std::shared_ptr<AlertAction> action);
    const std::vector<std::shared_ptr<AlertAction>>& actions() const { return m_actions; }
    PopoverAnchor& popoverPresentationController() { return m_anchor; }

    // Input: taps the action with the title, as a user would.
    bool tapAction(const std::string& title);

    void loadView() override;
    void viewWillAppear(bool animated) override;

protected:
    // For subclasses made with their own create: what create sets.
    void setUp(std::string title, std::string message, AlertControllerStyle style);

    AlertController(std::string title, std::string message, AlertControllerStyle style);

private:
    void layoutPanel();
    std::string m_message;
    AlertControllerStyle m_style = AlertControllerStyle::Alert;
    std::vector<std::shared_ptr<AlertAction>> m_actions;
    PopoverAnchor m_anchor;
    std::shared_ptr<View> m_panel;
    bool m_acting = false;
};

}  // namespace kit::ui
