// The one place that builds the application's standard alerts: the editor's and theme maker's name
// errors, the question whether to save a theme, the notice about a song that is not on the device, the
// two saved-item dialogs, the notice that the catalogue's changes could not be written, the reports of a
// save, a download, a play and a recording that failed, and the no-internet report. Texts are localisation
// keys shown with the key as default. One instance for the process; it keeps each shown saved-item dialog
// alive until the dialog has gone. Main thread, except the no-internet report, which any thread may call.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/Shell/TNVSaveItemDialog.h"
#include "kit/base/Error.h"
#include "kit/base/Weak.h"
#include "kit/foundation/loop/Subscription.h"
#include "kit/ui/AlertView.h"

namespace tunavo {

class TNVAlertDialogMaker {
public:
    // Made once (safe from any thread); observes will-resign-active with checkAlert.
    static TNVAlertDialogMaker& sharedInstance();

    // Shows the alert in a later turn of the main queue, also when called there.
    static void performShowInMainThread(std::shared_ptr<kit::ui::AlertView> alert);
    static void showLoseChangesThemeDialog(kit::Weak<kit::ui::AlertViewDelegate> delegate);
    // The no-internet report: shows nothing and returns nothing; it only moves the throttle stamp when 2.0 s
    // or more have passed since it (or when there is none). Any thread.
    static std::shared_ptr<kit::ui::AlertView> internetErrorWithRetryAvailable(
        bool retryAvailable, kit::Weak<kit::ui::AlertViewDelegate> delegate);
    // Asked once a save's message is due, with whether the save is on disk; false shows nothing.
    using SavedMessageDue = std::function<bool(bool onDisk)>;
    // The saved-item dialog of a save just made, said only once the catalogue's archive on disk holds every
    // change made until now and `delay` seconds have passed; a write that fails shows the save's failure
    // ("Failed to save" and why) in its place. The wait on the archive starts with the call, so a write
    // that fails during the delay is this save's to tell, not the catalogue's: one message for the save.
    static void showThemeSavedDialog(kit::Weak<TNVSavedItemDialogProtocol> delegate, double delay = 0,
                                     SavedMessageDue due = {});
    static void showSoundSavedDialog(kit::Weak<TNVSavedItemDialogProtocol> delegate, double delay = 0,
                                     SavedMessageDue due = {});
    static void showEmptyTrackTitleError();
    static void showCollectionTrackTitleError();
    static void showCollectionThemeTitleError();
    static void showInvalidNameAlert();
    static void showNonPlayableSoundAlert();
    // The catalogue's changes could not be written: "Your changes could not be saved", with the write's own
    // reason (the system's words after the failed call, the whole description when it has none) as message.
    static void showChangesNotSavedAlert(const kit::Error& error);
    // The catalogue's archive could not be read at launch: the earlier lists are gone, and the saved
    // ringtones found in Documents are listed again.
    static void showUnreadableListsAlert();
    // A save the user asked for failed: "Failed to save" with the failure's message (failureMessage).
    static void showSaveFailedAlert(const kit::Error& error);
    // A sound the user tapped to listen to could not be brought onto the device (its file could not be
    // written): "Failed to download" with the failure's message.
    static void showDownloadFailedAlert(const kit::Error& error);
    // A sound the user tapped to listen to has no file to play and cannot be fetched (a ringtone of the
    // user's own whose file was removed): "Failed to play" with the failure's message.
    static void showPlayFailedAlert(const kit::Error& error);
    // A voice recording could not be written: "Recording failed" with the failure's message.
    static void showRecordingFailedAlert(const kit::Error& error);
    // Whether the error is a write that found no space left: ENOSPC or EDQUOT from a file or a stream, the
    // file manager's out-of-space code, the audio file writer's disk-full status, the export's disk-full
    // code.
    static bool isOutOfSpace(const kit::Error& error);
    // What a failure alert says for the error: "Not enough space to save" when the file system is full
    // (isOutOfSpace), "This sound's file is not on the device." for a sound without its file, otherwise the
    // failure's own reason (the system's words for a system error).
    static std::string failureMessage(const kit::Error& error);

    // Dismisses a shown no-internet alert with its cancel index (none is ever shown in this system).
    void checkAlert();

    std::shared_ptr<kit::ui::AlertView> noInternetAlert() const { return m_noInternetAlert; }
    // The clock date of the last report that was not throttled; empty before the first. Any thread.
    std::optional<double> alertTimer() const;
    // The saved-item dialog shown last.
    std::shared_ptr<TNVSaveItemDialog> currentDialog() const { return m_currentDialog; }
    // Dialogs whose alert has not gone yet.
    size_t liveDialogCount() const { return m_liveDialogs.size(); }

    // Tests: forgets dialogs and the stamp.
    void reset();

    static constexpr double NoInternetThrottle = 2.0;

    TNVAlertDialogMaker();

private:
    static void showSavedDialog(const char* titleKey, kit::Weak<TNVSavedItemDialogProtocol> delegate,
                                double delay, SavedMessageDue due);
    static void presentSavedDialog(const char* titleKey, kit::Weak<TNVSavedItemDialogProtocol> delegate);
    static void showFailureAlert(const char* titleKey, const kit::Error& error);
    void keepUntilRemoved(const std::shared_ptr<TNVSaveItemDialog>& dialog);
    // Atomically moves the stamp to `now` unless a stamp less than the throttle old is there.
    void stampNoInternetReport(int64_t nowTicks);

    std::shared_ptr<kit::ui::AlertView> m_noInternetAlert;
    // Microseconds of the clock; NoStamp before the first report.
    std::atomic<int64_t> m_alertTimer;
    std::shared_ptr<TNVSaveItemDialog> m_currentDialog;
    std::vector<std::shared_ptr<TNVSaveItemDialog>> m_liveDialogs;
    kit::Subscription m_resignObserver;
};

}  // namespace tunavo
