/*
 * Adapts the inherited sound list to choosing one sound for a theme. viewDidLoad restyles the
 * base's save button as Done and marks the row of the sound set beforehand. From then on a row tap
 * disables Done and soundDownloaded enables it again. A press goes through the class table to
 * doneButtonBody, which hands the sound at the selected index path to the theme folder and leaves
 * the screen.
 */
#include "app/Themes/ThemeSoundPickerViewController.h"

#include "app/Shell/LocalizedText.h"
#include "kit/foundation/system/Device.h"
#include "kit/runtime/Class.h"
#include "kit/ui/Image.h"

namespace tunavo {

namespace {

struct DonePictures {
    const char* normal;
    const char* highlighted;
};
constexpr DonePictures PhonePictures{"done-phone", "done_over-phone"};
constexpr DonePictures PadPictures{"done-pad", "done_over-pad"};

}  // namespace

void ThemeSoundPickerViewController::registerMethods(const kit::runtime::Class& cls) {
    using Self = ThemeSoundPickerViewController;
    // The body is reached through this table entry, from a button tap and from doneButtonPressed
    // alike; calling doneButtonBody directly would bypass whatever hooks the table carries.
    kit::ui::addAction(cls, DoneSelector, kit::ui::bodyOf<Self>(&Self::doneButtonBody));
    addThemeSoundPickerStatistics(cls);
}

KIT_DEFINE_CLASS_WITH_METHODS(ThemeSoundPickerViewController, "ThemeSoundPickerViewController",
                              &ThemeSoundPickerViewController::registerMethods)

void ThemeSoundPickerViewController::viewDidLoad() {
    SoundsListViewController::viewDidLoad();
    if (auto done = saveButton()) {
        const auto& pictures =
            kit::Device::current().idiom() == kit::InterfaceIdiom::Pad ? PadPictures : PhonePictures;
        // Behind the title, so "Done" reads on the button face.
        done->setBackgroundImage(kit::ui::Image::imageNamed(pictures.normal), kit::ui::ControlStateNormal);
        done->setBackgroundImage(kit::ui::Image::imageNamed(pictures.highlighted),
                                 kit::ui::ControlStateHighlighted);
        done->removeTarget(this, "", kit::ui::ControlEventTouchUpInside);
        done->addTarget(shared_from_this(), DoneSelector, kit::ui::ControlEventTouchUpInside);
        const std::string title = localizedText(DoneKey);
        for (unsigned state : {kit::ui::ControlStateDisabled, kit::ui::ControlStateNormal,
                               kit::ui::ControlStateHighlighted, kit::ui::ControlStateSelected})
            done->setTitle(title, state);
        // Preselecting a row below does not enable Done; that waits for soundDownloaded.
        done->setEnabled(false);
    }
    // m_selectedSound is read only here, so setSelectedSound has to be called before the view
    // loads to have an effect on the list.
    selectCellForSound(m_selectedSound);
    if (auto table = tView(); table && selectedIndexPath())
        table->selectRowAtIndexPath(selectedIndexPath(), false, kit::ui::TableViewScrollPosition::Middle);
}

void ThemeSoundPickerViewController::doneButtonPressed() {
    kit::ui::sendAction(*this, DoneSelector, nullptr);
}

void ThemeSoundPickerViewController::doneButtonBody() {
    const auto& path = selectedIndexPath();
    auto folder = collectionFolder();
    auto sound = path && folder ? folder->itemForSection(path->section, path->row) : nullptr;
    // With no selected row, no folder or no sound at that position, the press does nothing and the
    // screen stays.
    if (!sound) return;
    if (m_themeFolder) m_themeFolder->selectSound(sound, folder->collection());
    back();
}

void ThemeSoundPickerViewController::tableViewDidSelectRowAtIndexPath(kit::ui::TableView& table,
                                                                      const kit::ui::IndexPath& path) {
    // Disabled before the base handles the tap: should the base report the sound during that very
    // call, soundDownloaded's enabling comes last and stands.
    if (auto done = saveButton()) done->setEnabled(false);
    SoundsListViewController::tableViewDidSelectRowAtIndexPath(table, path);
}

void ThemeSoundPickerViewController::soundDownloaded(const std::shared_ptr<Sound>& sound) {
    SoundsListViewController::soundDownloaded(sound);
    if (auto done = saveButton()) done->setEnabled(true);
}

void ThemeSoundPickerViewController::selectCellForSound(const std::shared_ptr<Sound>& sound) {
    auto folder = collectionFolder();
    if (!sound || !folder) return;
    auto position = folder->sectionAndRowForSound(sound);
    // Both halves are checked before anything is set, so a failed lookup leaves the earlier
    // position and sound ID still matching each other.
    if (position.section == kit::NotFound || position.row == kit::NotFound) return;
    setSelectedIndexPath(kit::ui::IndexPath{position.section, position.row});
    setSelectedSoundID(sound->ID());
}

}  // namespace tunavo
