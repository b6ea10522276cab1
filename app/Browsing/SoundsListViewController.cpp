/*
 * Drives a screen that lists sounds and plays the chosen one, with a downloader, an audio player
 * and a list model doing the work. A tap, whether by the user, by a control-bar button or by
 * playing on, ends in tableViewDidSelectRowAtIndexPath, which asks the downloader for the sound;
 * soundDownloaded then plays it and fetches the following one ahead. The current sound is held
 * twice, as a position in the list and as an ID, and the list-model reports keep the position in
 * step as rows come and go. The loading timer doubles as the flag that a sound is being waited
 * for. Calls back into the screen hold it weakly, and the view must have loaded before a row is
 * tapped, because the downloader is created then.
 */
#include "app/Browsing/SoundsListViewController.h"

#include <algorithm>
#include <cmath>
#include "app/Browsing/DownloadRestart.h"
#include "app/Browsing/ListeningStatistics.h"
#include "app/Browsing/PlayerTimeTexts.h"
#include "app/Catalogue/Lists/FileTransferer.h"
#include "app/Catalogue/SoundFiles.h"

#include "app/Shell/LocalizedText.h"
#include "app/Shell/TNVAlertDialogMaker.h"
#include "app/Shell/TNVNavigatorCirclip.h"
#include "app/Statistics/TNVRateReviewEventChecker.h"
#include "kit/base/Log.h"
#include "kit/base/Thread.h"
#include "kit/foundation/loop/NotificationCenter.h"
#include "kit/foundation/loop/Queues.h"
#include "kit/runtime/Class.h"
#include "kit/ui/Animator.h"
#include "kit/ui/InterfaceLoader.h"
#include "kit/ui/NavigationController.h"

