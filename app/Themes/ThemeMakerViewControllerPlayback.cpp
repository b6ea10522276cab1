// The theme maker's playback: slot taps, the control bar, the downloader's and the player's reports, the
// repeat relay and the time and loading texts.
#include <cmath>

#include "app/Browsing/DownloadRestart.h"
#include "app/Browsing/PlayerTimeTexts.h"
#include "app/Catalogue/SoundFiles.h"
#include "app/Shell/TNVAlertDialogMaker.h"
#include "app/Themes/ThemeMakerViewController.h"
#include "kit/base/Log.h"
#include "kit/foundation/system/FileManager.h"
#include "kit/runtime/Class.h"

namespace tunavo {

using TablePath = kit::ui::IndexPath;

namespace {

constexpr int SecondsPerMinute = 60;

}  // namespace

std::shared_ptr<Sound> ThemeMakerViewController::selectedSlotSound() {
    if (!m_selectedIndexPath || !m_folder) return nullptr;
    // Two lookups: the row gives a collection, and the collection gives the sound the theme holds
    // for it.
    return m_folder->soundForCollection(m_folder->collectionForRow(m_selectedIndexPath->row));
}

// MARK: requests

void ThemeMakerViewController::requestSoundAtIndexPath(const TablePath& path) {
    // Stored first, because the sound lookup, the title and the next and previous buttons below
    // all read the selection.
    m_selectedIndexPath = path;
    auto sound = selectedSlotSound();
    // Asking again for the sound that is already being fetched must not throw away the transfer
    // under way.
    if (sound && m_downloader && m_downloader->isDownloadSound(sound)) return;
    // One sound at a time: the earlier transfer and the earlier player both end before the labels
    // and buttons turn to the new row.
    if (m_downloader) m_downloader->stopDownload();
    stopAudioPlayer();
    updateTitleLabel();
    startLoadingAnimation();
    // The timer's first step comes only after LoadingInterval, so the first loading text is set
    // here at once.
    updateLoadingLabel();
    updatePlayerControls();
    if (!sound) {
        // The store no longer has the slot's sound: there is nothing to fetch or to wait for.
        kit::logf("ThemeMakerViewController: no sound in the store for row %lld",
                  static_cast<long long>(path.row));
        // Takes back the animation started above, which no later callback would end, since no
        // download is asked for.
        stopLoadingAnimation();
        return;
    }
    if (m_downloader) m_downloader->downloadSound(sound);
}

void ThemeMakerViewController::playSound(const std::shared_ptr<Sound>& sound) {
    kit::runtime::invoke<ThemeMakerPlaySound>(*this, sound);
}

void ThemeMakerViewController::playSoundBody(const std::shared_ptr<Sound>& sound) {
    if (!sound) return;
    // Looked up before the old player is stopped, so a missing file does not interrupt what is
    // playing.
    auto path = SoundFiles::ownFile(*sound);
    if (!path) return;
    // Detaches the old player before it is replaced; otherwise its late reports would change the
    // buttons and the time of the new sound.
    stopAudioPlayer();
    m_audioPlayer = TNVAudioPlayer::create(kit::Url::fileUrl(*path),
                                           std::static_pointer_cast<TNVAudioPlayerDelegate>(sharedSelf()));
    // Set before play(), so the player knows the repeat mode from its start.
    m_audioPlayer->setRepeatRelay(m_repeatRelay);
    m_audioPlayer->play();
}

void ThemeMakerViewController::stopAudioPlayer() {
    if (!m_audioPlayer) return;
    // The delegate is cleared before the pause, so that stopping the old sound does not come back
    // here as playerStopped.
    m_audioPlayer->setDelegate({});
    m_audioPlayer->pause();
}

// MARK: control bar

void ThemeMakerViewController::selectAndRequestRow(const TablePath& path,
                                                   kit::ui::TableViewScrollPosition position) {
    if (auto table = tView()) table->selectRowAtIndexPath(path, false, position);
    requestSoundAtIndexPath(path);
}

void ThemeMakerViewController::playButtonBody() {
    // The cases are tried in order: a paused player goes on, then the selected row is requested,
    // and only without a selection does the list start at its first row.
    if (m_audioPlayer && m_audioPlayer->isPaused()) {
        m_audioPlayer->play();
        return;
    }
    if (m_selectedIndexPath) {
        requestSoundAtIndexPath(*m_selectedIndexPath);
        return;
    }
    if (soundListIsntEmpty()) selectAndRequestRow({0, 0}, kit::ui::TableViewScrollPosition::Top);
}

void ThemeMakerViewController::pauseButtonBody() {
    if (m_audioPlayer) m_audioPlayer->pause();
}

void ThemeMakerViewController::stepToRow(bool forward) {
    if (!soundListIsntEmpty() || !m_folder) return;
    // A missing selection counts as section 0, row 0, so a forward step then asks for the item
    // after the first row.
    const int64_t section = m_selectedIndexPath ? m_selectedIndexPath->section : 0;
    const int64_t row = m_selectedIndexPath ? m_selectedIndexPath->row : 0;
    auto next = forward ? m_folder->nextItemIndexPathForItemInSection(section, row)
                        : m_folder->previousItemIndexPathForItemInSection(section, row);
    // At either end of the list the folder gives no path, and selection and playback stay as they
    // are.
    if (next) selectAndRequestRow({next->section, next->row}, kit::ui::TableViewScrollPosition::Middle);
}

void ThemeMakerViewController::nextButtonBody() {
    stepToRow(true);
}

void ThemeMakerViewController::previousButtonBody() {
    stepToRow(false);
}

void ThemeMakerViewController::repeatButtonBody() {
    // Only the relay is told here; the buttons change in switchedRepeatMode, so they follow the
    // mode and not the tap.
    if (m_repeatRelay) m_repeatRelay->setRepeatMode(TNVRepeatModeRelay::RepeatOne);
}

void ThemeMakerViewController::repeatOneButtonBody() {
    if (m_repeatRelay) m_repeatRelay->setRepeatMode(TNVRepeatModeRelay::RepeatNext);
}

void ThemeMakerViewController::updatePlayerControls() {
    auto bar = playerControls();
    if (!bar) return;
    const auto& p = m_selectedIndexPath;
    // Without a selection or a folder both buttons are disabled, and the short-circuit below keeps
    // the empty path and the null folder from being read.
    const bool selected = p && m_folder;
    if (auto next = bar->nextButton())
        next->setEnabled(selected && m_folder->isNextItemAvailableForItemAtSection(p->section, p->row));
    if (auto previous = bar->prevButton())
        previous->setEnabled(selected &&
                             m_folder->isPreviousItemAvailableForItemAtSection(p->section, p->row));
}

bool ThemeMakerViewController::soundListIsntEmpty() {
    auto table = tView();
    if (!table) return false;
    // The section count is checked first, so the rows of section 0 are not asked for when there is
    // no section.
    return numberOfSectionsInTableView(*table) > 0 && numberOfRowsInSection(*table, 0) > 0;
}

// MARK: labels

void ThemeMakerViewController::updateTitleLabel() {
    // The theme's title gives way to the sound's title, even when the slot turns out to have no
    // sound and the text is empty.
    if (m_themeTitle) m_themeTitle->setHidden(true);
    auto sound = selectedSlotSound();
    if (auto label = soundLabel()) label->setText(sound ? sound->title().value_or("") : "");
}

void ThemeMakerViewController::resetDurationLabel() {
    if (auto label = durationLabel()) label->setText(player_texts::idleTimeText(selectedSlotSound()));
}

void ThemeMakerViewController::updateLoadingLabel() {
    auto label = durationLabel();
    if (!label) return;
    // The next text is worked out from the one on the label, so the label itself holds the
    // animation's state and no counter is kept.
    label->setText(player_texts::nextLoadingText(label->text()));
}

void ThemeMakerViewController::startLoadingAnimation() {
    // Both a request and the downloader's start report come here; without this check a second
    // timer would run and the first could no longer be stopped.
    if (m_loadingTimer) return;
    // The repeating timer must not keep the screen alive, so its block holds only a weak pointer.
    std::weak_ptr<ThemeMakerViewController> weak = sharedSelf();
    m_loadingTimer = kit::Timer::scheduled(LoadingInterval, true, [weak](kit::Timer&) {
        if (auto self = weak.lock()) self->updateLoadingLabel();
    });
}

void ThemeMakerViewController::stopLoadingAnimation() {
    // playerStarted calls this after each start, so a sound resumed from a pause keeps its time
    // text instead of falling back to the idle one.
    if (!m_loadingTimer) return;
    m_loadingTimer->invalidate();
    m_loadingTimer.reset();
    updateTitleLabel();
    resetDurationLabel();
}

// MARK: downloader, player and relay

void ThemeMakerViewController::startSoundDownload(const std::shared_ptr<Sound>&) {
    startLoadingAnimation();
}

void ThemeMakerViewController::soundDownloaded(const std::shared_ptr<Sound>& sound) {
    playSound(sound);
}

// The list screens' rule (DownloadRestart.h): a refused sound, a full disk or a lost connection does not
// refetch for ever.
void ThemeMakerViewController::failedToDownloadSound(const std::shared_ptr<Sound>&) {
    // Stopped for every outcome first; only a successful restart below turns it on again.
    stopLoadingAnimation();
    if (!m_downloader) return;
    // A file the device could not write: the downloader has given the sound up, and the user hears why.
    const auto failure = m_downloader->lastFailure();
    // Checked before the restart, as fetching again would not help a file that cannot be written.
    // A request still executing means the downloader has not given up, so no alert is shown.
    if (failure && SoundDownloader::isWriteFailure(*failure) && !m_downloader->isRequestExecuting()) {
        resetDurationLabel();
        TNVAlertDialogMaker::showDownloadFailedAlert(*failure);
        return;
    }
    // With no sound left in the downloader there is nothing to fetch again and nothing to tell the
    // user.
    if (!m_downloader->soundToDownload()) return;
    if (restartAfterDownloadFailure(*m_downloader)) {
        startLoadingAnimation();  // a request is under way again
        return;
    }
    m_downloader->stopAndClearSound();
    resetDurationLabel();
    TNVAlertDialogMaker::internetErrorWithRetryAvailable(false, {});
}

std::function<void(double)> ThemeMakerViewController::periodicTimeObserverCallback() {
    std::weak_ptr<ThemeMakerViewController> weak = sharedSelf();
    return [weak](double time) {
        auto self = weak.lock();
        // A tick that arrives while the sound is paused or replaced must not write over the idle
        // or loading text.
        if (!self || !self->m_audioPlayer || !self->m_audioPlayer->isPlaying()) return;
        // The fraction is cut off and whole minutes are dropped: 42.9 gives 42, and 75.8 gives 75
        // and then 15.
        const int elapsed = static_cast<int>(std::trunc(time)) % SecondsPerMinute;
        if (auto label = self->durationLabel())
            label->setText(player_texts::playTimeText(elapsed, self->selectedSlotSound()));
    };
}

void ThemeMakerViewController::playerStarted(TNVAudioPlayer&) {
    if (auto bar = playerControls()) {
        if (auto play = bar->playButton()) play->setHidden(true);
        if (auto pause = bar->pauseButton()) pause->setHidden(false);
    }
    // Loading ends when sound is really starting, not when the file has arrived. This also puts
    // the title and idle time back before the first tick.
    stopLoadingAnimation();
}

void ThemeMakerViewController::playerStopped(TNVAudioPlayer& player) {
    if (auto bar = playerControls()) {
        if (auto pause = bar->pauseButton()) pause->setHidden(true);
        if (auto play = bar->playButton()) play->setHidden(false);
    }
    // A paused sound keeps the time it has reached; any other stop returns to the idle text.
    if (!player.isPaused()) resetDurationLabel();
}

void ThemeMakerViewController::playNextTrack() {
    if (!m_folder) return;
    const int64_t section = m_selectedIndexPath ? m_selectedIndexPath->section : 0;
    const int64_t row = m_selectedIndexPath ? m_selectedIndexPath->row : 0;
    // Goes through the next button's operation, so an automatic step takes the same path as a tap.
    if (m_folder->isNextItemAvailableForItemAtSection(section, row)) nextButtonPressed();
}

void ThemeMakerViewController::switchedRepeatMode(TNVRepeatModeRelay& relay) {
    auto bar = playerControls();
    if (!bar) return;
    // Exactly one of the two buttons is left visible: RepeatOne shows the repeat-one button, and
    // any other mode shows the plain repeat button.
    const bool repeatOne = relay.repeatMode() == TNVRepeatModeRelay::RepeatOne;
    if (auto button = bar->repeatOneButton()) button->setHidden(!repeatOne);
    if (auto button = bar->repeatButton()) button->setHidden(repeatOne);
}

}  // namespace tunavo
