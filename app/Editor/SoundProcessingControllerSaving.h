// The ringtone editor's naming, rendering, saving and sharing, kept in a companion of the editor screen
// that answers the name dialog, the render, the saved-item dialog, the share screen and the tablet's
// popover on the editor's behalf (the editor makes it on first use and owns it; it holds the editor
// weakly).
//
// Save: the name dialog proposes the track title with the first free two-digit number; an accepted name
// is rendered offline into Caches, moved into Documents under the first free name ("Name.m4r",
// "Name-1.m4r", ...), filed into "Saved", and one second later the overlay goes and the saved-item dialog
// comes up. File names come from safeFileNameFromTitle, so a long proposed name is cut on a character
// boundary instead of failing the render; the filed record's title follows the final file name. A save
// whose catalogue write fails is told as the save's failure and taken back (out of "Saved" and Documents).
// Share: the share screen for the last filed ringtone, shown and removed by the shell's presentation
// helper; without a filed ringtone nothing is shared. Main thread.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "app/Catalogue/Sound.h"
#include "app/Shell/RLYProtocol.h"
#include "app/Shell/SharePresentation.h"
#include "app/Shell/TNVNameDialog.h"
#include "app/Shell/TNVSaveItemDialog.h"
#include "app/SoundProcessingUtils/SoundRiflerDelegate.h"
#include "kit/ui/Action.h"
#include "kit/ui/Button.h"
#include "kit/ui/PopoverController.h"

namespace tunavo {

class SoundProcessingController;

class SoundProcessingSaving : public kit::Object,
                              public TNVNameDialogProtocol,
                              public SoundRiflerDelegate,
                              public TNVSavedItemDialogProtocol,
                              public RLYProtocol,
                              public kit::ui::PopoverControllerDelegate {
    KIT_OBJECT(SoundProcessingSaving, kit::Object)
public:
    static constexpr const char* ClassName = "SoundProcessingSaving";
    // The page of the video that shows how ringtones get from the computer onto the phone.
    static constexpr double SavedDialogDelay = 1.0;
    static constexpr const char* RingtoneExtension = "m4r";
    static constexpr const char* UntitledRenderName = "output.m4r";

    // The header's share button, shown once a ringtone has been saved.
    using Share = kit::ui::ActionOp<"share:">;

    void setEditor(const std::shared_ptr<SoundProcessingController>& editor) { m_editor = editor; }
    std::shared_ptr<SoundProcessingController> editor() const { return m_editor.lock(); }

    // Saving.
    void saveBody();
    void showChooseNameDialog();
    void processTrack();
    // The render's file in Caches for the current track title.
    std::string renderPath() const;
    // The path in Documents of the user's next free ringtone name for the made sound `id`, from the
    // render's name (freeRingtoneFileName, app/Catalogue/FileNameStem.h: "<stem>.m4r", then
    // "<stem>-<n>.m4r").
    static std::string freeDestination(const std::string& documents, const std::string& fileName, int32_t id);

    // TNVNameDialogProtocol.
    bool viewShouldDissmisWithName(TNVNameDialog& dialog, const std::string& name) override;
    void viewWasCanceled(TNVNameDialog& dialog) override;

    // SoundRiflerDelegate.
    void fileProcessed(const std::shared_ptr<void>&) override {}
    void fileRifled(const std::shared_ptr<SoundProcessor>& processor) override;
    void rifleFailed(const std::shared_ptr<SoundProcessor>& processor) override;
    void processingProgress(float fraction) override;
    void convertedProgress(float) override {}

    // TNVSavedItemDialogProtocol.
    void watchTutorialPressed(TNVSaveItemDialog& dialog) override;
    void watchVideoPressed(TNVSaveItemDialog& dialog) override;
    void shareButtonPressed(TNVSaveItemDialog& dialog) override;

    // Sharing.
    void share();
    void presentShareController(const std::shared_ptr<kit::ui::ViewController>& screen);
    // RLYProtocol.
    void dismissSHAController() override;
    // PopoverControllerDelegate: a tap outside the older tablets' popover closed it.
    void popoverControllerDidDismissPopover(kit::ui::PopoverController& popover) override;

    // State.
    const std::shared_ptr<TNVNameDialog>& themeNameDialog() const { return m_themeNameDialog; }
    const std::shared_ptr<Sound>& rifledSound() const { return m_rifledSound; }
    std::shared_ptr<kit::Object> popOverController() const { return m_presentation.popOverController(); }
    std::shared_ptr<kit::ui::ViewController> shareController() const {
        return m_presentation.shareController();
    }
    const std::shared_ptr<kit::ui::Button>& shareButton() const { return m_shareButton; }

protected:
    SoundProcessingSaving() = default;

private:
    static void registerMethods(const kit::runtime::Class& cls);
    std::shared_ptr<SoundProcessingSaving> sharedSelf();
    // The header's share button, made next to the save button the first time a ringtone is saved.
    void showShareButton();
    // The save of the sound was taken back (its catalogue write failed): the ringtone saved before it, if
    // any, is the one to share again.
    void saveTakenBack(const std::shared_ptr<Sound>& sound, const std::shared_ptr<Sound>& previous);
    // Runs the notice on the main thread (now, or queued when it came on another thread).
    void onMain(std::function<void(SoundProcessingSaving&)> notice);

    kit::Weak<SoundProcessingController> m_editor;
    std::shared_ptr<TNVNameDialog> m_themeNameDialog;
    std::shared_ptr<Sound> m_rifledSound;
    // The render file's name in Caches, as the last render wrote it.
    std::string m_renderFileName;
    SharePresentation m_presentation;
    std::shared_ptr<kit::ui::Button> m_shareButton;
};

}  // namespace tunavo