namespace tunavo {

using kit::ui::Button;
using kit::ui::Color;
using kit::ui::TableView;
using TablePath = kit::ui::IndexPath;

namespace {

// Added before a play time is floored to whole seconds: 2.97 becomes 3.02 and shows as 3, while
// 2.90 becomes 2.95 and still shows as 2.
constexpr double TickRounding = 0.05;
// Must be the same name as the one written inside the two layout formats, since the constraints
// find the button by it.
constexpr const char* HintBinding = "hintBtn";
constexpr const char* HintHeightFormat = "V:[hintBtn(%f)]|";
constexpr double HintGrey = 146.0 / 255;

}  // namespace

// Ties the runtime's method keys and the interface file's names to the bodies below. playSound
// reaches playSoundBody only through the PlaySound entry made here.
void SoundsListViewController::registerMethods(const kit::runtime::Class& cls) {
    using Self = SoundsListViewController;
    kit::runtime::addMethod<SaveSound>(cls, kit::ui::bodyOf<Self>(&Self::saveSoundBody));
    kit::runtime::addMethod<PlaySound>(
        cls, [](Self& s, const std::shared_ptr<Sound>& sound) { s.playSoundBody(sound); });
    kit::runtime::addMethod<ShareButtonPressed>(cls,
                                                [](Self& s, TNVSaveItemDialog&) { s.shareSelectedSound(); });
    auto control = [](void (Self::*body)()) { return kit::ui::bodyOf<Self>(body); };
    kit::runtime::addMethod<PlayButtonPressed>(cls, control(&Self::playButtonBody));
    kit::runtime::addMethod<PauseButtonPressed>(cls, control(&Self::pauseButtonBody));
    kit::runtime::addMethod<NextButtonPressed>(cls, control(&Self::nextButtonBody));
    kit::runtime::addMethod<PreviousButtonPressed>(cls, control(&Self::previousButtonBody));
    kit::runtime::addMethod<RepeatButtonPressed>(cls, control(&Self::repeatButtonBody));
    kit::runtime::addMethod<RepeatOneButtonPressed>(cls, control(&Self::repeatOneButtonBody));
    // makeSectionHeader depends on this outlet: loading the header's interface file stores the new
    // view through it.
    kit::ui::InterfaceLoader::outlet<Self, TNVSoundSectionHeaderView>(
        cls, "sectionHeader",
        [](Self& s, const std::shared_ptr<TNVSoundSectionHeaderView>& h) { s.setSectionHeader(h); });
    kit::ui::addAction(cls, "back", kit::ui::bodyOf<Self>(&Self::back));
    addSoundsListStatistics(cls);
}

namespace {

TablePath tablePath(const IndexPath& path) {
    return {path.section, path.row};
}

}  // namespace

KIT_DEFINE_CLASS_WITH_METHODS(SoundsListViewController, "SoundsListViewController", &registerMethods)

SoundsListViewController::~SoundsListViewController() {
    // Everything that could still call this object is cut off first. Delayed calls are keyed by
    // this raw pointer, so they have to be cancelled before the address can belong to something
    // else.
    m_reachabilitySubscription = {};
    if (m_internetReach) m_internetReach->stopNotifier();
    if (m_loadingTimer) m_loadingTimer->invalidate();
    kit::RunLoop::main().cancelPerforms(this);
    if (m_audioPlayer) m_audioPlayer->setDelegate({});
    if (m_downloader) m_downloader->setDelegate({});
    // The model is told to forget the screen before the folder is unsubscribed, so nothing
    // reported during the unsubscribing is sent here.
    if (m_collectionFolder) {
        m_collectionFolder->setDelegate({});
        m_collectionFolder->unsubscribeFolder();
    }
}

// MARK: view lifecycle

void SoundsListViewController::viewDidLoad() {
    BaseViewControllerWithPlayerControls::viewDidLoad();
    updatePlayerControls();
    if (auto table = tView()) {
        table->registerNib(soundCellNibName(), CellReuseIdentifier);
        table->setDataSource(std::static_pointer_cast<kit::ui::TableViewDataSource>(sharedSelf()));
        table->setTableDelegate(std::static_pointer_cast<kit::ui::TableViewDelegate>(sharedSelf()));
    }
    if (auto label = collectionLabel(); label && m_collectionFolder)
        label->setText(localizedText(m_collectionFolder->titleLocal().value_or("")));
    // A position may have been set before the view was loaded. The labels and buttons are then
    // filled for that sound at once; otherwise the list's own title shows and there is nothing to
    // save.
    if (m_selectedIndexPath) {
        if (auto label = collectionLabel()) label->setHidden(true);
        updatePlayerControls();
        updateTitleLabel();
        resetDurationLabel();
        updateSaveButton();
    } else {
        if (auto label = collectionLabel()) label->setHidden(false);
        if (auto save = saveButton()) save->setEnabled(false);
    }
    m_cellConfig = TNVCellConfig::create();
    // Code reached from a row tap uses the downloader without checking it, so it has to exist
    // before the first tap.
    m_downloader = SoundDownloader::create();
    m_downloader->setDelegate(std::static_pointer_cast<SoundDownloaderProtocol>(sharedSelf()));
    m_repeatRelay = TNVRepeatModeRelay::create();
    m_repeatRelay->setDelegate(std::static_pointer_cast<TNVRepeatModeRelayDelegate>(sharedSelf()));
    // Called by hand so that the buttons match the mode the relay begins with, without waiting for
    // a change of mode.
    switchedRepeatMode(*m_repeatRelay);
}

void SoundsListViewController::viewWillAppear(bool animated) {
    BaseViewControllerWithPlayerControls::viewWillAppear(animated);
    startInternetReachMonitoring();
}

void SoundsListViewController::viewDidAppear(bool animated) {
    BaseViewControllerWithPlayerControls::viewDidAppear(animated);
}

void SoundsListViewController::viewWillDisappear(bool animated) {
    BaseViewControllerWithPlayerControls::viewWillDisappear(animated);
    // Only the transfer ends when the screen goes; the audio player is not stopped here, and the
    // network watch goes on until the screen is destroyed.
    if (m_downloader) m_downloader->stopDownload();
}

void SoundsListViewController::back() {
    // Ends the repeating timer before the screen is popped.
    stopLoadingAnimation();
    if (auto* navigation = navigationController()) navigation->popViewControllerAnimated(true);
}

// MARK: network watch

void SoundsListViewController::startInternetReachMonitoring() {
    // Runs at each appearance: the old monitor is stopped and replaced by a fresh one, while the
    // notification subscription is made once and kept. The subscription belongs to the screen, so
    // its block holds the screen weakly; a strong hold would keep both alive for good.
    if (m_internetReach) m_internetReach->stopNotifier();
    m_internetReach = kit::Reachability::reachabilityForInternetConnection();
    m_internetReach->startNotifier();
    if (m_reachabilitySubscription.isActive()) return;
    std::weak_ptr<SoundsListViewController> weakSelf = sharedSelf();
    m_reachabilitySubscription = kit::NotificationCenter::defaultCenter().addObserver(
        kit::ReachabilityChangedNotification, nullptr, [weakSelf](const kit::Notification&) {
            if (auto self = weakSelf.lock()) self->reachabilityChanged();
        });
}

void SoundsListViewController::reachabilityChanged() {
    // The rows are made again because the mark for sounds available offline depends on the
    // connection.
    if (auto table = tView()) table->reloadData();
}

bool SoundsListViewController::isInternetAvailable() const {
    // Before the first appearance there is no monitor yet: the connection is asked directly, so rows laid
    // out early are not all marked as offline.
    if (!m_internetReach) return kit::Reachability::isInternetReachable();
    return m_internetReach->currentReachabilityStatus() != kit::NetworkStatus::NotReachable;
}

// MARK: table

int64_t SoundsListViewController::numberOfSectionsInTableView(TableView&) {
    return m_collectionFolder ? m_collectionFolder->numberOfSections() : 0;
}

// findSelectedSoundAgain passes the same false when it walks the rows, so a row number means the
// same there as in the table.
int64_t SoundsListViewController::numberOfRowsInSection(TableView&, int64_t section) {
    return m_collectionFolder ? m_collectionFolder->numberOfRowsForSection(section, false) : 0;
}

// A section without a title, or with an empty one, gets a header of height 0 and so takes no room.
std::optional<double> SoundsListViewController::heightForHeaderInSection(TableView&, int64_t section) {
    auto title = m_collectionFolder ? m_collectionFolder->titleForSection(section) : std::nullopt;
    return title && !title->empty() ? SectionHeaderHeight : 0;
}

std::shared_ptr<kit::ui::View> SoundsListViewController::viewForHeaderInSection(TableView&, int64_t section) {
    auto header = makeSectionHeader();
    if (header && header->headerLabel() && m_collectionFolder)
        header->headerLabel()->setText(m_collectionFolder->titleForSection(section).value_or(""));
    return header;
}

std::shared_ptr<TNVSoundSectionHeaderView> SoundsListViewController::makeSectionHeader() {
    // The screen is passed as the file's owner, so the header arrives through the outlet and not
    // in the return value. If the file fails to load, or connects no header, the result is null
    // and the section has no header view.
    auto loaded = kit::ui::InterfaceLoader::loadNibNamed(sectionHeaderNibName(), sharedSelf());
    if (!loaded) {
        kit::logf("%s: no section header: %s", className().c_str(), loaded.error().description.c_str());
        return nullptr;
    }
    // The file hands each new header to the outlet; it is taken and the outlet cleared at once.
    return std::exchange(m_sectionHeader, nullptr);
}

std::shared_ptr<kit::ui::TableViewCell> SoundsListViewController::cellForRowAtIndexPath(
    TableView& table, const TablePath& path) {
    auto dequeued = table.dequeueReusableCellWithIdentifier(CellReuseIdentifier, path);
    auto cell = std::dynamic_pointer_cast<TNVSoundCell>(dequeued);
    // A cell of another type is handed back as it is, unfilled.
    if (!cell) return dequeued;
    // A cell that already has a delegate has been through here before, so a reused cell is not set
    // up a second time; only its contents below change.
    if (!cell->hasDelegate()) {
        cell->setDelegate(std::static_pointer_cast<TNVSoundCellProtocol>(sharedSelf()));
        if (m_cellConfig) cell->setupCellProperties(*m_cellConfig->soundCellConfig());
    }
    auto sound = m_collectionFolder ? m_collectionFolder->itemForSection(path.section, path.row) : nullptr;
    if (cell->artistLabel()) cell->artistLabel()->setText(sound ? sound->title().value_or("") : "");
    if (cell->infoLabel()) cell->infoLabel()->setText(sound ? sound->info().value_or("") : "");
    // A sound can only have come from the model, so a non-null sound also proves that
    // m_collectionFolder is there to be asked.
    cell->setIsSoundSaved(sound && m_collectionFolder->isSoundSaved(sound));
    cell->setIsSoundFavorite(sound && m_collectionFolder->isSoundFavorite(sound));
    cell->setAffilateImageUrl(sound ? sound->affilateImageURL() : std::nullopt);
    // The mark is visible only while the connection is down and the sound is loaded, that is, for
    // the rows that can still be played.
    if (auto mark = cell->cacheStatusView())
        mark->setHidden(isInternetAvailable() || !sound || !m_collectionFolder->isSoundLoaded(sound));
    // A cell made anew or reused does not carry the selection with it, so the current row is
    // selected again whenever its cell is filled, without animation or scrolling.
    if (m_selectedIndexPath == path)
        table.selectRowAtIndexPath(path, false, kit::ui::TableViewScrollPosition::None);
    return cell;
}

void SoundsListViewController::didSelectRowAtIndexPath(TableView& table, const TablePath& path) {
    tableViewDidSelectRowAtIndexPath(table, path);
}

// MARK: header and control state

std::shared_ptr<Sound> SoundsListViewController::selectedSound() {
    // Looks up by position alone. After the model has changed its rows this may be another sound
    // than the one last tapped; currentSound also compares the ID.
    if (!m_selectedIndexPath || !m_collectionFolder) return nullptr;
    return m_collectionFolder->itemForSection(m_selectedIndexPath->section, m_selectedIndexPath->row);
}

void SoundsListViewController::updateTitleLabel() {
    // The list's title and the current sound's title are not shown together: once there is a
    // current row, the list's title is hidden.
    if (auto label = collectionLabel()) label->setHidden(true);
    auto sound = selectedSound();
    if (auto label = soundLabel()) label->setText(sound ? sound->title().value_or("") : "");
}

void SoundsListViewController::resetDurationLabel() {
    if (auto label = durationLabel()) label->setText(player_texts::idleTimeText(selectedSound()));
}

void SoundsListViewController::updateSaveButton() {
    if (auto save = saveButton()) save->setEnabled(true);
}

void SoundsListViewController::updatePlayerControls() {
    auto bar = playerControls();
    if (!bar) return;
    // Without a current row or a model both buttons are disabled. The position is dereferenced
    // only after this flag has been tested, since && stops at the first false.
    const bool current = m_selectedIndexPath && m_collectionFolder;
    const auto& p = m_selectedIndexPath;
    if (auto next = bar->nextButton())
        next->setEnabled(current &&
                         m_collectionFolder->isNextItemAvailableForItemAtSection(p->section, p->row));
    if (auto previous = bar->prevButton())
        previous->setEnabled(current &&
                             m_collectionFolder->isPreviousItemAvailableForItemAtSection(p->section, p->row));
}

bool SoundsListViewController::soundListIsntEmpty() {
    // Only the first section counts, which is where playButtonBody takes its first row from.
    // Without a loaded table the list counts as empty.
    auto table = tView();
    return table && table->numberOfSections() > 0 && table->numberOfRowsInSection(0) > 0;
}

std::shared_ptr<Button> SoundsListViewController::hintButtonWithTitle(const std::string& title,
                                                                      const std::string& selector) {
    auto button = Button::buttonWithType(kit::ui::ButtonType::Custom);
    button->setBackgroundColor(Color::blackColor());
    const auto font =
        kit::ui::Font::boldSystemFontOfSize(deviceIsTablet() ? HintTabletFontSize : HintPhoneFontSize);
    button->titleLabel().setFont(font);
    button->setTitle(title, kit::ui::ControlStateNormal);
    button->setTitleColor(Color::rgba(HintGrey, HintGrey, HintGrey), kit::ui::ControlStateNormal);
    button->setTitle(title, kit::ui::ControlStateHighlighted);
    button->setTitleColor(Color::whiteColor(), kit::ui::ControlStateHighlighted);
    // The button is placed by constraints alone; with the autoresizing mask translated as well,
    // the two would conflict.
    button->setTranslatesAutoresizingMaskIntoConstraints(false);
    // The button has to be in the view before the constraints that tie it to the view's edges are
    // added.
    view()->addSubview(button);
    auto bar = playerControls();
    // The hint covers the bottom strip that the control bar takes, full width. The bar's height is
    // read once, here, and without a bar the hint has height 0.
    const double height = bar ? bar->frame().height() : 0;
    std::map<std::string, std::shared_ptr<kit::ui::View>> views{{HintBinding, button}};
    addVisualFormatConstraints(*view(), "H:|[hintBtn]|", {}, views);
    addVisualFormatConstraints(*view(), kit::format(HintHeightFormat, height), {}, views);
    view()->setNeedsLayout();
    button->addTarget(sharedSelf(), selector, kit::ui::ControlEventTouchUpInside);
    return button;
}

// MARK: list-model reports

void SoundsListViewController::reloadData() {
    // The position is corrected before the table reloads, because cellForRowAtIndexPath selects
    // whichever row equals m_selectedIndexPath.
    findSelectedSoundAgain();
    if (auto table = tView()) table->reloadData();
}

// The model may have rebuilt its rows: the current position follows the current sound, and goes when
// the sound has left the list.
void SoundsListViewController::findSelectedSoundAgain() {
    if (!m_selectedIndexPath || !m_selectedSoundID || !m_collectionFolder) return;
    // The sound is still where it was, so the walk through all the rows is spared.
    if (currentSound()) return;
    for (int64_t section = 0; section < m_collectionFolder->numberOfSections(); ++section) {
        for (int64_t row = 0; row < m_collectionFolder->numberOfRowsForSection(section, false); ++row) {
            auto sound = m_collectionFolder->itemForSection(section, row);
            // The first row with the ID wins if the sound is listed more than once. For a sound
            // that moved from row 2 to row 4, only the position changes; playing and loading go
            // on.
            if (sound && sound->ID() == m_selectedSoundID) {
                m_selectedIndexPath = TablePath{section, row};
                return;
            }
        }
    }
    // The walk found no row with the ID: playing stops and the current position is cleared.
    currentSoundRemoved();
}

int64_t SoundsListViewController::numberOfSections() {
    auto table = tView();
    return table ? table->numberOfSections() : 0;
}

void SoundsListViewController::insertRows(const std::vector<IndexPath>& paths) {
    std::vector<TablePath> rows;
    for (const auto& path : paths) rows.push_back(tablePath(path));
    // The order matters to the shift below. With the current row at 3 and new rows 4 and 2, sorted
    // order takes 2 first (3 becomes 4), then 4, which is now at the current row (4 becomes 5).
    // Taken as 4 then 2, the result would be 4, one short.
    std::sort(rows.begin(), rows.end());
    // Each new row at or before the current one pushes it down by one.
    if (m_selectedIndexPath)
        for (const auto& row : rows)
            if (row.section == m_selectedIndexPath->section && row.row <= m_selectedIndexPath->row)
                ++m_selectedIndexPath->row;
    // The position has already been moved, so it stays right even when there is no table yet to
    // show the rows.
    auto table = tView();
    if (!table) return;
    table->beginUpdates();
    table->insertRowsAtIndexPaths(rows, kit::ui::TableViewRowAnimation::Fade);
    table->endUpdates();
}

void SoundsListViewController::insertRow(int64_t row, int64_t section) {
    insertRows({IndexPath{section, row}});
}

void SoundsListViewController::insertSection(int64_t section) {
    // A section inserted at or before the current one pushes it down by one, whether or not a
    // table is loaded.
    if (m_selectedIndexPath && section <= m_selectedIndexPath->section) ++m_selectedIndexPath->section;
    auto table = tView();
    if (!table) return;
    table->beginUpdates();
    table->insertSections({section}, kit::ui::TableViewRowAnimation::Fade);
    table->endUpdates();
}

void SoundsListViewController::updateItemInSection(int64_t section, int64_t row) {
    auto table = tView();
    // kit::NotFound in either number means the model has no place for the item, so there is
    // nothing to redraw.
    if (!table || section == kit::NotFound || row == kit::NotFound) return;
    // A row out of sight is left alone, since its cell is filled from the model when it scrolls
    // in. For a visible one the whole table is reloaded.
    auto visible = table->indexPathsForVisibleRows();
    if (std::find(visible.begin(), visible.end(), TablePath{section, row}) != visible.end())
        table->reloadData();
}

void SoundsListViewController::updateSection(int64_t section) {
    auto table = tView();
    if (!table) return;
    // The table has no section reload of its own: a section is reloaded by reloading its rows.
    table->beginUpdates();
    std::vector<TablePath> rows;
    for (int64_t row = 0; row < table->numberOfRowsInSection(section); ++row) rows.push_back({section, row});
    table->reloadRowsAtIndexPaths(rows, kit::ui::TableViewRowAnimation::Fade);
    table->endUpdates();
}

// MARK: loading text and repeat buttons

void SoundsListViewController::startLoadingAnimation() {
    // Labels and the timer belong to the main thread, so a call from elsewhere is sent there, and
    // is dropped if the screen has gone by then.
    if (!kit::isMainThread()) {
        std::weak_ptr<SoundsListViewController> weakSelf = sharedSelf();
        kit::MainQueue::async([weakSelf] {
            if (auto self = weakSelf.lock()) self->startLoadingAnimation();
        });
        return;
    }
    // A second start leaves the running timer as it is, so there is never more than one.
    if (m_loadingTimer) return;
    std::weak_ptr<SoundsListViewController> weakSelf = sharedSelf();
    m_loadingTimer = kit::Timer::scheduled(LoadingInterval, true, [weakSelf](kit::Timer&) {
        if (auto self = weakSelf.lock()) self->updateLoadingLabel();
    });
}

void SoundsListViewController::stopLoadingAnimation() {
    if (!kit::isMainThread()) {
        std::weak_ptr<SoundsListViewController> weakSelf = sharedSelf();
        kit::MainQueue::async([weakSelf] {
            if (auto self = weakSelf.lock()) self->stopLoadingAnimation();
        });
        return;
    }
    // When nothing is loading the labels are left untouched, so a stop called while a sound plays
    // does not wipe its time.
    if (!m_loadingTimer) return;
    m_loadingTimer->invalidate();
    // Cleared as well as invalidated, because a non-null timer means loading to
    // startLoadingAnimation and tryToCathStopEvent.
    m_loadingTimer.reset();
    updateTitleLabel();
    resetDurationLabel();
}

void SoundsListViewController::updateLoadingLabel() {
    auto label = durationLabel();
    if (!label) return;
    // The text now on the label is the only state of the animation: each step is worked out from
    // the one before it.
    label->setText(player_texts::nextLoadingText(label->text()));
}

void SoundsListViewController::switchedRepeatMode(TNVRepeatModeRelay& relay) {
    auto bar = playerControls();
    if (!bar) return;
    // Exactly one of the two repeat buttons shows. Each shows the present mode and switches to the
    // other: repeatButtonBody sets RepeatOne, repeatOneButtonBody sets RepeatNext.
    const bool repeatOne = relay.repeatMode() == TNVRepeatModeRelay::RepeatOne;
    if (auto one = bar->repeatOneButton()) one->setHidden(!repeatOne);
    if (auto next = bar->repeatButton()) next->setHidden(repeatOne);
}

// MARK: row tap

std::shared_ptr<Sound> SoundsListViewController::currentSound() {
    // The sound at the current position, but only if its ID is the one last tapped; null when the
    // rows have moved under the position or no ID has been noted.
    auto sound = selectedSound();
    if (!sound || !m_selectedSoundID || sound->ID() != m_selectedSoundID) return nullptr;
    return sound;
}

void SoundsListViewController::tableViewDidSelectRowAtIndexPath(TableView&, const TablePath& path) {
    TNVRateReviewEventChecker::countEventWithType(RowTapRateEvent);
    // A tap on the row that is playing stops it and does nothing else. A paused or finished sound
    // goes on to the code below.
    if (m_selectedIndexPath == path && m_audioPlayer && m_audioPlayer->isPlaying()) {
        stopAudioPlayer();
        resetDurationLabel();
        return;
    }
    m_selectedIndexPath = path;
    // False while playNextTrack is moving on by itself. failedToDownloadSound reads it to decide
    // whether a failure deserves an alert or only a log entry.
    m_currentAskedFor = !m_playingOn;
    auto sound = m_collectionFolder ? m_collectionFolder->itemForSection(path.section, path.row) : nullptr;
    if (!sound) {
        kit::logf("%s: no sound at row %lld of section %lld", className().c_str(), (long long)path.row,
                  (long long)path.section);
        return;
    }
    // A transfer of another sound gives way to the tapped one. If the tapped sound is the one
    // being fetched ahead, its transfer carries on and is not begun again.
    if (!m_downloader->isDownloadSound(sound)) {
        stopLoadingAnimation();
        m_downloader->stopDownload();
    }
    // Done only when the sound changes. Tapping the same sound again keeps its labels and goes
    // straight to the downloader, which reports a file already on the device at once, and so it
    // plays.
    if (!m_selectedSoundID || m_selectedSoundID != sound->ID()) {
        m_selectedSoundID = sound->ID();
        stopAudioPlayer();
        // Reads the sound through m_selectedIndexPath, which is why the position is set before
        // this.
        updateTitleLabel();
        updatePlayerControls();
        startLoadingAnimation();
        // Shows the first loading text now; the timer alone would leave the old time on the label
        // for one LoadingInterval.
        updateLoadingLabel();
        // There is nothing to save until soundDownloaded enables the button again.
        if (auto save = saveButton()) save->setEnabled(false);
    }
    if (!m_downloader->isDownloadSound(sound)) m_downloader->downloadSound(sound);
}

void SoundsListViewController::selectAndTapRow(const TablePath& path,
                                               kit::ui::TableViewScrollPosition position) {
    auto table = tView();
    if (!table) return;
    // Marks the row and then runs the same code as a finger tap, so the buttons and the list share
    // one path to playing.
    table->selectRowAtIndexPath(path, false, position);
    tableViewDidSelectRowAtIndexPath(*table, path);
}

// MARK: control bar

void SoundsListViewController::playButtonBody() {
    // A paused player resumes where it was. Otherwise the current row is tapped again, and with no
    // current row the list starts from its first sound.
    if (m_audioPlayer && m_audioPlayer->isPaused()) {
        m_audioPlayer->play();
        return;
    }
    if (m_selectedIndexPath) {
        if (auto table = tView()) tableViewDidSelectRowAtIndexPath(*table, *m_selectedIndexPath);
        return;
    }
    if (soundListIsntEmpty()) selectAndTapRow({0, 0}, kit::ui::TableViewScrollPosition::Top);
}

void SoundsListViewController::pauseButtonBody() {
    if (m_audioPlayer) m_audioPlayer->pause();
}

void SoundsListViewController::nextButtonBody() {
    // Without a current row there is nothing to count from, so the button does nothing; it also
    // does nothing when the model names no following sound.
    if (!soundListIsntEmpty() || !m_selectedIndexPath || !m_collectionFolder) return;
    auto next = m_collectionFolder->nextItemIndexPathForItemInSection(m_selectedIndexPath->section,
                                                                      m_selectedIndexPath->row);
    if (next) selectAndTapRow(tablePath(*next), kit::ui::TableViewScrollPosition::Middle);
}

void SoundsListViewController::previousButtonBody() {
    if (!soundListIsntEmpty() || !m_selectedIndexPath || !m_collectionFolder) return;
    auto previous = m_collectionFolder->previousItemIndexPathForItemInSection(m_selectedIndexPath->section,
                                                                              m_selectedIndexPath->row);
    if (previous) selectAndTapRow(tablePath(*previous), kit::ui::TableViewScrollPosition::Middle);
}

void SoundsListViewController::repeatButtonBody() {
    if (m_repeatRelay) m_repeatRelay->setRepeatMode(TNVRepeatModeRelay::RepeatOne);
}

void SoundsListViewController::repeatOneButtonBody() {
    if (m_repeatRelay) m_repeatRelay->setRepeatMode(TNVRepeatModeRelay::RepeatNext);
}

// MARK: downloader

void SoundsListViewController::startSoundDownload(const std::shared_ptr<Sound>& sound) {
    // The loading text is for the current sound only; a sound fetched ahead loads without a sign.
    auto current = selectedSound();
    if (sound && current && sound->ID() == current->ID()) startLoadingAnimation();
}

void SoundsListViewController::soundDownloaded(const std::shared_ptr<Sound>& sound) {
    if (!sound) return;
    // The model is told of each sound that arrives, the ones fetched ahead included; the rest is
    // for the current sound.
    if (m_collectionFolder) m_collectionFolder->loadSound(sound);
    auto current = selectedSound();
    // This also ends the fetching ahead after one sound: the next sound's own report returns here,
    // because it is not the current one.
    if (!current || current->ID() != sound->ID()) return;
    updateSaveButton();
    playSound(sound);
    downloadNextSound();
}

void SoundsListViewController::downloadNextSound() {
    // Uses the same downloader as the current sound, so it is called only once that sound has
    // arrived.
    if (!m_selectedIndexPath || !m_collectionFolder) return;
    auto next = m_collectionFolder->nextItemIndexPathForItemInSection(m_selectedIndexPath->section,
                                                                      m_selectedIndexPath->row);
    if (!next) return;
    if (auto sound = m_collectionFolder->itemForSection(next->section, next->row))
        m_downloader->downloadSound(sound);
}

// Every failure is handled alike, a cancelled transfer's included: the restart rule (DownloadRestart.h)
// sends the downloader's current sound again only while the network is there and the restarts are not used
// up. A sound without a title has no file name and never gets a file, so it is neither retried nor reported
// as a network failure. Neither is a file the device could not write (a full disk) nor an answer the
// downloader refused (too large, too slow, not a sound): the user hears why a download failed, once, and
// only for a sound they asked for; so too for a ringtone of the user's own whose file has gone (it has no
// address to fetch it from). A sound the screen fetched by itself (the one ahead, or the next one played
// on) is only logged and stays not downloaded.
void SoundsListViewController::failedToDownloadSound(const std::shared_ptr<Sound>& sound) {
    // Compared by ID and not by position, so the answer holds even if the rows have moved during
    // the transfer.
    const bool current = sound && m_selectedSoundID && sound->ID() == m_selectedSoundID;
    if (sound && !sound->fileName()) {
        stopLoadingAnimation();
        return;
    }
    if (const auto& failure = m_downloader->lastFailure();
        failure && (SoundDownloader::isWriteFailure(*failure) || SoundDownloader::isRefusal(*failure))) {
        // Another sound is current, so its loading text and labels are left alone.
        if (!current) {
            kit::logf("%s: sound %i fetched ahead was not downloaded: %s", className().c_str(),
                      int(sound ? sound->ID().value_or(0) : 0), failure->toString().c_str());
            return;
        }
        stopLoadingAnimation();
        if (!SoundDownloader::isWriteFailure(*failure)) return;
        if (!m_currentAskedFor) {
            kit::logf("%s: sound %i played on was not downloaded: %s", className().c_str(),
                      int(sound->ID().value_or(0)), failure->toString().c_str());
            return;
        }
        TNVAlertDialogMaker::showDownloadFailedAlert(*failure);
        return;
    }
    // When the sound is sent again the loading text goes on running and the user is told nothing.
    if (restartAfterDownloadFailure(*m_downloader)) return;
    TNVAlertDialogMaker::internetErrorWithRetryAvailable(false, {});
    stopLoadingAnimation();
    // Without an address no request could ever bring this sound, so the user is also told that its
    // file is missing.
    if (current && m_currentAskedFor && !sound->url() && !SoundDownloader::isSoundOnDevice(sound)) {
        kit::logf("%s: sound %i has no file and no address", className().c_str(),
                  int(sound->ID().value_or(0)));
        TNVAlertDialogMaker::showPlayFailedAlert(FileTransferer::noSoundFile());
    }
}

// MARK: playing

void SoundsListViewController::playSound(const std::shared_ptr<Sound>& sound) {
    // Goes through the runtime's PlaySound entry instead of calling the body directly.
    kit::runtime::invoke<PlaySound>(*this, sound);
}

void SoundsListViewController::playSoundBody(const std::shared_ptr<Sound>& sound) {
    if (!sound) return;
    // Only a file whose bytes prove it the sound's is played: the downloader has just found or fetched it.
    auto path = SoundFiles::ownFile(*sound);
    if (!path) {
        kit::logf("%s: sound %i has no file of its own to play", className().c_str(),
                  sound->ID().value_or(0));
        return;
    }
    // The old player is silenced and detached before the new one is made, so two sounds never play
    // at once from this screen.
    stopAudioPlayer();
    m_audioPlayer = TNVAudioPlayer::create(kit::Url::fileUrl(*path),
                                           std::static_pointer_cast<TNVAudioPlayerDelegate>(sharedSelf()));
    // Set before play, so the relay is already in place when the sound begins.
    m_audioPlayer->setRepeatRelay(m_repeatRelay);
    m_audioPlayer->play();
}

void SoundsListViewController::stopAudioPlayer() {
    if (!m_audioPlayer) return;
    // The member is emptied before the pause, so code run by the pause already finds no player.
    // The delegate is removed only afterwards: a stop reported during the pause still reaches
    // playerStopped, which brings the play button back.
    auto player = std::move(m_audioPlayer);
    player->pause();
    player->setDelegate({});
}

std::function<void(double)> SoundsListViewController::periodicTimeObserverCallback() {
    std::weak_ptr<SoundsListViewController> weakSelf = sharedSelf();
    return [weakSelf](double time) {
        auto self = weakSelf.lock();
        // A tick that arrives after the sound was paused, stopped or dropped must not write over
        // the idle time or the loading text.
        if (!self || !self->m_audioPlayer || !self->m_audioPlayer->isPlaying()) return;
        // Ticks come on whole seconds of play, told with the output's block granularity: a time a little
        // below a whole second is that second.
        const int seconds = int(std::floor(time + TickRounding));
        // Only the seconds within the minute are passed on: at 61.97 the rounding gives 62, and 62
        // % 60 is 2.
        if (auto label = self->durationLabel())
            label->setText(player_texts::playTimeText(seconds % 60, self->selectedSound()));
    };
}

void SoundsListViewController::playerStarted(TNVAudioPlayer&) {
    if (auto bar = playerControls()) {
        if (auto play = bar->playButton()) play->setHidden(true);
        if (auto pause = bar->pauseButton()) pause->setHidden(false);
    }
    // If the loading text was running, this also puts the title and the idle time back before the
    // first tick arrives.
    stopLoadingAnimation();
}

void SoundsListViewController::playerStopped(TNVAudioPlayer& player) {
    auto& loop = kit::RunLoop::main();
    // Each stop replaces the check still waiting from the stop before it, so a quick run of stops
    // leads to one check, timed from the last.
    loop.cancelPerforms(this, StopCheckSelector);
    std::weak_ptr<SoundsListViewController> weakSelf = sharedSelf();
    loop.performAfterDelay(StopCheckDelay, this, StopCheckSelector, [weakSelf] {
        if (auto self = weakSelf.lock()) self->tryToCathStopEvent();
    });
    if (auto bar = playerControls()) {
        if (auto play = bar->playButton()) play->setHidden(false);
        if (auto pause = bar->pauseButton()) pause->setHidden(true);
    }
    // A pause keeps the time reached on the label; a sound that has ended or been dropped goes
    // back to its idle time.
    if (!player.isPaused()) resetDurationLabel();
}

void SoundsListViewController::playerFailed(TNVAudioPlayer& player) {
    // A late report from a player already replaced must not stop the one now playing.
    if (&player != m_audioPlayer.get()) return;
    stopAudioPlayer();
    if (auto bar = playerControls()) {
        if (auto play = bar->playButton()) play->setHidden(false);
        if (auto pause = bar->pauseButton()) pause->setHidden(true);
    }
    stopLoadingAnimation();
    resetDurationLabel();
    if (auto save = saveButton()) save->setEnabled(false);
}

void SoundsListViewController::tryToCathStopEvent() {
    // The stop is counted only if it lasted: when another sound has begun to play or load within
    // StopCheckDelay, it was just a change of sound.
    if ((m_audioPlayer && m_audioPlayer->isPlaying()) || m_loadingTimer) return;
    TNVRateReviewEventChecker::countEventWithType(LastingStopRateEvent);
}

void SoundsListViewController::playNextTrack() {
    if (!m_selectedIndexPath || !m_collectionFolder) return;
    if (!m_collectionFolder->isNextItemAvailableForItemAtSection(m_selectedIndexPath->section,
                                                                 m_selectedIndexPath->row))
        return;
    // The flag holds only around this call. The press runs through to the row tap, which copies it
    // into m_currentAskedFor; left set, it would make the user's next tap count as playing on.
    m_playingOn = true;
    nextButtonPressed();
    m_playingOn = false;
}

// MARK: rows and sections removed

void SoundsListViewController::rowRemoved(int64_t section, int64_t row) {
    // Called for one row at a time, with its number at that moment. With row 5 current, removing
    // row 2 makes it 4, removing row 7 changes nothing, and removing row 5 itself ends the current
    // sound.
    if (!m_selectedIndexPath || m_selectedIndexPath->section != section) return;
    if (m_selectedIndexPath->row == row) {
        currentSoundRemoved();
    } else if (row < m_selectedIndexPath->row) {
        --m_selectedIndexPath->row;
    }
}

void SoundsListViewController::sectionRemoved(int64_t section) {
    if (!m_selectedIndexPath) return;
    // The same rule for whole sections: the current one takes its sound with it, and an earlier
    // one moves the position up by one.
    if (m_selectedIndexPath->section == section) {
        currentSoundRemoved();
    } else if (section < m_selectedIndexPath->section) {
        --m_selectedIndexPath->section;
    }
}

void SoundsListViewController::currentSoundRemoved() {
    // The loading text stops without bringing back the title of a sound that is gone.
    if (m_loadingTimer) std::exchange(m_loadingTimer, nullptr)->invalidate();
    // A transfer of the sound that went is dropped, so no restart brings it back.
    if (auto loading = m_downloader ? m_downloader->soundToDownload() : nullptr;
        loading && loading->ID() == m_selectedSoundID)
        m_downloader->stopAndClearSound();
    stopAudioPlayer();
    // Cleared only after the transfer has been compared with m_selectedSoundID, and before
    // updatePlayerControls, which then disables both the next and the previous button.
    m_selectedIndexPath.reset();
    m_selectedSoundID.reset();
    if (auto save = saveButton()) save->setEnabled(false);
    updatePlayerControls();
}

bool SoundsListViewController::isTablet() const {
    return deviceIsTablet();
}

// MARK: hint of the empty lists

void SoundsListViewController::fadeInPlayerControls(const std::shared_ptr<Button>& hint) {
    auto bar = playerControls();
    // Already in the wanted state, so the fade is not played again; starting over would make a
    // visible bar blink.
    if (!bar || !hint || (!bar->isHidden() && hint->isHidden())) return;
    // fadeInHint leaves these labels at alpha 0, so they have to be brought back.
    if (auto label = soundLabel()) label->setAlpha(1);
    if (auto label = durationLabel()) label->setAlpha(1);
    // Made transparent before it is unhidden, so it does not flash at full strength before the
    // fade.
    bar->setAlpha(0);
    bar->setHidden(false);
    kit::ui::Animator::animate(
        HintFadeDuration,
        [bar, hint] {
            bar->setAlpha(1);
            hint->setAlpha(0);
        },
        [hint](bool) {
            // A switch back to the hint meanwhile keeps it.
            if (hint->alpha() == 0) hint->setHidden(true);
        });
}

void SoundsListViewController::fadeInHint(const std::shared_ptr<Button>& hint) {
    auto bar = playerControls();
    // The reverse of the test in fadeInPlayerControls: nothing to do when the hint shows and the
    // bar is hidden.
    if (!bar || !hint || (!hint->isHidden() && bar->isHidden())) return;
    hint->setAlpha(0);
    hint->setHidden(false);
    auto title = collectionLabel();
    // Only a hidden title is faded in; one that is already visible stays at full strength.
    if (title && title->isHidden()) {
        title->setAlpha(0);
        title->setHidden(false);
    }
    auto sound = soundLabel();
    auto duration = durationLabel();
    // The blocks hold the views themselves and not the screen, so the fade can finish even if the
    // screen goes meanwhile.
    kit::ui::Animator::animate(
        HintFadeDuration,
        [=] {
            hint->setAlpha(1);
            if (title) title->setAlpha(1);
            bar->setAlpha(0);
            if (sound) sound->setAlpha(0);
            if (duration) duration->setAlpha(0);
        },
        [bar](bool) {
            // The bar is hidden only if it is still transparent: if fadeInPlayerControls has
            // raised its alpha in the meantime, it stays.
            if (bar->alpha() == 0) bar->setHidden(true);
        });
}

void SoundsListViewController::openCatalogueBrowser() {
    auto* navigation = navigationController();
    if (!navigation) {
        kit::logf("%s: no navigation to open the catalogue browser from", className().c_str());
        return;
    }
    auto navigator = TNVNavigatorCirclip::currentClip();
    // The navigator needs the navigation controller before it is told to navigate. The cast only
    // works for a controller owned by a shared pointer, as shared_from_this requires.
    navigator->setNavigationController(
        std::static_pointer_cast<kit::ui::NavigationController>(navigation->shared_from_this()));
    navigator->navigateToControllerWithHUD(BrowserCreationSelector);
}

}  // namespace tunavo
