/*
 * Turns localisation keys and errors into alerts, which are queued on the main queue, and runs the
 * longer path of the saved-item dialogs. Such a dialog waits for both a delay and the archive's
 * write; the last to finish leads to the dialog or to a failure alert, unless the caller's
 * callback declines. The shared instance owns the dialogs on screen and an atomic stamp of the
 * last no-internet report, which other threads may move.
 */
#include "app/Shell/TNVAlertDialogMaker.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <limits>
#include <string_view>

#include "app/Catalogue/Lists/FileTransferer.h"
#include "app/Catalogue/StoreArchiver.h"
#include "app/Shell/LocalizedText.h"
#include "kit/base/Log.h"
#include "kit/base/Thread.h"
#include "kit/foundation/loop/Clock.h"
#include "kit/foundation/loop/NotificationCenter.h"
#include "kit/foundation/loop/Queues.h"
#include "kit/foundation/system/FileManager.h"
#include "kit/foundation/system/InputStream.h"
#include "kit/media/AudioFileDecoder.h"
#include "kit/media/library/AssetExportSession.h"

namespace tunavo {

using kit::ui::AlertView;
using kit::ui::AlertViewDelegate;

namespace {

// The lowest int64 means that no report has been made, since 0 could be a real clock value. Test
// for it before subtracting: a clock value of 0 or more minus this one overflows.
constexpr int64_t NoStamp = std::numeric_limits<int64_t>::min();
constexpr double TicksPerSecond = 1e6;

constexpr const char* NoKey = "No";
constexpr const char* YesKey = "Yes";
constexpr const char* OkKey = "Ok";
constexpr const char* SaveThemeQuestionKey = "Would you like to save sound theme?";
constexpr const char* EnterTrackNameKey = "Please enter track name.";
constexpr const char* TrackExistsKey = "Track with same name already exists";
constexpr const char* EnterOtherTrackNameKey = "Please enter other track name.";
constexpr const char* ThemeExistsKey = "Sound theme with same name already exists";
constexpr const char* EnterOtherThemeNameKey = "Please enter other theme name.";
constexpr const char* InvalidNameKey = "Invalid name";
constexpr const char* NameRuleKey = "Name must contain letters and numbers only.";
constexpr const char* NonPlayableKey = "Non-Playable Song";
constexpr const char* StoredOnICloudKey = "This song is stored on iCloud and must be downloaded first.";
constexpr const char* SaveFailedKey = "Failed to save";
constexpr const char* DownloadFailedKey = "Failed to download";
constexpr const char* PlayFailedKey = "Failed to play";
constexpr const char* RecordingFailedKey = "Recording failed";
constexpr const char* NotEnoughSpaceKey = "Not enough space to save";
constexpr const char* NoSoundFileKey = "This sound's file is not on the device.";
constexpr const char* RingtoneSavedKey = "Ringtone was saved";
constexpr const char* ThemeSavedKey = "Theme was saved";
constexpr const char* ProductNameKey = "Tunavo";
constexpr const char* FileSharingStepsKey =
    "1. Connect your iDevice to iTunes\n2. Choose Apps tab\n3. Scroll down to File Sharing\n4. Select "
    "\"%@\"\n"
    "5. Choose ringtones on the right";
constexpr const char* ObjectPlaceholder = "%@";
constexpr const char* ChangesNotSavedKey = "Your changes could not be saved";
constexpr const char* ListsNotReadKey = "Your earlier lists could not be read";
constexpr const char* RingtonesListedAgainKey = "Saved ringtones found in Documents are listed again.";
// A failed call's description ends with the system's reason after this separator.
constexpr std::string_view ReasonSeparator = ": ";

// Rounds to whole microseconds, so the 2.0 s throttle becomes 2000000. An integer stamp can be
// compared and exchanged in one atomic step without floating-point rounding getting in the way.
int64_t ticksOf(double seconds) {
    return std::llround(seconds * TicksPerSecond);
}

// A plain alert: optional title key, message key, cancel key and at most one further key, all localised.
void showPlainAlert(const char* titleKey, const char* messageKey, const char* cancelKey, const char* otherKey,
                    kit::Weak<AlertViewDelegate> delegate = {}) {
    KIT_ASSERT_MAIN_THREAD();
    std::vector<std::string> others;
    // A null otherKey leaves this list empty, and the alert then has its cancel button alone.
    if (otherKey) others.push_back(localizedText(otherKey));
    auto alert = AlertView::create(titleKey ? localizedText(titleKey) : "", localizedText(messageKey),
                                   std::move(delegate), localizedText(cancelKey), std::move(others));
    TNVAlertDialogMaker::performShowInMainThread(alert);
}

// The format with its one object placeholder replaced.
std::string fillPlaceholder(std::string format, const std::string& value) {
    // Replaces the first placeholder only. The 2 is the length of ObjectPlaceholder and has to
    // change with it; a format without the placeholder comes back as it was.
    if (auto at = format.find(ObjectPlaceholder); at != std::string::npos) format.replace(at, 2, value);
    return format;
}

// The system's words for the failure, without the call and the path before them.
std::string reasonOf(const kit::Error& error) {
    // Searches from the end, so a separator inside the path does not end the search too soon:
    // "open /a: b: No such file" gives "No such file".
    const auto at = error.description.rfind(ReasonSeparator);
    // A description with no separator, or with nothing after the last one, is returned whole, so
    // "write: " does not turn into an empty reason.
    if (at == std::string::npos || at + ReasonSeparator.size() >= error.description.size())
        return error.description;
    return error.description.substr(at + ReasonSeparator.size());
}

}  // namespace

TNVAlertDialogMaker::TNVAlertDialogMaker() : m_alertTimer(NoStamp) {
    // The callback captures a plain this, which stays valid for the shared instance because that
    // object is never deleted.
    m_resignObserver = kit::NotificationCenter::defaultCenter().addObserver(
        kit::UIApplicationWillResignActiveNotification, nullptr,
        [this](const kit::Notification&) { checkAlert(); });
}

TNVAlertDialogMaker& TNVAlertDialogMaker::sharedInstance() {
    static TNVAlertDialogMaker* instance = new TNVAlertDialogMaker();  // never released, like the process
    return *instance;
}

void TNVAlertDialogMaker::reset() {
    KIT_ASSERT_MAIN_THREAD();
    // The stamp and the dialogs go, but the will-resign-active observer stays registered, so the
    // instance remains usable after a reset.
    m_alertTimer.store(NoStamp);
    m_currentDialog.reset();
    m_liveDialogs.clear();
    m_noInternetAlert.reset();
}

void TNVAlertDialogMaker::performShowInMainThread(std::shared_ptr<AlertView> alert) {
    // The closure owns the alert until its turn on the queue, so a caller may drop its own pointer
    // as soon as this returns.
    kit::MainQueue::async([alert = std::move(alert)] { alert->show(); });
}

void TNVAlertDialogMaker::showLoseChangesThemeDialog(kit::Weak<AlertViewDelegate> delegate) {
    // The one plain alert here with a second button and a delegate, since its answer matters to
    // the caller. No takes the cancel slot.
    showPlainAlert(nullptr, SaveThemeQuestionKey, NoKey, YesKey, std::move(delegate));
}

void TNVAlertDialogMaker::showEmptyTrackTitleError() {
    showPlainAlert(nullptr, EnterTrackNameKey, OkKey, nullptr);
}
void TNVAlertDialogMaker::showCollectionTrackTitleError() {
    showPlainAlert(TrackExistsKey, EnterOtherTrackNameKey, OkKey, nullptr);
}
void TNVAlertDialogMaker::showCollectionThemeTitleError() {
    showPlainAlert(ThemeExistsKey, EnterOtherThemeNameKey, OkKey, nullptr);
}
void TNVAlertDialogMaker::showInvalidNameAlert() {
    showPlainAlert(InvalidNameKey, NameRuleKey, OkKey, nullptr);
}
void TNVAlertDialogMaker::showNonPlayableSoundAlert() {
    showPlainAlert(NonPlayableKey, StoredOnICloudKey, OkKey, nullptr);
}

bool TNVAlertDialogMaker::isOutOfSpace(const kit::Error& error) {
    // Codes have meaning only within their domain, so the domain is matched before a code is
    // compared. An error from a domain not listed here counts as having found space.
    if (error.domain == kit::PosixErrorDomain) return error.code == ENOSPC || error.code == EDQUOT;
    if (error.domain == kit::FileErrorDomain) return error.code == kit::FileWriteOutOfSpaceError;
    if (error.domain == kit::AVFoundationErrorDomain) return error.code == kit::AVErrorDiskFull;
    return error.domain == kit::AudioFileErrorDomain && error.code == kit::kAudioFileDiskFullError;
}

std::string TNVAlertDialogMaker::failureMessage(const kit::Error& error) {
    // Comes first because the out-of-space codes belong to domains that are also handled below;
    // ENOSPC would otherwise be shown in strerror's words.
    if (isOutOfSpace(error)) return localizedText(NotEnoughSpaceKey);
    if (error.domain == FileTransferer::ErrorDomain && error.code == FileTransferer::NoSoundFileError)
        return localizedText(NoSoundFileKey);
    // A system error's own words, without the call and the path it happened on.
    if (error.domain == kit::PosixErrorDomain) return std::strerror(int(error.code));
    if (error.domain == kit::FileErrorDomain) return reasonOf(error);
    // Errors of the remaining domains keep their full description, since nothing here knows how
    // their text is laid out.
    return error.description;
}

// Each failure the user is told of has a title that names what they did; the message says why.
void TNVAlertDialogMaker::showFailureAlert(const char* titleKey, const kit::Error& error) {
    KIT_ASSERT_MAIN_THREAD();
    auto alert =
        AlertView::create(localizedText(titleKey), failureMessage(error), kit::Weak<AlertViewDelegate>(),
                          std::optional<std::string>(localizedText(OkKey)), std::vector<std::string>());
    performShowInMainThread(alert);
}

void TNVAlertDialogMaker::showSaveFailedAlert(const kit::Error& error) {
    showFailureAlert(SaveFailedKey, error);
}

void TNVAlertDialogMaker::showDownloadFailedAlert(const kit::Error& error) {
    showFailureAlert(DownloadFailedKey, error);
}

void TNVAlertDialogMaker::showPlayFailedAlert(const kit::Error& error) {
    showFailureAlert(PlayFailedKey, error);
}

void TNVAlertDialogMaker::showRecordingFailedAlert(const kit::Error& error) {
    showFailureAlert(RecordingFailedKey, error);
}

std::shared_ptr<AlertView> TNVAlertDialogMaker::internetErrorWithRetryAvailable(
    bool, kit::Weak<AlertViewDelegate>) {
    sharedInstance().stampNoInternetReport(ticksOf(kit::Clock::now()));
    return nullptr;
}

void TNVAlertDialogMaker::stampNoInternetReport(int64_t nowTicks) {
    int64_t stamp = m_alertTimer.load();
    const int64_t throttle = ticksOf(NoInternetThrottle);
    // When the exchange fails, stamp is reloaded with the current value and the condition is
    // tested again, so a thread that lost to a simultaneous report sees the fresh stamp and
    // leaves. The weak exchange may also fail without a rival, which the loop absorbs. With the
    // stamp at 5000000, a report at 6900000 changes nothing and one at 7000000 moves it.
    while (stamp == NoStamp || nowTicks - stamp >= throttle) {
        if (m_alertTimer.compare_exchange_weak(stamp, nowTicks)) return;
    }
}

std::optional<double> TNVAlertDialogMaker::alertTimer() const {
    int64_t stamp = m_alertTimer.load();
    // The marker becomes an empty optional before the division, so it is not handed out as a date
    // far in the past.
    if (stamp == NoStamp) return std::nullopt;
    return static_cast<double>(stamp) / TicksPerSecond;
}

void TNVAlertDialogMaker::showChangesNotSavedAlert(const kit::Error& error) {
    KIT_ASSERT_MAIN_THREAD();
    // Takes the reason directly and not through failureMessage, so a full disk is told here in the
    // error's own words and not as "Not enough space to save".
    auto alert =
        AlertView::create(localizedText(ChangesNotSavedKey), reasonOf(error), kit::Weak<AlertViewDelegate>{},
                          localizedText(OkKey), std::vector<std::string>{});
    performShowInMainThread(alert);
}

void TNVAlertDialogMaker::showUnreadableListsAlert() {
    showPlainAlert(ListsNotReadKey, RingtonesListedAgainKey, OkKey, nullptr);
}

void TNVAlertDialogMaker::checkAlert() {
    if (m_noInternetAlert && m_noInternetAlert->isVisible())
        m_noInternetAlert->dismissWithClickedButtonIndex(m_noInternetAlert->cancelButtonIndex(), false);
}

void TNVAlertDialogMaker::showThemeSavedDialog(kit::Weak<TNVSavedItemDialogProtocol> delegate, double delay,
                                               SavedMessageDue due) {
    showSavedDialog(ThemeSavedKey, std::move(delegate), delay, std::move(due));
}

void TNVAlertDialogMaker::showSoundSavedDialog(kit::Weak<TNVSavedItemDialogProtocol> delegate, double delay,
                                               SavedMessageDue due) {
    showSavedDialog(RingtoneSavedKey, std::move(delegate), delay, std::move(due));
}

// "... was saved" is said only once the catalogue's archive on disk holds what was saved: an application
// that ends after the dialog, without going to the background, keeps the saved item. The write takes a
// moment; with nothing outstanding and no delay the dialog comes at once. Whichever of the delay and the
// write ends last brings the message.
void TNVAlertDialogMaker::showSavedDialog(const char* titleKey,
                                          kit::Weak<TNVSavedItemDialogProtocol> delegate, double delay,
                                          SavedMessageDue due) {
    KIT_ASSERT_MAIN_THREAD();
    struct Wait {
        bool delayOver = false;
        // Two levels of emptiness: the optional is empty while the write is pending, and the
        // outcome inside it is empty on success and holds the error on failure.
        std::optional<StoreArchiver::WriteOutcome> written;
    };
    // Shared ownership, because the delay and the write can each call back after this function has
    // returned.
    auto wait = std::make_shared<Wait>();
    auto settle = [titleKey, delegate = std::move(delegate), due = std::move(due), wait] {
        // Passes only when both events are in. With a delay of 1 s and a write that ends after 0.3
        // s, the write's call stops here and the delay's call goes on to the message.
        if (!wait->delayOver || !wait->written) return;
        const StoreArchiver::WriteOutcome failure = *wait->written;
        // Asked only now, because the answer may depend on the outcome. A false answer suppresses
        // the failure alert as well as the dialog; an empty callback counts as consent.
        if (due && !due(!failure)) return;
        if (failure) {
            kit::logf("TNVAlertDialogMaker: the save is not on disk: %s", failure->toString().c_str());
            showSaveFailedAlert(*failure);
            return;
        }
        presentSavedDialog(titleKey, delegate);
    };
    if (auto archiver = StoreArchiver::current(); archiver && archiver->hasOutstandingArchive()) {
        // Registered while delayOver is still false, so even a callback that came at once would
        // only record the outcome and stop at the test in settle.
        archiver->whenWritten([wait, settle](const StoreArchiver::WriteOutcome& outcome) {
            wait->written = outcome;
            settle();
        });
    } else {
        // Nothing is left to wait for, so an empty outcome is stored, which settle reads as a
        // successful write.
        wait->written = StoreArchiver::WriteOutcome{};
    }
    if (delay > 0) {
        kit::MainQueue::after(delay, [wait, settle] {
            wait->delayOver = true;
            settle();
        });
        return;
    }
    // A delay of zero or less counts as over. The dialog then appears within this call if the
    // outcome is already there; otherwise the write's callback brings it.
    wait->delayOver = true;
    settle();
}

void TNVAlertDialogMaker::presentSavedDialog(const char* titleKey,
                                             kit::Weak<TNVSavedItemDialogProtocol> delegate) {
    auto& maker = sharedInstance();
    std::string message = fillPlaceholder(localizedText(FileSharingStepsKey), localizedText(ProductNameKey));
    auto dialog = TNVSaveItemDialog::initWithTitle(localizedText(titleKey), message);
    dialog->setDelegate(std::move(delegate));
    // Done before show, so the dialog has its owner and its removal observer in place however soon
    // the alert goes away.
    maker.keepUntilRemoved(dialog);
    dialog->show();
    // Removal does not clear this pointer: the latest dialog stays reachable, and alive, after it
    // has left m_liveDialogs, until another dialog replaces it or reset runs.
    maker.m_currentDialog = dialog;
}

// The alert refers to its dialog without owning it, so every shown dialog is held here until it has told
// its delegate it was removed, not only the latest.
void TNVAlertDialogMaker::keepUntilRemoved(const std::shared_ptr<TNVSaveItemDialog>& dialog) {
    m_liveDialogs.push_back(dialog);
    dialog->setRemovalObserver([this](TNVSaveItemDialog& gone) {
        // Matched by address, because the observer receives a reference and not the shared
        // pointer. The erase may release the last owner, so nothing after it may touch gone.
        std::erase_if(m_liveDialogs, [&gone](const auto& d) { return d.get() == &gone; });
    });
}

}  // namespace tunavo
