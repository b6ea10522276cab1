/*
 * Runs the theme maker screen: a table of a theme's slots that is filled from the ThemeFolder edit
 * model. In all-slots mode a tap opens the sound picker and a slot's sound can be deleted; in
 * filled-slots mode a tap requests the row's sound for playing. Edits go to the model, which
 * answers through the delegate methods near the end, and these turn its reports into table
 * updates. A save first commits the model's map, then hands the model to ThemeSaver, and ends in
 * saveThemeCompletionCallback, which can take the commit back.
 */
#include "app/Themes/ThemeMakerViewController.h"

#include "app/Catalogue/Lists/FolderDispatcher.h"
#include "app/Catalogue/Lists/ThemeAndSoundNamer.h"
#include "app/Catalogue/ListsBase.h"
#include "app/Shell/BaseViewControllerWithCustomHeader.h"
#include "app/Shell/LocalizedText.h"
#include "app/Shell/TNVAlertDialogMaker.h"
#include "app/Shell/TNVControllersCreator.h"
#include "app/Shell/TNVLoadingIndicator.h"
#include "app/Shell/TNVSaveItemDialog.h"
#include "app/Themes/ThemeSaver.h"
#include "app/Themes/ThemeSoundPickerViewController.h"
#include "kit/base/Log.h"
#include "kit/base/Thread.h"
#include "kit/foundation/loop/Queues.h"
#include "kit/net/Reachability.h"
#include "kit/net/UrlError.h"
#include "kit/runtime/Class.h"
#include "kit/ui/Action.h"
#include "kit/ui/Animator.h"
#include "kit/ui/Application.h"
#include "kit/ui/InterfaceLoader.h"
#include "kit/ui/NavigationController.h"

