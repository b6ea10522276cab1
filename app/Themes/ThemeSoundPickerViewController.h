// The sound picker of one theme slot: the ordinary sound-list screen over the slot's collection, whose
// Save button has become Done. Done puts the selected sound into the slot through the theme's edit model
// and returns to the maker; it is enabled only once the chosen sound has been fetched. Pushed by the theme
// maker; owned by the navigation stack; main thread.
#pragma once

#include <memory>

#include "app/Browsing/SoundsListViewController.h"
#include "app/Themes/ThemeFolder.h"
#include "kit/ui/Action.h"

namespace tunavo {

class ThemeSoundPickerViewController : public SoundsListViewController {
    KIT_OBJECT(ThemeSoundPickerViewController, SoundsListViewController)
public:
    static constexpr const char* DoneKey = "Done";
    static constexpr const char* DoneSelector = "doneButtonPressed";

    void viewDidLoad() override;
    // Through the class table, so the statistics hook sees every call.
    void doneButtonPressed();
    using SoundsListViewController::doneButtonPressed;
    void tableViewDidSelectRowAtIndexPath(kit::ui::TableView& table, const kit::ui::IndexPath& path) override;
    void soundDownloaded(const std::shared_ptr<Sound>& sound) override;
    // The sound's row becomes the selected position; a sound not in the list changes nothing.
    void selectCellForSound(const std::shared_ptr<Sound>& sound);

    std::shared_ptr<ThemeFolder> themeFolder() const { return m_themeFolder; }
    void setThemeFolder(std::shared_ptr<ThemeFolder> folder) { m_themeFolder = std::move(folder); }
    std::shared_ptr<Sound> selectedSound() const { return m_selectedSound; }
    void setSelectedSound(std::shared_ptr<Sound> sound) { m_selectedSound = std::move(sound); }

protected:
    ThemeSoundPickerViewController() = default;

private:
    static void registerMethods(const kit::runtime::Class& cls);
    void doneButtonBody();

    std::shared_ptr<ThemeFolder> m_themeFolder;
    std::shared_ptr<Sound> m_selectedSound;
};

using ThemePickerDoneButtonPressed = kit::ui::ActionOp<"doneButtonPressed">;

// Adds the picker's hook and its prepareToGatherStatistics to the class's table.
void addThemeSoundPickerStatistics(const kit::runtime::Class& cls);

}  // namespace tunavo
