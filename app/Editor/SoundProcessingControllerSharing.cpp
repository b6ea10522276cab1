// The editor's sharing: the share screen for the last filed ringtone, shown and removed by the shell's
// presentation helper, and the header's share button that appears once a ringtone is saved.
#include "app/Editor/SoundProcessingController.h"
#include "app/Editor/SoundProcessingControllerSaving.h"
#include "app/Shell/LocalizedText.h"
#include "app/Statistics/StatisticActions.h"
#include "app/Statistics/StatisticCenter.h"
#include "app/Statistics/StatisticEvents.h"
#include "app/Statistics/StatisticScreens.h"
#include "kit/base/Log.h"
#include "kit/ui/Control.h"

namespace tunavo {

namespace {

constexpr const char* ShareKey = "Share";
constexpr const char* NothingToShareLine = "Share: no ringtone has been saved yet";
constexpr double ShareButtonWidth = 64;

}  // namespace

// The dialog itself isn't used: the shared ringtone is the one held in m_rifledSound, so this
// press follows the same path as a direct call of share().
void SoundProcessingSaving::shareButtonPressed(TNVSaveItemDialog&) {
    share();
}

void SoundProcessingSaving::share() {
    auto screen = editor();
    if (!screen) return;
    // This check comes before the statistics calls, so an attempt with no filed ringtone is only
    // logged and isn't counted as a share.
    if (!m_rifledSound) {
        kit::log(NothingToShareLine);
        return;
    }
    StatisticCenter::logScreen(StatisticScreens::kRingtoneProcessingScreen(), StatisticActions::kButtonTap(),
                               StatisticEvents::kRingtoneProcessingShare());
    StatisticCenter::logEvent(StatisticEvents::kShareViewTransition());
    // The companion passes itself as the RLYProtocol object, the interface through which
    // dismissSHAController is called to take the screen down again.
    auto shareScreen = makeShareScreen(m_rifledSound, std::static_pointer_cast<RLYProtocol>(sharedSelf()));
    presentShareController(shareScreen);
}

void SoundProcessingSaving::presentShareController(const std::shared_ptr<kit::ui::ViewController>& screen) {
    auto presenter = editor();
    if (!presenter || !screen) return;
    m_presentation.present(*presenter, screen, presenter->saveButton());
    // The popover is looked up after present, because it is read from the presentation helper.
    // When the helper holds no popover controller the cast gives null and no delegate is set.
    if (auto popover =
            std::dynamic_pointer_cast<kit::ui::PopoverController>(m_presentation.popOverController()))
        popover->setDelegate(std::static_pointer_cast<kit::ui::PopoverControllerDelegate>(sharedSelf()));
}

void SoundProcessingSaving::dismissSHAController() {
    if (auto presenter = editor()) m_presentation.dismiss(*presenter);
}

void SoundProcessingSaving::popoverControllerDidDismissPopover(kit::ui::PopoverController& popover) {
    // Comparing addresses makes sure that a notice from some other popover doesn't clear the state
    // of the one now held.
    if (m_presentation.popOverController().get() == &popover) m_presentation.popoverClosed();
}

void SoundProcessingSaving::showShareButton() {
    auto screen = editor();
    auto save = screen ? screen->saveButton() : nullptr;
    // The new button goes into the save button's superview and takes its frame from it, so without
    // both there is nowhere to place it.
    if (!save || !save->superview()) return;
    // The button is built and placed once. Later saves skip this block and only unhide it, so its
    // frame isn't computed again from the save button.
    if (!m_shareButton) {
        m_shareButton = kit::ui::Button::buttonWithType(kit::ui::ButtonType::Custom);
        m_shareButton->setName("shareButton");
        m_shareButton->setTitle(localizedText(ShareKey), kit::ui::ControlStateNormal);
        kit::ui::Rect frame = save->frame();
        // Moving left by the button's own width makes its right edge meet the save button's left
        // edge: with the save button at x 250, this one covers 186 to 250.
        frame.origin.x -= ShareButtonWidth;
        frame.size.width = ShareButtonWidth;
        m_shareButton->setFrame(frame);
        m_shareButton->setAutoresizingMask(save->autoresizingMask());
        m_shareButton->addTarget(sharedSelf(), std::string(Share::selector),
                                 kit::ui::ControlEventTouchUpInside);
        save->superview()->addSubview(m_shareButton);
        // The header's title gives the button its room.
        if (auto title = screen->artistLabel(); title && title->superview() == save->superview()) {
            kit::ui::Rect titleFrame = title->frame();
            // Both frames are in the same superview's coordinates, so they can be subtracted. A
            // title at x 20 beside a button at x 186 has 166 points; a wider one is cut to that, a
            // narrower one is left alone.
            const double room = frame.origin.x - titleFrame.origin.x;
            if (titleFrame.size.width > room && room > 0) {
                titleFrame.size.width = room;
                title->setFrame(titleFrame);
            }
        }
    }
    m_shareButton->setHidden(false);
}

}  // namespace tunavo
