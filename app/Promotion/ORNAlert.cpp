/*
 * Presents an alert through one of two system interfaces and runs the handler of the chosen
 * button. show moves to the main queue, where present picks the interface by looking up the alert
 * controller's class. Both paths call keep before presenting and free once the alert is over, so
 * the alert owns itself in between. Buttons have to be added before show, because the titles and
 * actions are built once, at presentation.
 */
#include "app/Promotion/ORNAlert.h"

#include "app/Promotion/ORNAlertController.h"
#include "app/Promotion/ORNModestViewController.h"
#include "kit/base/Log.h"
#include "kit/foundation/loop/Queues.h"
#include "kit/runtime/Class.h"
#include "kit/ui/Application.h"

namespace tunavo {

KIT_DEFINE_CLASS(ORNAlert, "ORNAlert")

namespace {
constexpr const char* AlertControllerClass = "UIAlertController";

// A destructive button keeps that style even as the cancel button; the second argument applies to
// the rest.
kit::ui::AlertActionStyle styleFor(const ORNAlertButton& button, kit::ui::AlertActionStyle otherwise) {
    return button.needsDestructiveStyle() ? kit::ui::AlertActionStyle::Destructive : otherwise;
}
}  // namespace

// Null or an object of another class fails the cast and is refused. A button that already has an
// alert is refused too, so it cannot be added twice.
bool ORNAlert::verifyAlertButton(const std::shared_ptr<kit::Object>& object) {
    auto button = std::dynamic_pointer_cast<ORNAlertButton>(object);
    return button && !button->alert() && button->title() && !button->title()->empty();
}

void ORNAlert::setCancelButton(std::shared_ptr<ORNAlertButton> button) {
    if (!verifyAlertButton(button)) return;
    // Must come before the move below, which leaves the local pointer empty.
    button->setAlert(std::static_pointer_cast<ORNAlert>(shared_from_this()));
    m_cancelButton = std::move(button);
}

void ORNAlert::addButton(std::shared_ptr<ORNAlertButton> button) {
    if (!verifyAlertButton(button)) return;
    button->setAlert(std::static_pointer_cast<ORNAlert>(shared_from_this()));
    m_buttons.push_back(std::move(button));
}

void ORNAlert::show() {
    auto self = std::static_pointer_cast<ORNAlert>(shared_from_this());
    kit::MainQueue::async([self] { self->present(); });
}

void ORNAlert::present() {
    if (kit::runtime::classNamed(AlertControllerClass)) {
        showUsingAlertController();
    } else {
        showUsingAlertView();
    }
}

// Creates a deliberate reference cycle. A path that calls this has to reach free, or the alert is
// never released.
void ORNAlert::keep() {
    m_self = std::static_pointer_cast<ORNAlert>(shared_from_this());
}

// May drop the last reference and destroy the alert, so callers that still use members afterwards
// need a strong pointer of their own.
void ORNAlert::free() {
    m_self.reset();
}

void ORNAlert::showUsingAlertView() {
    keep();
    std::optional<std::string> cancelTitle = m_cancelButton ? m_cancelButton->title() : std::nullopt;
    auto alertView =
        kit::ui::AlertView::create(m_title.value_or(""), m_message.value_or(""),
                                   std::static_pointer_cast<ORNAlert>(shared_from_this()), cancelTitle);
    for (const auto& button : m_buttons) alertView->addButtonWithTitle(button->title().value_or(""));
    alertView->show();
}

// The cancel button has its own index; the others follow in order, after it when there is one.
void ORNAlert::clickedButtonAtIndex(kit::ui::AlertView& alertView, int64_t index) {
    // Holds the alert through the whole call, since the handler may drop outside references and
    // free releases the alert's own.
    auto keepAlive = std::static_pointer_cast<ORNAlert>(shared_from_this());
    int64_t cancelIndex = alertView.cancelButtonIndex();
    if (m_cancelButton && index == cancelIndex) {
        m_cancelButton->invokeHandler();
    } else {
        // With the cancel button at index 0, index 2 gives 2 - 1 - 0 = 1, the second of the
        // further buttons. Without a cancel button the index is used as it is.
        int64_t position = m_cancelButton ? index - 1 - cancelIndex : index;
        if (position >= 0 && position < static_cast<int64_t>(m_buttons.size())) {
            m_buttons[static_cast<size_t>(position)]->invokeHandler();
        } else {
            kit::logf("ORNAlert: no button at index %lld", static_cast<long long>(index));
        }
    }
    // Detaches the view before the alert may go away, so that it has no delegate left to call.
    alertView.setDelegate({});
    free();
}

void ORNAlert::showUsingAlertController() {
    keep();
    auto controller = ORNAlertController::alertControllerWithTitle(
        m_title.value_or(""), m_message.value_or(""), kit::ui::AlertControllerStyle::Alert);
    if (m_tintColor) controller->view()->setTintColor(m_tintColor);
    for (const auto& button : m_buttons)
        controller->addAction(
            button->makeAlertActionWithStyle(styleFor(*button, kit::ui::AlertActionStyle::Default)));
    if (m_cancelButton)
        controller->addAction(m_cancelButton->makeAlertActionWithStyle(
            styleFor(*m_cancelButton, kit::ui::AlertActionStyle::Cancel)));
    // The dismissal blocks hold the alert weakly; m_self is what keeps it alive until they run and
    // call free.
    std::weak_ptr<ORNAlert> weak = std::static_pointer_cast<ORNAlert>(shared_from_this());
    if (m_presentingController) {
        controller->setDidDismissBlock([weak] {
            if (auto alert = weak.lock()) alert->free();
        });
        m_presentingController->presentViewController(controller, true);
        return;
    }
    m_alertWindow = ORNMessageWindow::create();
    controller->setDidDismissBlock([weak] {
        auto alert = weak.lock();
        if (!alert) return;
        // Taking the window out of the alert leaves alertWindow empty at once, while this local
        // pointer keeps the window alive for the deferred release.
        auto window = std::move(alert->m_alertWindow);
        if (window) {
            window->setHidden(true);
            // The window's root screen is still finishing the dismissal: let it go on a later turn.
            kit::MainQueue::async([window] {});
        }
        alert->free();
    });
    auto root = ORNModestViewController::create();
    root->setMasterOrientation(kit::ui::Application::sharedApplication().statusBarOrientation());
    m_alertWindow->setRootViewController(root);
    // The window is shown first, so that its root screen is on display when it presents the alert.
    m_alertWindow->makeKeyAndVisible();
    root->presentViewController(controller, true);
}

}  // namespace tunavo
