// The saved sounds screen: the sound-list screen over "Saved" with rows that a swipe lets the user delete,
// the header's save button turned into a Share button, and a hint that leads to the catalogue browser in
// place of the control bar while the list is empty. The list is rebuilt from the store on every
// appearance. Made by the screen factory; owned by the navigation stack; main thread.
#pragma once

#include <memory>
#include <string_view>

#include "app/Browsing/SoundsListViewController.h"

namespace tunavo {

class SavedViewController : public SoundsListViewController {
    KIT_OBJECT(SavedViewController, SoundsListViewController)
public:
    static constexpr const char* SavedSoundCellNibName = "TNVSavedSoundCell";
    static constexpr const char* ShareKey = "Share";
    static constexpr const char* SharePhoneImage = "share_phone";
    static constexpr const char* SharePadImage = "share_pad";
    static constexpr const char* ShareOverPhoneImage = "share_over_phone";
    static constexpr const char* ShareOverPadImage = "share_over_pad";
    static constexpr double ShareTitleTopPhone = 4;
    static constexpr double ShareTitleTopPad = 6;

    std::string soundCellNibName() const override { return SavedSoundCellNibName; }

    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;

    // Measured operations (through the class table): the hint, the Share button and a row's delete.
    void hintButtonPressed();
    // The Share button ("shareButtonPressed"); the save dialog's Share ("shareButtonPressed:") stays the
    // inherited overload.
    void shareButtonPressed();
    using SoundsListViewController::shareButtonPressed;
    void deleteButtonPressed(TNVSoundCell& cell) override;

    int64_t numberOfRowsInSection(kit::ui::TableView& table, int64_t section) override;
    // The inherited row tap, then Share is enabled.
    void tableViewDidSelectRowAtIndexPath(kit::ui::TableView& table, const kit::ui::IndexPath& path) override;

    void switchToPlayerControlsView();
    void switchToHintView();
    void hidePlayerText();

    // The list model's removals: the current position follows its sound.
    void deleteSoundInSection(int64_t section, int64_t row) override;
    void deleteSection(int64_t section) override;

    std::shared_ptr<kit::ui::Button> hintButton() const { return m_hintButton; }

protected:
    void currentSoundRemoved() override;

    SavedViewController() = default;

private:
    // The class table's own entries; the only way in to the bodies below, so no caller steps around a hook.
    static void registerMethods(const kit::runtime::Class& cls);
    // The own bodies of the measured operations.
    void hintButtonBody();
    void deleteButtonBody(TNVSoundCell& cell);
    bool isFileOfAnotherRow(const Sound& sound) const;
    void turnSaveButtonIntoShare();
    std::shared_ptr<kit::ui::Button> m_hintButton;
};

// The saved screen's measured operations, by their selectors.
using SavedHintButtonPressed = kit::ui::ActionOp<"hintButtonPressed">;
using SavedShareButtonPressed = kit::ui::ActionOp<"shareButtonPressed">;
using DeleteButtonPressed =
    kit::runtime::Op<SavedViewController, "deleteButtonPressed:", void(TNVSoundCell&)>;

}  // namespace tunavo
