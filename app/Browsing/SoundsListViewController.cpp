#include "app/Browsing/SoundsListViewController.h"

#include <algorithm>

#include "app/Shell/LocalizedText.h"
#include "kit/base/Log.h"
#include "kit/base/Thread.h"
#include "kit/foundation/loop/NotificationCenter.h"
#include "kit/foundation/loop/Queues.h"
#include "kit/runtime/Class.h"
#include "kit/ui/InterfaceLoader.h"
#include "kit/ui/NavigationController.h"

namespace tunavo {

using kit::ui::Button;
using kit::ui::Color;
using kit::ui::TableView;
using TablePath = kit::ui::IndexPath;

namespace {

using Self = SoundsListViewController;

constexpr const char* IdleTimeFormat = "00:00 / 00:%02i";
constexpr const char* LoadingKey = "Loading";
constexpr const char* LoadingStepFormat = "%s.";
constexpr const char* LoadingEnding = "...";
constexpr double LoadingInterval = 0.3;
constexpr const char* NotProvidedFormat = "%s: %s is not part of this screen yet";
constexpr const char* HintBinding = "hintBtn";
constexpr const char* HintHeightFormat = "V:[hintBtn(%f)]|";
constexpr double HintGrey = 146.0 / 255;

void registerMethods(const kit::runtime::Class& cls) {
    kit::runtime::addMethod<SaveSound>(cls, [](kit::Object& target, kit::Object*) {
        kit::logf(NotProvidedFormat, target.className().c_str(), SaveSound::selector.data());
    });
    kit::runtime::addMethod<PlaySound>(cls, [](Self& s, const std::shared_ptr<Sound>&) {
        kit::logf(NotProvidedFormat, s.className().c_str(), PlaySound::selector.data());
    });
    kit::runtime::addMethod<ShareButtonPressed>(cls, [](Self& s, TNVSaveItemDialog&) { s.shareSelectedSound(); });
    kit::ui::InterfaceLoader::outlet<Self, TNVSoundSectionHeaderView>(
        cls, "sectionHeader", [](Self& s, const std::shared_ptr<TNVSoundSectionHeaderView>& h) { s.setSectionHeader(h); });
    kit::ui::addAction(cls, "back", [](kit::Object& target, kit::Object*) { dynamic_cast<Self&>(target).back(); });
}

TablePath tablePath(const IndexPath& path) { return {path.section, path.row}; }

}  // namespace

KIT_DEFINE_CLASS_WITH_METHODS(SoundsListViewController, "SoundsListViewController", &registerMethods)

SoundsListViewController::~SoundsListViewController() {
    m_reachabilitySubscription = {};
    if (m_internetReach) m_internetReach->stopNotifier();
    if (m_loadingTimer) m_loadingTimer->invalidate();
    if (m_audioPlayer) m_audioPlayer->setDelegate({});
    if (m_downloader) m_downloader->setDelegate({});
    if (m_collectionFolder) {
        m_collectionFolder->setDelegate({});
        m_collectionFolder->unsubscribeFolder();
    }
}

void SoundsListViewController::notProvided(std::string_view operation) const {
    kit::logf(NotProvidedFormat, className().c_str(), std::string(operation).c_str());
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
    m_downloader = SoundDownloader::create();
    m_downloader->setDelegate(std::static_pointer_cast<SoundDownloaderProtocol>(sharedSelf()));
    m_repeatRelay = TNVRepeatModeRelay::create();
    m_repeatRelay->setDelegate(std::static_pointer_cast<TNVRepeatModeRelayDelegate>(sharedSelf()));
    switchedRepeatMode(*m_repeatRelay);
}

void SoundsListViewController::viewWillAppear(bool animated) {
    BaseViewControllerWithPlayerControls::viewWillAppear(animated);
    startInternetReachMonitoring();
}

void SoundsListViewController::viewDidAppear(bool animated) { BaseViewControllerWithPlayerControls::viewDidAppear(animated); }

void SoundsListViewController::viewWillDisappear(bool animated) {
    BaseViewControllerWithPlayerControls::viewWillDisappear(animated);
    if (m_downloader) m_downloader->stopDownload();
}

void SoundsListViewController::back() {
    stopLoadingAnimation();
    if (auto* navigation = navigationController()) navigation->popViewControllerAnimated(true);
}

// MARK: network watch

void SoundsListViewController::startInternetReachMonitoring() {
    if (m_internetReach) m_internetReach->stopNotifier();
    m_internetReach = kit::Reachability::reachabilityForInternetConnection();
    m_internetReach->startNotifier();
    if (m_reachabilitySubscription.isActive()) return;
    std::weak_ptr<Self> weakSelf = sharedSelf();
    m_reachabilitySubscription = kit::NotificationCenter::defaultCenter().addObserver(
        kit::ReachabilityChangedNotification, nullptr, [weakSelf](const kit::Notification&) {
            if (auto self = weakSelf.lock()) self->reachabilityChanged();
        });
}

void SoundsListViewController::reachabilityChanged() {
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

int64_t SoundsListViewController::numberOfRowsInSection(TableView&, int64_t section) {
    return m_collectionFolder ? m_collectionFolder->numberOfRowsForSection(section, false) : 0;
}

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
    auto loaded = kit::ui::InterfaceLoader::loadNibNamed(sectionHeaderNibName(), sharedSelf());
    if (!loaded) {
        kit::logf("%s: no section header: %s", className().c_str(), loaded.error().description.c_str());
        return nullptr;
    }
    // The file hands each new header to the outlet; it is taken and the outlet cleared at once.
    return std::exchange(m_sectionHeader, nullptr);
}

std::shared_ptr<kit::ui::TableViewCell> SoundsListViewController::cellForRowAtIndexPath(TableView& table, const TablePath& path) {
    auto dequeued = table.dequeueReusableCellWithIdentifier(CellReuseIdentifier, path);
    auto cell = std::dynamic_pointer_cast<TNVSoundCell>(dequeued);
    if (!cell) return dequeued;
    if (!cell->hasDelegate()) {
        cell->setDelegate(std::static_pointer_cast<TNVSoundCellProtocol>(sharedSelf()));
        if (m_cellConfig) cell->setupCellProperties(*m_cellConfig->soundCellConfig());
    }
    auto sound = m_collectionFolder ? m_collectionFolder->itemForSection(path.section, path.row) : nullptr;
    if (cell->artistLabel()) cell->artistLabel()->setText(sound ? sound->title().value_or("") : "");
    if (cell->infoLabel()) cell->infoLabel()->setText(sound ? sound->info().value_or("") : "");
    cell->setIsSoundSaved(sound && m_collectionFolder->isSoundSaved(sound));
    cell->setIsSoundFavorite(sound && m_collectionFolder->isSoundFavorite(sound));
    cell->setAffilateImageUrl(sound ? sound->affilateImageURL() : std::nullopt);
    if (auto mark = cell->cacheStatusView())
        mark->setHidden(isInternetAvailable() || !sound || !m_collectionFolder->isSoundLoaded(sound));
    if (m_selectedIndexPath == path) table.selectRowAtIndexPath(path, false, kit::ui::TableViewScrollPosition::None);
    return cell;
}

void SoundsListViewController::didSelectRowAtIndexPath(TableView& table, const TablePath& path) {
    tableViewDidSelectRowAtIndexPath(table, path);
}

void SoundsListViewController::tableViewDidSelectRowAtIndexPath(TableView&, const TablePath&) {
    notProvided("tableView:didSelectRowAtIndexPath:");
}

// MARK: header and control state

std::shared_ptr<Sound> SoundsListViewController::selectedSound() {
    if (!m_selectedIndexPath || !m_collectionFolder) return nullptr;
    return m_collectionFolder->itemForSection(m_selectedIndexPath->section, m_selectedIndexPath->row);
}

void SoundsListViewController::updateTitleLabel() {
    if (auto label = collectionLabel()) label->setHidden(true);
    auto sound = selectedSound();
    if (auto label = soundLabel()) label->setText(sound ? sound->title().value_or("") : "");
}

void SoundsListViewController::resetDurationLabel() {
    auto sound = selectedSound();
    const int duration = sound ? sound->duration().value_or(0) : 0;
    if (auto label = durationLabel()) label->setText(kit::format(IdleTimeFormat, duration));
}

void SoundsListViewController::updateSaveButton() {
    if (auto save = saveButton()) save->setEnabled(true);
}

void SoundsListViewController::updatePlayerControls() {
    auto bar = playerControls();
    if (!bar) return;
    const bool current = m_selectedIndexPath && m_collectionFolder;
    const auto& p = m_selectedIndexPath;
    if (auto next = bar->nextButton())
        next->setEnabled(current && m_collectionFolder->isNextItemAvailableForItemAtSection(p->section, p->row));
    if (auto previous = bar->prevButton())
        previous->setEnabled(current && m_collectionFolder->isPreviousItemAvailableForItemAtSection(p->section, p->row));
}

bool SoundsListViewController::soundListIsntEmpty() {
    auto table = tView();
    return table && table->numberOfSections() > 0 && table->numberOfRowsInSection(0) > 0;
}

std::shared_ptr<Button> SoundsListViewController::hintButtonWithTitle(const std::string& title, const std::string& selector) {
    auto button = Button::buttonWithType(kit::ui::ButtonType::Custom);
    button->setBackgroundColor(Color::blackColor());
    const auto font = kit::ui::Font::boldSystemFontOfSize(deviceIsTablet() ? HintTabletFontSize : HintPhoneFontSize);
    button->titleLabel().setFont(font);
    button->setTitle(title, kit::ui::ControlStateNormal);
    button->setTitleColor(Color::rgba(HintGrey, HintGrey, HintGrey), kit::ui::ControlStateNormal);
    button->setTitle(title, kit::ui::ControlStateHighlighted);
    button->setTitleColor(Color::whiteColor(), kit::ui::ControlStateHighlighted);
    button->setTranslatesAutoresizingMaskIntoConstraints(false);
    view()->addSubview(button);
    auto bar = playerControls();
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
    findSelectedSoundAgain();
    if (auto table = tView()) table->reloadData();
}

// The model may have rebuilt its rows: the current position follows the current sound, and goes when
// the sound has left the list.
void SoundsListViewController::findSelectedSoundAgain() {
    if (!m_selectedIndexPath || !m_selectedSoundID || !m_collectionFolder) return;
    if (auto current = selectedSound(); current && current->ID() == m_selectedSoundID) return;
    m_selectedIndexPath.reset();
    for (int64_t section = 0; section < m_collectionFolder->numberOfSections(); ++section) {
        for (int64_t row = 0; row < m_collectionFolder->numberOfRowsForSection(section, false); ++row) {
            auto sound = m_collectionFolder->itemForSection(section, row);
            if (sound && sound->ID() == m_selectedSoundID) {
                m_selectedIndexPath = TablePath{section, row};
                return;
            }
        }
    }
}

int64_t SoundsListViewController::numberOfSections() {
    auto table = tView();
    return table ? table->numberOfSections() : 0;
}

void SoundsListViewController::insertRows(const std::vector<IndexPath>& paths) {
    std::vector<TablePath> rows;
    for (const auto& path : paths) rows.push_back(tablePath(path));
    std::sort(rows.begin(), rows.end());
    // Each new row at or before the current one pushes it down by one.
    if (m_selectedIndexPath)
        for (const auto& row : rows)
            if (row.section == m_selectedIndexPath->section && row.row <= m_selectedIndexPath->row) ++m_selectedIndexPath->row;
    auto table = tView();
    if (!table) return;
    table->beginUpdates();
    table->insertRowsAtIndexPaths(rows, kit::ui::TableViewRowAnimation::Fade);
    table->endUpdates();
}

void SoundsListViewController::insertRow(int64_t row, int64_t section) { insertRows({IndexPath{section, row}}); }

void SoundsListViewController::insertSection(int64_t section) {
    if (m_selectedIndexPath && section <= m_selectedIndexPath->section) ++m_selectedIndexPath->section;
    auto table = tView();
    if (!table) return;
    table->beginUpdates();
    table->insertSections({section}, kit::ui::TableViewRowAnimation::Fade);
    table->endUpdates();
}

void SoundsListViewController::updateItemInSection(int64_t section, int64_t row) {
    auto table = tView();
    if (!table || section == kit::NotFound || row == kit::NotFound) return;
    auto visible = table->indexPathsForVisibleRows();
    if (std::find(visible.begin(), visible.end(), TablePath{section, row}) != visible.end()) table->reloadData();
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
    if (!kit::isMainThread()) {
        std::weak_ptr<Self> weakSelf = sharedSelf();
        kit::MainQueue::async([weakSelf] {
            if (auto self = weakSelf.lock()) self->startLoadingAnimation();
        });
        return;
    }
    if (m_loadingTimer) return;
    std::weak_ptr<Self> weakSelf = sharedSelf();
    m_loadingTimer = kit::Timer::scheduled(LoadingInterval, true, [weakSelf](kit::Timer&) {
        if (auto self = weakSelf.lock()) self->updateLoadingLabel();
    });
}

void SoundsListViewController::stopLoadingAnimation() {
    if (!kit::isMainThread()) {
        std::weak_ptr<Self> weakSelf = sharedSelf();
        kit::MainQueue::async([weakSelf] {
            if (auto self = weakSelf.lock()) self->stopLoadingAnimation();
        });
        return;
    }
    if (!m_loadingTimer) return;
    m_loadingTimer->invalidate();
    m_loadingTimer.reset();
    updateTitleLabel();
    resetDurationLabel();
}

void SoundsListViewController::updateLoadingLabel() {
    auto label = durationLabel();
    if (!label) return;
    const std::string loading = localizedText(LoadingKey);
    const std::string& shown = label->text();
    if (shown.starts_with(loading) && !shown.ends_with(LoadingEnding))
        label->setText(kit::format(LoadingStepFormat, shown.c_str()));
    else
        label->setText(loading);
}

void SoundsListViewController::switchedRepeatMode(TNVRepeatModeRelay& relay) {
    auto bar = playerControls();
    if (!bar) return;
    const bool repeatOne = relay.repeatMode() == TNVRepeatModeRelay::RepeatOne;
    if (auto one = bar->repeatOneButton()) one->setHidden(!repeatOne);
    if (auto next = bar->repeatButton()) next->setHidden(repeatOne);
}

// MARK: the listening flow and the sound actions, still to come

void SoundsListViewController::saveSound() { kit::runtime::invoke<SaveSound>(*this, nullptr); }
void SoundsListViewController::playSound(const std::shared_ptr<Sound>& sound) { kit::runtime::invoke<PlaySound>(*this, sound); }
void SoundsListViewController::shareButtonPressed(TNVSaveItemDialog& dialog) { kit::runtime::invoke<ShareButtonPressed>(*this, dialog); }

void SoundsListViewController::stopAudioPlayer() { notProvided("stopAudioPlayer"); }
void SoundsListViewController::tryToCathStopEvent() { notProvided("tryToCathStopEvent"); }
void SoundsListViewController::downloadNextSound() { notProvided("downloadNextSound"); }
void SoundsListViewController::favoriteSoundAtIndex(const TablePath&) { notProvided("favoriteSoundAtIndex:"); }
void SoundsListViewController::saveSoundAtIndex(const std::optional<TablePath>&) { notProvided("saveSoundAtIndex:"); }
void SoundsListViewController::shareSelectedSound() { notProvided("shareSelectedSound"); }
void SoundsListViewController::presentShareController(const std::shared_ptr<kit::ui::ViewController>&) {
    notProvided("presentShareController:");
}
void SoundsListViewController::dismissSHAController() { notProvided("dismissSHAController"); }
void SoundsListViewController::favoriteButtonPressed(TNVSoundCell&) { notProvided("favoriteButtonPressed:"); }
void SoundsListViewController::affilateButtonPressed(TNVSoundCell&) { notProvided("affilateButtonPressed:"); }
void SoundsListViewController::dialogRemoved(TNVSaveItemDialog&) { notProvided("dialogRemoved:"); }
void SoundsListViewController::watchVideoPressed(TNVSaveItemDialog&) { notProvided("watchVideoPressed:"); }
void SoundsListViewController::watchTutorialPressed(TNVSaveItemDialog&) { notProvided("watchTutorialPressed:"); }
void SoundsListViewController::startSoundDownload(const std::shared_ptr<Sound>&) { notProvided("startSoundDownload:"); }
void SoundsListViewController::soundDownloaded(const std::shared_ptr<Sound>&) { notProvided("soundDownloaded:"); }
void SoundsListViewController::failedToDownloadSound(const std::shared_ptr<Sound>&) { notProvided("failedToDownloadSound:"); }
std::function<void(double)> SoundsListViewController::periodicTimeObserverCallback() { return [](double) {}; }
void SoundsListViewController::playerStopped(TNVAudioPlayer&) { notProvided("playerStopped:"); }
void SoundsListViewController::playerStarted(TNVAudioPlayer&) { notProvided("playerStarted:"); }
void SoundsListViewController::playNextTrack() { notProvided("playNextTrack"); }

}  // namespace tunavo
