/*
 * Adapts the inherited sound list to deletable rows and sharing, keeping the folder, the table and
 * the downloader in step. The public calls for the hint, Share and delete go through the class
 * table to their bodies, so a hook on a selector sees calls made from code too. The table's
 * request for a row count also decides whether the hint or the control bar is on show. A delete
 * starts from a cell, ends its sound's download, then goes to the folder and last to the file. Two
 * further methods take removed rows and sections out of the table.
 */
#include "app/Browsing/SavedViewController.h"

#include "app/Browsing/ListeningStatistics.h"
#include "app/Catalogue/Lists/FileTransferer.h"
#include "app/Shell/LocalizedText.h"
#include "app/Shell/TNVTouchTable.h"
#include "kit/base/Log.h"
#include "kit/ui/Animator.h"
#include "kit/ui/Image.h"

namespace tunavo {

namespace {

using kit::ui::ControlEventTouchUpInside;

}  // namespace

void SavedViewController::registerMethods(const kit::runtime::Class& cls) {
    using Self = SavedViewController;
    // Hint and delete have bodies of this class, while Share's entry runs the inherited
    // shareSelectedSound.
    kit::ui::addAction(cls, SavedHintButtonPressed::selector, kit::ui::bodyOf<Self>(&Self::hintButtonBody));
    kit::ui::addAction(cls, SavedShareButtonPressed::selector,
                       kit::ui::bodyOf<Self>(&Self::shareSelectedSound));
    kit::runtime::addMethod<DeleteButtonPressed>(
        cls, [](Self& s, TNVSoundCell& cell) { s.deleteButtonBody(cell); });
    // The screen's statistics extension comes with the class; nothing installs it.
    addSavedScreenStatistics(cls);
}

KIT_DEFINE_CLASS_WITH_METHODS(SavedViewController, "SavedViewController", &registerMethods)

void SavedViewController::viewDidLoad() {
    // The inherited set-up goes first: turnSaveButtonIntoShare restyles the save button it finds
    // and does nothing when there is none.
    SoundsListViewController::viewDidLoad();
    m_hintButton =
        hintButtonWithTitle(localizedText(HintTitleKey), std::string(SavedHintButtonPressed::selector));
    turnSaveButtonIntoShare();
    // A table of another kind only costs the swipe to delete; the rest of the screen still works.
    if (auto table = std::dynamic_pointer_cast<TNVTouchTable>(tView()))
        table->initDeleteGestures();
    else
        kit::logf("%s: the table cannot reveal delete buttons", className().c_str());
}

// The header's button shares on this screen and never saves.
void SavedViewController::turnSaveButtonIntoShare() {
    auto share = saveButton();
    if (!share) return;
    const bool tablet = isTablet();
    share->setImage(kit::ui::Image::imageNamed(tablet ? SharePadImage : SharePhoneImage),
                    kit::ui::ControlStateNormal);
    share->setImage(kit::ui::Image::imageNamed(tablet ? ShareOverPadImage : ShareOverPhoneImage),
                    kit::ui::ControlStateHighlighted);
    share->removeTarget(this, "", ControlEventTouchUpInside);
    share->addTarget(sharedSelf(), std::string(SavedShareButtonPressed::selector), ControlEventTouchUpInside);
    const std::string title = localizedText(ShareKey);
    for (unsigned state : {kit::ui::ControlStateDisabled, kit::ui::ControlStateNormal,
                           kit::ui::ControlStateHighlighted, kit::ui::ControlStateSelected})
        share->setTitle(title, state);
    // Share stays off until a row is tapped, and goes off again when the hint replaces the control
    // bar.
    share->setEnabled(false);
    share->setTitleEdgeInsets({tablet ? ShareTitleTopPad : ShareTitleTopPhone, 0, 0, 0});
    share->setContentEdgeInsets({0, 0, 0, 0});
}

void SavedViewController::viewWillAppear(bool animated) {
    SoundsListViewController::viewWillAppear(animated);
    // The folder is rebuilt before the table reloads, so that the table does not show the rows of
    // the previous appearance.
    if (m_collectionFolder) m_collectionFolder->setupFolder();
    reloadData();
}

void SavedViewController::viewWillDisappear(bool animated) {
    SoundsListViewController::viewWillDisappear(animated);
    if (auto table = std::dynamic_pointer_cast<TNVTouchTable>(tView())) table->hideDeleteButtons();
}

void SavedViewController::hintButtonPressed() {
    kit::runtime::invoke<SavedHintButtonPressed>(*this, nullptr);
}
void SavedViewController::hintButtonBody() {
    openCatalogueBrowser();
}
void SavedViewController::shareButtonPressed() {
    kit::runtime::invoke<SavedShareButtonPressed>(*this, nullptr);
}

// Has a side effect: each answer also picks the view, the hint for 0 rows and the control bar
// otherwise. The table may ask often, so both switches must bear repeated calls.
int64_t SavedViewController::numberOfRowsInSection(kit::ui::TableView& table, int64_t section) {
    const int64_t count = SoundsListViewController::numberOfRowsInSection(table, section);
    if (count == 0)
        switchToHintView();
    else
        switchToPlayerControlsView();
    return count;
}

void SavedViewController::tableViewDidSelectRowAtIndexPath(kit::ui::TableView& table,
                                                           const kit::ui::IndexPath& path) {
    SoundsListViewController::tableViewDidSelectRowAtIndexPath(table, path);
    if (auto share = saveButton()) share->setEnabled(true);
}

void SavedViewController::switchToPlayerControlsView() {
    fadeInPlayerControls(m_hintButton);
}

void SavedViewController::switchToHintView() {
    auto bar = playerControls();
    // Does nothing before the hint button exists, or when the hint is already visible and the bar
    // hidden. A repeated count of 0 therefore does not start the fade again.
    if (!bar || !m_hintButton || (!m_hintButton->isHidden() && bar->isHidden())) return;
    if (auto share = saveButton()) share->setEnabled(false);
    fadeInHint(m_hintButton);
}

// Despite the name, this fades a hidden collection label in, and leaves a visible one alone. Alpha
// drops to 0 before the label is unhidden, so it does not flash at full strength before the
// animation.
void SavedViewController::hidePlayerText() {
    auto title = collectionLabel();
    if (!title || !title->isHidden()) return;
    title->setAlpha(0);
    title->setHidden(false);
    kit::ui::Animator::animate(HintFadeDuration, [title] { title->setAlpha(1); });
}

// MARK: deleting

void SavedViewController::deleteButtonPressed(TNVSoundCell& cell) {
    kit::runtime::invoke<DeleteButtonPressed>(*this, cell);
}

void SavedViewController::deleteButtonBody(TNVSoundCell& cell) {
    cell.hideDeleteButton();
    auto table = tView();
    // The row is looked up from the cell's position at this moment, not from a stored index, which
    // earlier deletions could have made stale.
    auto path = table ? table->indexPathForRowAtPoint(cell.center()) : std::nullopt;
    if (!path || !m_collectionFolder) return;
    auto sound = m_collectionFolder->itemForSection(path->section, path->row);
    if (!sound) return;
    // isActiveSound also matches a sound whose transfer is stopped but still waiting to restart.
    // Without clearing it, the return to the foreground would fetch the deleted sound again.
    if (m_downloader && m_downloader->isActiveSound(sound)) m_downloader->stopAndClearSound();
    // Decided before the folder deletes the sound, while the list and the sound's path are still
    // as the user saw them. If rows 0 and 2 name one file, deleting row 0 finds row 2 and keeps
    // the file; deleting the other row later finds no match and removes it.
    const bool shared = isFileOfAnotherRow(*sound);
    m_collectionFolder->hardSoundDelete(sound);
    if (sound->ID()) m_collectionFolder->unsubscribeFolderWithSound(*sound->ID());
    if (shared) {
        kit::logf("%s: the file of sound %i is kept: another saved sound lists it", className().c_str(),
                  int(sound->ID().value_or(0)));
        return;
    }
    FileTransferer::deleteSavedSound(sound);
}

// Whether another row of the list names the same file in Documents: two sounds of one title, or a file an
// earlier version named alike for two titles. The file stays for that row.
bool SavedViewController::isFileOfAnotherRow(const Sound& sound) const {
    const auto path = sound.soundDocumentPath();
    // A missing path must end the search here, since two missing paths would compare equal and
    // count as a shared file.
    if (!path || !m_collectionFolder) return false;
    for (int64_t section = 0; section < m_collectionFolder->numberOfSections(); ++section) {
        for (int64_t row = 0; row < m_collectionFolder->numberOfRowsForSection(section); ++row) {
            auto other = m_collectionFolder->itemForSection(section, row);
            // The sound is told from the others by address, not by ID, so a second object with the
            // same path counts as another row.
            if (other && other.get() != &sound && other->soundDocumentPath() == path) return true;
        }
    }
    return false;
}

void SavedViewController::deleteSoundInSection(int64_t section, int64_t row) {
    // The current position is corrected first, and even when there is no table to animate.
    // deleteSection keeps the same order.
    rowRemoved(section, row);
    auto table = tView();
    if (!table) return;
    table->beginUpdates();
    table->deleteRowsAtIndexPaths({{section, row}}, kit::ui::TableViewRowAnimation::Fade);
    table->endUpdates();
}

void SavedViewController::deleteSection(int64_t section) {
    sectionRemoved(section);
    auto table = tView();
    if (!table) return;
    table->beginUpdates();
    table->deleteSections({section}, kit::ui::TableViewRowAnimation::Fade);
    table->endUpdates();
}

void SavedViewController::currentSoundRemoved() {
    hidePlayerText();
    SoundsListViewController::currentSoundRemoved();
}

}  // namespace tunavo
