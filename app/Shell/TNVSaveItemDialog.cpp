/*
 * Wraps one of two kinds of alert, picked by system version, and turns the chosen button into a
 * delegate call. Both alerts' will-dismiss callbacks translate the index into a title and meet in
 * buttonTitlePressed, which runs the matching handler and then dialogWillDismiss. The delegate is
 * held weakly, so its calls are skipped once it is gone.
 */
#include "app/Shell/TNVSaveItemDialog.h"

#include "app/Shell/LocalizedText.h"
#include "app/Shell/TNVBaseViewController.h"
#include "app/Statistics/TNVInterstitalManager.h"
#include "app/Statistics/TNVRateReviewEventChecker.h"
#include "kit/base/Log.h"
#include "kit/base/Thread.h"
#include "kit/runtime/Class.h"

namespace tunavo {

namespace {
constexpr const char* FirstPlatformAlertSystem = "7.0";
}  // namespace

KIT_DEFINE_CLASS(TNVSaveItemDialog, "TNVSaveItemDialog")

bool TNVSaveItemDialog::usesDrawnAlert() {
    return systemVersionIsBelow(FirstPlatformAlertSystem);
}

std::shared_ptr<TNVSaveItemDialog> TNVSaveItemDialog::initWithTitle(const std::string& title,
                                                                    const std::string& message) {
    KIT_ASSERT_MAIN_THREAD();
    auto dialog = TNVSaveItemDialog::create();
    std::string done = localizedText(DoneKey);
    std::vector<std::string> others{localizedText(WatchTutorialKey), localizedText(WatchVideoKey)};
    // The dialog owns its alert, so the alert is given the dialog as a weak pointer to avoid an
    // ownership cycle.
    if (usesDrawnAlert())
        dialog->m_customDialog = TNVCustomAlertView::initWithTitle(
            title, message, std::weak_ptr<CustomAlertViewDelegate>(dialog), done, others);
    else
        dialog->m_standartDialog = kit::ui::AlertView::create(
            title, message, std::weak_ptr<kit::ui::AlertViewDelegate>(dialog), done, others);
    return dialog;
}

void TNVSaveItemDialog::show() {
    KIT_ASSERT_MAIN_THREAD();
    // The version is asked again here, so the alert made in initWithTitle is shown only if the
    // answer is still the same.
    if (usesDrawnAlert() && m_customDialog)
        m_customDialog->show();
    else if (!usesDrawnAlert() && m_standartDialog)
        m_standartDialog->show();
    else
        kit::log("TNVSaveItemDialog: the system version changed since the dialog was made; nothing to show");
}

void TNVSaveItemDialog::willDismissWithButtonIndex(kit::ui::AlertView& alert, int64_t index) {
    buttonTitlePressed(alert.buttonTitleAtIndex(index));
}

void TNVSaveItemDialog::customAlertViewWillDismissWithButtonIndex(TNVCustomAlertView& alert, int32_t index) {
    buttonTitlePressed(alert.buttonTitleAtIndex(index));
}

void TNVSaveItemDialog::buttonTitlePressed(const std::optional<std::string>& title) {
    auto self = shared_from_this();  // the removal observer may let go of this dialog
    // Without a title no handler runs, but the dialog is still reported as dismissed below.
    if (title) {
        const std::pair<const char*, void (TNVSaveItemDialog::*)()> handlers[] = {
            {DoneKey, &TNVSaveItemDialog::donePressed},
            {ShareKey, &TNVSaveItemDialog::sharePressed},
            {WatchTutorialKey, &TNVSaveItemDialog::watchTutorialPressed},
            {WatchVideoKey, &TNVSaveItemDialog::watchVideoPressed},
        };
        // Titles are localised again at this point, so they match only if the language is the one
        // the alert was made in. If two keys share a translation, the earlier row wins.
        for (auto [key, handler] : handlers)
            if (*title == localizedText(key)) {
                (this->*handler)();
                break;
            }
    }
    dialogWillDismiss();
}

void TNVSaveItemDialog::dialogWillDismiss() {
    if (auto d = delegate()) d->dialogRemoved(*this);
    if (m_removalObserver) {
        // The observer is moved out before the call, so it runs at most once and stays valid even
        // if it replaces the member. A moved-from std::function has an unspecified value, hence
        // the explicit null.
        auto observer = std::move(m_removalObserver);
        m_removalObserver = nullptr;
        observer(*this);
    }
}

void TNVSaveItemDialog::donePressed() {
    // The event count and the interstitial request do not depend on a delegate; they happen before
    // it is told.
    TNVRateReviewEventChecker::countEventWithType(DoneRateEventType);
    TNVInterstitalManager::showInterstialWaitForLoad(false, DoneInterstitialEventType);
    if (auto d = delegate()) d->doneButtonPressed(*this);
}

void TNVSaveItemDialog::sharePressed() {
    if (auto d = delegate()) d->shareButtonPressed(*this);
}

void TNVSaveItemDialog::watchTutorialPressed() {
    if (auto d = delegate()) d->watchTutorialPressed(*this);
}

void TNVSaveItemDialog::watchVideoPressed() {
    if (auto d = delegate()) d->watchVideoPressed(*this);
}

}  // namespace tunavo