namespace tunavo {

using kit::ui::TableView;
using TablePath = kit::ui::IndexPath;

namespace {

// Looked up by name at run time, so it must match the name the screen class is registered under.
// If no screen is made, watchTutorialPressed does nothing.
constexpr const char* TutorialClassName = "TutorialViewController";
// The names "dialog" and "top" in these two formats are keys into the maps passed in
// showChooseThemeNameDialog, so both places must change together.
constexpr const char* DialogFormatHorizontal = "H:|[dialog]|";
constexpr const char* DialogFormatVertical = "V:|-(top)-[dialog]|";
constexpr int64_t FilledCellStyle = 1;  // main text on the left, detail on the right

}  // namespace

// Ties selectors to the private body methods. The public methods such as back() or
// saveButtonPressed() just send the selector, so a selector left out here would leave its button
// without a body to run.
void ThemeMakerViewController::registerMethods(const kit::runtime::Class& cls) {
    using Self = ThemeMakerViewController;
    using kit::runtime::addMethod;
    auto action = [&cls](std::string_view selector, void (Self::*body)()) {
        kit::ui::addAction(cls, selector, kit::ui::bodyOf<Self>(body));
    };
    action("back", &Self::backBody);
    action(ThemeMakerEditButtonPressed::selector, &Self::editButtonBody);
    action(ThemeMakerSaveButtonPressed::selector, &Self::saveButtonBody);
    action(ThemeMakerShareButtonPressed::selector, &Self::shareButtonBody);
    // These two carry an argument, which the argument-less form taken by the action helper cannot
    // pass on, so they are added directly.
    addMethod<ThemeMakerDeleteButtonPressed>(cls,
                                             [](Self& s, TNVSoundCell& cell) { s.deleteButtonBody(cell); });
    addMethod<ThemeMakerPlaySound>(
        cls, [](Self& s, const std::shared_ptr<Sound>& sound) { s.playSoundBody(sound); });
    auto control = [](void (Self::*body)()) { return kit::ui::bodyOf<Self>(body); };
    addMethod<PlayButtonPressed>(cls, control(&Self::playButtonBody));
    addMethod<PauseButtonPressed>(cls, control(&Self::pauseButtonBody));
    addMethod<NextButtonPressed>(cls, control(&Self::nextButtonBody));
    addMethod<PreviousButtonPressed>(cls, control(&Self::previousButtonBody));
    addMethod<RepeatButtonPressed>(cls, control(&Self::repeatButtonBody));
    addMethod<RepeatOneButtonPressed>(cls, control(&Self::repeatOneButtonBody));
    // The outlet names are matched as strings with those in the interface file; a rename on one
    // side alone leaves the member unset.
    kit::ui::InterfaceLoader::outlet<Self, kit::ui::Button>(
        cls, "editButton", [](Self& s, const std::shared_ptr<kit::ui::Button>& b) { s.setEditButton(b); });
    kit::ui::InterfaceLoader::outlet<Self, kit::ui::Label>(
        cls, "themeTitle", [](Self& s, const std::shared_ptr<kit::ui::Label>& l) { s.setThemeTitle(l); });
    addThemeMakerStatistics(cls);
}

KIT_DEFINE_CLASS_WITH_METHODS(ThemeMakerViewController, "ThemeMakerViewController",
                              &ThemeMakerViewController::registerMethods)

ThemeMakerViewController::~ThemeMakerViewController() {
    // Each helper is tested first, because the downloader and the relay are made in viewDidLoad
    // and a screen that never loaded its view has neither.
    if (m_loadingTimer) m_loadingTimer->invalidate();
    if (m_audioPlayer) m_audioPlayer->setDelegate({});
    if (m_downloader) m_downloader->setDelegate({});
    if (m_repeatRelay) m_repeatRelay->setDelegate({});
}

// MARK: factory interface

void ThemeMakerViewController::setFolder(std::shared_ptr<DispatchedThemeFolder> folder) {
    // A folder of another type becomes null here, and the later methods test m_folder before using
    // it. The log line leaves out the case where null was passed in on purpose.
    m_folder = std::dynamic_pointer_cast<ThemeFolder>(folder);
    if (folder && !m_folder) kit::log("ThemeMakerViewController: the theme given is not a theme edit model");
}

void ThemeMakerViewController::setDispatcher(std::shared_ptr<FolderDispatcher> dispatcher) {
    m_dispatcher = std::move(dispatcher);
}

void ThemeMakerViewController::becomeDelegateOfFolder(DispatchedThemeFolder& folder) {
    // The model holds its delegate weakly, so this makes no ownership cycle with m_folder. A
    // folder of another type gets no delegate.
    if (auto* theme = dynamic_cast<ThemeFolder*>(&folder)) theme->setDelegate(sharedSelf());
}

// MARK: screen lifecycle

void ThemeMakerViewController::viewDidLoad() {
    BaseViewControllerWithPlayerControls::viewDidLoad();
    if (auto table = tView()) {
        table->registerNib(EditThemeCellNibName, AllSlotsCellIdentifier);
        table->setDataSource(std::static_pointer_cast<kit::ui::TableViewDataSource>(sharedSelf()));
        table->setTableDelegate(std::static_pointer_cast<kit::ui::TableViewDelegate>(sharedSelf()));
    }
    // cellForRowAtIndexPath uses this without a null test, so it must exist before the table asks
    // for its first cell.
    m_cellConfig = TNVCellConfig::create();
    // One string serves as both nib name and reuse identifier here, unlike the all-slots cell
    // above, which has one of each.
    if (auto table = tView()) table->registerNib(FilledSlotsCellIdentifier, FilledSlotsCellIdentifier);
    if (auto title = m_folder ? m_folder->title() : std::nullopt; title && m_themeTitle)
        m_themeTitle->setText(*title);
    if (auto save = saveButton()) save->setEnabled(m_folder && m_folder->isNeedToSave());
    updateControls();
    updatePlayerControls();
    m_downloader = SoundDownloader::create();
    m_downloader->setDelegate(std::static_pointer_cast<SoundDownloaderProtocol>(sharedSelf()));
    m_repeatRelay = TNVRepeatModeRelay::create();
    m_repeatRelay->setDelegate(std::static_pointer_cast<TNVRepeatModeRelayDelegate>(sharedSelf()));
    // The delegate method is called once by hand, so the screen takes on the relay's starting mode
    // without waiting for a change to be reported.
    switchedRepeatMode(*m_repeatRelay);
    if (auto table = touchTable()) {
        table->initDeleteGestures();
        // updateControls has already set the gestures for the mode, but before initDeleteGestures
        // ran, so the off state is set again for filled-slots mode.
        if (!isAllSlotsMode()) table->setDeleteGesturesAvailable(false);
    }
}

void ThemeMakerViewController::viewWillDisappear(bool animated) {
    BaseViewControllerWithPlayerControls::viewWillDisappear(animated);
    if (auto table = touchTable()) table->hideDeleteButtons();
}

std::shared_ptr<TNVTouchTable> ThemeMakerViewController::touchTable() const {
    // Null both when there is no table and when the table is of another class, so callers must
    // test the result.
    return std::dynamic_pointer_cast<TNVTouchTable>(tView());
}

bool ThemeMakerViewController::isAllSlotsMode() const {
    // Without a model the answer is false, so the screen then behaves as in filled-slots mode.
    return m_folder && m_folder->viewMode() == ThemeFolder::AllSlots;
}

void ThemeMakerViewController::setDeleteGestures(bool on) {
    if (auto table = touchTable()) table->setDeleteGesturesAvailable(on);
}

// The controls of the mode fade in over 0.2 s while those of the other mode fade out, then are hidden.
void ThemeMakerViewController::updateControls() {
    // The texts are emptied on every call, so a reloadData from the model clears the shown sound
    // and duration too, not just a mode switch.
    if (auto label = durationLabel()) label->setText("");
    if (auto label = soundLabel()) label->setText("");
    if (m_themeTitle) {
        m_themeTitle->setHidden(false);
        m_themeTitle->setAlpha(0);
    }
    const bool allSlots = isAllSlotsMode();
    // Any entry may be null, hence the test in each loop. The animation blocks below copy the
    // vector, which keeps these views alive until the fade is over.
    std::vector<std::shared_ptr<kit::ui::View>> playing{m_editButton, playerControls(), durationLabel(),
                                                        soundLabel()};
    auto save = saveButton();
    if (allSlots) {
        // The incoming controls are unhidden at alpha 0 before the animation starts: a control
        // still hidden would not be seen fading in.
        if (save) {
            save->setHidden(false);
            save->setAlpha(0);
        }
        setDeleteGestures(true);
    } else {
        for (auto& view : playing)
            if (view) view->setHidden(false);
        for (auto& view : playing)
            if (view) view->setAlpha(0);
        setDeleteGestures(false);
    }
    // The blocks hold the controls strongly but the screen weakly, so a fade still running does
    // not keep a closed screen alive.
    std::weak_ptr<ThemeMakerViewController> weak = sharedSelf();
    kit::ui::Animator::animate(
        FadeDuration,
        [=] {
            if (save) save->setAlpha(allSlots ? 1 : 0);
            for (auto& view : playing)
                if (view) view->setAlpha(allSlots ? 0 : 1);
            if (!allSlots)
                if (auto self = weak.lock())
                    if (auto table = self->touchTable()) table->hideDeleteButtons();
            if (auto self = weak.lock())
                if (self->m_themeTitle) self->m_themeTitle->setAlpha(1);
        },
        [=](bool) {
            if (allSlots) {
                for (auto& view : playing)
                    if (view) view->setHidden(true);
            } else if (save) {
                save->setHidden(true);
            }
        });
}

// MARK: actions

void ThemeMakerViewController::back() {
    kit::ui::sendAction(*this, "back", nullptr);
}

void ThemeMakerViewController::backBody() {
    // Unsaved changes stop the way out here: the dialog is shown and the screen stays.
    // didDismissWithButtonIndex carries on from the user's answer.
    if (m_folder && m_folder->isNeedToSave()) {
        TNVAlertDialogMaker::showLoseChangesThemeDialog(
            std::static_pointer_cast<kit::ui::AlertViewDelegate>(sharedSelf()));
        return;
    }
    stopLoadingAnimation();
    auto* navigation = navigationController();
    if (!navigation) return;
    auto base = m_folder ? m_folder->base() : nullptr;
    // An empty theme tree leads to the root screen, past any screens in between. With themes left,
    // or without a base, a single screen is popped.
    if (base && base->isThemeTreeEmpty())
        navigation->popToRootViewControllerAnimated(true);
    else
        navigation->popViewControllerAnimated(true);
}

void ThemeMakerViewController::didDismissWithButtonIndex(kit::ui::AlertView& alert, int64_t index) {
    if (index == alert.cancelButtonIndex()) {
        // back() asks isNeedToSave again, so the changes must be dropped first; with the flag
        // still set the same dialog would come up once more.
        if (m_folder) m_folder->cancelSave();
        back();
        return;
    }
    // Any other button saves and leaves the screen open. It closes later, when doneButtonPressed
    // is called from the saved dialog.
    saveTheme();
}

void ThemeMakerViewController::editButtonPressed() {
    kit::ui::sendAction(*this, ThemeMakerEditButtonPressed::selector, nullptr);
}

void ThemeMakerViewController::editButtonBody() {
    // The sound is stopped before the switch, since the playback controls fade out as soon as the
    // model reports the new mode.
    if (m_downloader) m_downloader->stopAndClearSound();
    if (m_folder) m_folder->switchViewTypeTo(ThemeFolder::AllSlots);
}

void ThemeMakerViewController::saveButtonPressed() {
    kit::ui::sendAction(*this, ThemeMakerSaveButtonPressed::selector, nullptr);
}

void ThemeMakerViewController::saveButtonBody() {
    saveTheme();
}

void ThemeMakerViewController::deleteButtonPressed(TNVSoundCell& cell) {
    kit::runtime::invoke<ThemeMakerDeleteButtonPressed>(*this, cell);
}

void ThemeMakerViewController::deleteButtonBody(TNVSoundCell& cell) {
    auto table = tView();
    // The row is found from where the cell is now, not from an index stored in it, so earlier
    // inserts or deletions cannot make it point at another slot. If no row lies at that point,
    // nothing is deleted.
    auto path = table ? table->indexPathForRowAtPoint(cell.center()) : std::nullopt;
    if (!path || !m_folder) return;
    if (auto collection = m_folder->collectionForRow(path->row))
        m_folder->deleteSoundForCollection(collection);
}

// MARK: saving

void ThemeMakerViewController::saveTheme() {
    if (!m_folder) return;
    // A changed theme without a title gets no further than the name dialog. Once a name is
    // accepted, viewShouldDissmisWithName sets it and calls this method again, which then passes
    // this test.
    if (!m_folder->title() && m_folder->isNeedToSave()) {
        showChooseThemeNameDialog();
        return;
    }
    // The working map goes into the theme before the saver starts. This is the commit that
    // undoSave takes back if the saver reports the theme unarchived.
    m_folder->saveTheme();
    TNVLoadingIndicator::showLoadingIndicator();
    auto self = sharedSelf();  // held until the saver reports
    ThemeSaver::saveTheme(m_folder, [self](bool saved) { self->saveThemeCompletionCallback(saved); });
}

void ThemeMakerViewController::showChooseThemeNameDialog() {
    auto dialog = TNVNameDialog::newDialog();
    if (!dialog) return;
    dialog->setTitle(localizedText(NamePromptKey));
    dialog->setDefaultName(ThemeAndSoundNamer::nameForThemeWithBase());
    dialog->setDelegate(std::static_pointer_cast<TNVNameDialogProtocol>(sharedSelf()));
    dialog->setAlphabeticNameValidation(true);
    // Otherwise the constraints made from the autoresizing mask would clash with the ones added
    // below.
    dialog->setTranslatesAutoresizingMaskIntoConstraints(false);
    auto root = view();
    // The dialog must be in the root view before the constraints are added, as they tie it to its
    // superview's edges.
    root->addSubview(dialog);
    // The dialog starts below the header by the top constraint's constant: with a constant of 64
    // it begins 64 points down and reaches the bottom edge; with no constraint it covers the full
    // height.
    const double top = topConstraint() ? topConstraint()->constant() : 0;
    addVisualFormatConstraints(*root, DialogFormatHorizontal, {}, {{"dialog", dialog}});
    addVisualFormatConstraints(*root, DialogFormatVertical, {{"top", top}}, {{"dialog", dialog}});
    m_themeNameDialog = dialog;
}

bool ThemeMakerViewController::viewShouldDissmisWithName(TNVNameDialog& dialog, const std::string& name) {
    // An empty name is turned down without a message, while one the model does not accept brings
    // up an alert.
    if (name.empty()) return false;
    if (!m_folder || !m_folder->isAcceptableFolderName(name)) {
        TNVAlertDialogMaker::showCollectionThemeTitleError();
        return false;
    }
    // The title has to be set before saveTheme below, which would otherwise ask for a name again.
    m_folder->setThemeTitle(name);
    dialog.cancelView();
    saveTheme();
    return true;
}

void ThemeMakerViewController::viewWasCanceled(TNVNameDialog& dialog) {
    dialog.removeFromSuperview();
    // The member is cleared only if it still refers to this dialog, so cancelling an older one
    // does not drop a newer one. The reset may release the last reference, so the dialog must not
    // be used after it.
    if (m_themeNameDialog.get() == &dialog) m_themeNameDialog.reset();
}

void ThemeMakerViewController::saveThemeCompletionCallback(bool saved) {
    // Pairs with showLoadingIndicator in saveTheme and comes before all the branches, so no
    // outcome leaves the indicator on screen.
    TNVLoadingIndicator::hideLoadingIndicator();
    // A save that failed on the device (a file that could not be written) is told with its cause; a
    // failed or cancelled transfer is the network's, reported as before. A theme the catalogue's archive
    // could not take is taken back out of the store: no theme stays without its files, and the maker is
    // as it was before the save, ready to save again.
    auto saver = ThemeSaver::currentInstance();
    // A failure outside URLErrorDomain, such as a file error, is handled here. A failure inside
    // that domain, or a save that ended with no failure recorded, falls through to the next test.
    if (const auto& failure = saver->lastFailure();
        !saved && failure && failure->domain != kit::URLErrorDomain) {
        if (saver->lastFailureLeftThemeUnarchived() && m_folder) {
            m_folder->undoSave();
            // After the undo the model needs saving again, so the button is brought back in line
            // with it.
            if (auto save = saveButton()) save->setEnabled(m_folder->isNeedToSave());
        }
        TNVAlertDialogMaker::showSaveFailedAlert(*failure);
        return;
    }
    if (!saved) {
        // An alert appears only when there is no connection. A transfer that failed or was
        // cancelled while the network is reachable ends without a message.
        if (kit::Reachability::reachabilityForInternetConnection()->currentReachabilityStatus() ==
            kit::NetworkStatus::NotReachable)
            TNVAlertDialogMaker::internetErrorWithRetryAvailable(false, {});
        return;
    }
    // Weak, so the delayed block below does not keep the screen alive while it waits.
    kit::Weak<TNVSavedItemDialogProtocol> delegate =
        std::static_pointer_cast<TNVSavedItemDialogProtocol>(sharedSelf());
    if (systemVersionIsBelow(FirstDelayedDialogSystem)) {
        TNVAlertDialogMaker::showThemeSavedDialog(delegate);
        return;
    }
    auto& application = kit::ui::Application::sharedApplication();
    // Touches are ignored until the dialog is up, so the user cannot leave or edit during the
    // delay. The block ends this whether or not the screen still exists; each begin needs its end,
    // or the application would stay deaf to touches.
    application.beginIgnoringInteractionEvents();
    kit::MainQueue::after(SavedDialogDelay, [delegate] {
        TNVAlertDialogMaker::showThemeSavedDialog(delegate);
        kit::ui::Application::sharedApplication().endIgnoringInteractionEvents();
    });
}

void ThemeMakerViewController::doneButtonPressed(TNVSaveItemDialog&) {
    // Takes the same way out as the back button, including its check for unsaved changes.
    back();
}

void ThemeMakerViewController::watchTutorialPressed(TNVSaveItemDialog&) {
    auto tutorial = makeScreenOfClassNamed(TutorialClassName);
    auto* navigation = navigationController();
    if (!tutorial || !navigation) return;
    navigation->pushViewController(tutorial, true);
}

void ThemeMakerViewController::watchVideoPressed(TNVSaveItemDialog&) {
    kit::ui::Application::sharedApplication().openURL(std::string(TNVSaveItemDialog::TutorialVideoURL));
}

// MARK: picking a slot's sound

void ThemeMakerViewController::presentThemeMakerControllerForIndexPath(const TablePath& path) {
    if (!m_folder || !m_dispatcher) return;
    auto slot = m_folder->collectionForRow(path.row);
    if (!slot) return;
    // Null for an empty slot; the picker then opens with no sound selected.
    auto current = m_folder->soundForCollection(slot);
    // The list is asked for by the slot's plain title, not by the localized one that the table
    // rows show.
    auto list = m_dispatcher->dispatchCollectionFolderWithTitle(slot->title());
    auto picker = ThemeSoundPickerViewController::create();
    picker->setCollectionFolder(list);
    // The picker works on this screen's own edit model, not on a copy.
    picker->setThemeFolder(m_folder);
    if (list) list->setDelegate(picker->collectionFolderDelegate());
    picker->setSelectedSound(current);
    if (auto* navigation = navigationController()) navigation->pushViewController(picker, true);
}

// MARK: table

int64_t ThemeMakerViewController::numberOfSectionsInTableView(TableView&) {
    return m_folder ? m_folder->numberOfSections() : 0;
}

int64_t ThemeMakerViewController::numberOfRowsInSection(TableView&, int64_t section) {
    return m_folder ? m_folder->numberOfRowsInSection(section) : 0;
}

std::shared_ptr<kit::ui::TableViewCell> ThemeMakerViewController::cellForRowAtIndexPath(
    TableView& table, const TablePath& path) {
    auto slot = m_folder ? m_folder->collectionForRow(path.row) : nullptr;
    auto sound = m_folder ? m_folder->soundForCollection(slot) : nullptr;
    const std::string slotTitle = slot ? slot->localizedTitle().value_or("") : std::string();
    if (isAllSlotsMode()) {
        auto cell = std::dynamic_pointer_cast<TNVSoundCell>(
            table.dequeueReusableCellWithIdentifier(AllSlotsCellIdentifier));
        // A missing cell or one of another class gives a blank cell, as the table must be handed
        // something for every row.
        if (!cell) return kit::ui::TableViewCell::create();
        // A reused cell still has its delegate and look from the first time, so this setup runs
        // once per cell, while the lines after it run for each row.
        if (!cell->hasDelegate()) {
            cell->setDelegate(std::static_pointer_cast<TNVSoundCellProtocol>(sharedSelf()));
            if (auto appearance = m_cellConfig->soundCellConfig()) cell->setupCellProperties(*appearance);
        }
        if (auto label = cell->artistLabel()) label->setText(slotTitle);
        cell->setDescriptionLabelText(sound ? sound->title() : std::nullopt);
        // An empty slot has no sound to delete.
        cell->setIsDeleteDisabled(!sound);
        cell->setAccessoryType(kit::ui::TableViewCellAccessory::DisclosureIndicator);
        return cell;
    }
    auto cell = m_cellConfig->themeMakerCellWithStyle(FilledCellStyle, FilledSlotsCellIdentifier,
                                                      {table.bounds().size.width, table.rowHeight()});
    if (auto* label = cell->textLabel()) label->setText(slotTitle);
    // The text is set even when there is no sound, so a reused cell does not keep the previous
    // row's title.
    if (auto* detail = cell->detailTextLabel()) detail->setText(sound ? sound->title().value_or("") : "");
    cell->setAccessoryType(kit::ui::TableViewCellAccessory::None);
    return cell;
}

void ThemeMakerViewController::didSelectRowAtIndexPath(TableView& table, const TablePath& path) {
    if (isAllSlotsMode()) {
        // The row opens another screen, so it does not stay highlighted. In filled-slots mode this
        // method leaves the selection in place.
        table.deselectRowAtIndexPath(path, false);
        presentThemeMakerControllerForIndexPath(path);
        return;
    }
    requestSoundAtIndexPath(path);
}

// MARK: edit model reports

void ThemeMakerViewController::reloadData() {
    if (auto table = tView()) table->reloadData();
    updateControls();
}

void ThemeMakerViewController::insertRow(int32_t row, int32_t section) {
    auto table = tView();
    if (!table) return;
    table->beginUpdates();
    // The model must count the new row before it reports it, because numberOfRowsInSection reads
    // the count from the model while the table updates. With five rows, a slot added at the end
    // arrives as row 5.
    table->insertRowsAtIndexPaths({{section, row}}, kit::ui::TableViewRowAnimation::Fade);
    table->endUpdates();
}

void ThemeMakerViewController::updateItemInSection(int64_t section, int64_t row) {
    if (auto table = tView()) {
        table->beginUpdates();
        table->reloadRowsAtIndexPaths({{section, row}}, kit::ui::TableViewRowAnimation::Middle);
        table->endUpdates();
    }
    // A slot edit is reported through this method, and it may be the first unsaved change, so the
    // save button is refreshed here. The batch methods below leave the button alone.
    if (auto save = saveButton()) save->setEnabled(m_folder && m_folder->isNeedToSave());
}

namespace {

// The catalogue and the table each have their own index path type. The order of the paths is kept,
// and an empty list gives an empty list.
std::vector<TablePath> tablePaths(const std::vector<IndexPath>& paths) {
    std::vector<TablePath> converted;
    for (const auto& path : paths) converted.push_back({path.section, path.row});
    return converted;
}

}  // namespace

void ThemeMakerViewController::updateItemsInIndexPaths(const std::vector<IndexPath>& paths) {
    auto table = tView();
    if (!table) return;
    table->beginUpdates();
    table->reloadRowsAtIndexPaths(tablePaths(paths), kit::ui::TableViewRowAnimation::Middle);
    table->endUpdates();
}

void ThemeMakerViewController::deleteItemsInIndexPaths(const std::vector<IndexPath>& paths) {
    auto table = tView();
    if (!table) return;
    table->beginUpdates();
    // The paths number the rows as they were before the deletion: deleting rows 1 and 2 of four
    // leaves the former rows 0 and 3.
    table->deleteRowsAtIndexPaths(tablePaths(paths), kit::ui::TableViewRowAnimation::Middle);
    table->endUpdates();
}

void ThemeMakerViewController::insertItemsInIndexPaths(const std::vector<IndexPath>& paths) {
    auto table = tView();
    if (!table) return;
    table->beginUpdates();
    // Here the paths number the rows as they will be afterwards: inserting rows 1 and 2 into a
    // table of two puts both between the old rows.
    table->insertRowsAtIndexPaths(tablePaths(paths), kit::ui::TableViewRowAnimation::Middle);
    table->endUpdates();
}

void ThemeMakerViewController::viewModeSwitched(const std::shared_ptr<ThemeFolder>&) {
    if (isAllSlotsMode()) {
        // Playback belongs to filled-slots mode, so it ends before updateControls fades out the
        // controls that could stop it.
        stopAudioPlayer();
        if (m_selectedIndexPath) {
            if (auto table = tView()) table->deselectRowAtIndexPath(*m_selectedIndexPath, false);
        }
    }
    updateControls();
}

}  // namespace tunavo
