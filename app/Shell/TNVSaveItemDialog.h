// The dialog shown after a ringtone or a theme is saved: how to copy it through file sharing, with "Done",
// "Watch Tutorial" and "Watch video tutorial". It owns its alert (the platform's from system 7.0 on, the
// drawn one before) and turns the chosen button, by its title, into one call of its delegate, the screen
// that saved the item. Made and kept alive by the alert factory until it has sent dialogRemoved. Main
// thread.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "app/Shell/TNVCustomAlertView.h"
#include "kit/base/Weak.h"
#include "kit/runtime/Object.h"
#include "kit/ui/AlertView.h"

namespace tunavo {

class TNVSaveItemDialog;

// The screens' side of the dialog; every call is optional.
class TNVSavedItemDialogProtocol {
public:
    virtual ~TNVSavedItemDialogProtocol() = default;
    virtual void doneButtonPressed(TNVSaveItemDialog&) {}
    virtual void shareButtonPressed(TNVSaveItemDialog&) {}
    virtual void watchTutorialPressed(TNVSaveItemDialog&) {}
    virtual void watchVideoPressed(TNVSaveItemDialog&) {}
    // After every choice, as the last call.
    virtual void dialogRemoved(TNVSaveItemDialog&) {}
};

class TNVSaveItemDialog : public kit::Object,
                          public kit::ui::AlertViewDelegate,
                          public CustomAlertViewDelegate {
    KIT_OBJECT(TNVSaveItemDialog, kit::Object)
public:
    // Title and message already localised.
    static std::shared_ptr<TNVSaveItemDialog> initWithTitle(const std::string& title,
                                                            const std::string& message);
    void show();

    // Dispatches on the title (Done, Share, Watch Tutorial, Watch video tutorial; first equal wins), then
    // dialogWillDismiss.
    void buttonTitlePressed(const std::optional<std::string>& title);
    void dialogWillDismiss();
    void donePressed();
    void sharePressed();
    void watchTutorialPressed();
    void watchVideoPressed();

    // The two alerts' will-dismiss calls.
    void willDismissWithButtonIndex(kit::ui::AlertView& alert, int64_t index) override;
    void customAlertViewWillDismissWithButtonIndex(TNVCustomAlertView& alert, int32_t index) override;

    std::shared_ptr<TNVSavedItemDialogProtocol> delegate() const { return m_delegate.lock(); }
    void setDelegate(kit::Weak<TNVSavedItemDialogProtocol> delegate) { m_delegate = std::move(delegate); }
    std::shared_ptr<TNVCustomAlertView> customDialog() const { return m_customDialog; }
    std::shared_ptr<kit::ui::AlertView> standartDialog() const { return m_standartDialog; }

    // Told once dialogRemoved has been sent (the factory lets go of the dialog then).
    void setRemovalObserver(std::function<void(TNVSaveItemDialog&)> observer) {
        m_removalObserver = std::move(observer);
    }

    static constexpr const char* DoneKey = "Done";
    static constexpr const char* ShareKey = "Share";
    static constexpr const char* WatchTutorialKey = "Watch Tutorial";
    static constexpr const char* WatchVideoKey = "Watch video tutorial";
    // The tutorial video's web page, which every screen that offers "Watch video tutorial" opens.
    static constexpr const char* TutorialVideoURL = "https://www.tunavo.com/video-tutorial";
    static constexpr int32_t DoneRateEventType = 1;
    static constexpr int32_t DoneInterstitialEventType = 8;

protected:
    TNVSaveItemDialog() = default;

private:
    static bool usesDrawnAlert();

    kit::Weak<TNVSavedItemDialogProtocol> m_delegate;
    std::shared_ptr<TNVCustomAlertView> m_customDialog;
    std::shared_ptr<kit::ui::AlertView> m_standartDialog;
    std::function<void(TNVSaveItemDialog&)> m_removalObserver;
};

}  // namespace tunavo
