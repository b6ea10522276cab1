// The alert factory, the saved-item dialog and the drawn alert: texts and timing of the plain alerts, the
// no-internet throttle (also under concurrent calls), the dialog's dispatch and reports, dialogs kept alive
// until their alert has gone, and the drawn alert's creation, callbacks, geometry and animations.
#include <thread>

#include <cmath>
#include <filesystem>

#include "app/Catalogue/Lists/FileTransferer.h"
#include "app/Catalogue/ListsBase.h"
#include "app/Catalogue/StoreArchiver.h"
#include "app/Shell/TNVAlertDialogMaker.h"
#include "app/Shell/TNVCustomAlertView.h"
#include "app/Shell/tests/ShellFixture.h"
#include "app/Statistics/TNVInterstitalManager.h"
#include "app/Statistics/TNVRateReviewEventChecker.h"
#include "kit/foundation/loop/Clock.h"
#include "kit/foundation/loop/ManualClockScope.h"
#include "kit/foundation/loop/NotificationCenter.h"
#include "kit/foundation/loop/RunLoop.h"
#include "kit/foundation/system/FileManager.h"
#include "kit/foundation/system/InputStream.h"
#include "kit/media/AudioFileDecoder.h"
#include "kit/media/library/AssetExportSession.h"
#include "kit/ui/Animator.h"
#include "kit/ui/Application.h"
#include "kit/ui/Window.h"
#include "tests/support/ScopedRuntime.h"

namespace tunavo {
namespace {

using kit::ui::AlertView;
using kit::ui::Animator;

// Shared by the hooks and both recording delegates: each appends a short line when it is called,
// and the tests compare the list with the expected lines. Because all of them write to one list, a
// comparison checks the order between sources as well, for instance that the rate and interstitial
// reports come before the delegate's "done". The list outlives a single test, so the fixture
// empties it in SetUp, and tests empty it again between steps.
std::vector<std::string> journal;

// What the saved-item dialog reports to the rate-prompt trigger and the messaging front, heard through
// hooks on their class operations.
struct RecordingReports {
    testing::ScopedReplacement<CountEventWithType> rate{
        TNVRateReviewEventChecker::staticClass(),
        [](const kit::runtime::Class&, uint32_t type) { journal.push_back("rate " + std::to_string(type)); }};
    // The wait flag is written as a word, so a call with false and 8 becomes "interstitial NO 8"
    // in the expected lists.
    testing::ScopedReplacement<ShowInterstialWaitForLoad> interstitial{
        TNVInterstitalManager::staticClass(), [](const kit::runtime::Class&, bool wait, uint32_t type) {
            journal.push_back(std::string("interstitial ") + (wait ? "YES " : "NO ") + std::to_string(type));
        }};
};

class RecordingDialogDelegate : public TNVSavedItemDialogProtocol {
public:
    void doneButtonPressed(TNVSaveItemDialog& d) override { journal.push_back("done " + tag(d)); }
    void shareButtonPressed(TNVSaveItemDialog& d) override { journal.push_back("share " + tag(d)); }
    void watchTutorialPressed(TNVSaveItemDialog& d) override { journal.push_back("tutorial " + tag(d)); }
    void watchVideoPressed(TNVSaveItemDialog& d) override { journal.push_back("video " + tag(d)); }
    void dialogRemoved(TNVSaveItemDialog& d) override { journal.push_back("removed " + tag(d)); }
    // Names the dialog by its alert's title, so entries from two dialogs can be told apart. One of
    // the two alerts must exist: without a standard one the drawn one is dereferenced unchecked. A
    // drawn alert without a title gives an empty tag.
    std::string tag(TNVSaveItemDialog& d) {
        return d.standartDialog() ? d.standartDialog()->title() : d.customDialog()->title().value_or("");
    }
};

class RecordingAlertDelegate : public CustomAlertViewDelegate {
public:
    void customAlertViewClickedButtonAtIndex(TNVCustomAlertView&, int32_t i) override {
        journal.push_back("clicked " + std::to_string(i));
    }
    void customAlertViewDidDismissWithButtonIndex(TNVCustomAlertView&, int32_t i) override {
        journal.push_back("did " + std::to_string(i));
    }
    void customAlertViewWillDismissWithButtonIndex(TNVCustomAlertView&, int32_t i) override {
        journal.push_back("will " + std::to_string(i));
    }
    void customAlertViewCancel(TNVCustomAlertView&) override { journal.push_back("cancel"); }
    void didPresentCustomAlertView(TNVCustomAlertView&) override { journal.push_back("didPresent"); }
    void willPresentCustomAlertView(TNVCustomAlertView&) override { journal.push_back("willPresent"); }
};

// Gives the tests a key window, a manual clock and hooked reports, and clears the state that the
// alert maker, the journal and the animation record would carry from one test into the next.
class Alerts : public testing::ShellFixture {
protected:
    void SetUp() override {
        ShellFixture::SetUp();
        copyResources({"alert_top.png", "alert_middle.png", "alert_bottom.png", "alert_button_light.png",
                       "alert_button_dark.png"});
        // The drawn alert is expected to land in this window when shown, so the window has to be
        // key before a test begins.
        window->makeKeyAndVisible();
        journal.clear();
        // The maker is a shared instance. A dialog or no-internet stamp left by an earlier test
        // would break the tests that expect to start with none.
        TNVAlertDialogMaker::sharedInstance().reset();
        reports.emplace();
        // Tests look animations up by duration, so an entry left from earlier could be mistaken
        // for a new one.
        Animator::clearRecorded();
    }
    void TearDown() override {
        // Alerts can be stacked, so this goes on until none is on top. The second of loop time
        // lets a dismissal and its callbacks finish before the next look.
        while (auto* top = AlertView::topAlert()) {
            top->dismissWithClickedButtonIndex(0, false);
            kit::RunLoop::main().runFor(1);
        }
        TNVAlertDialogMaker::sharedInstance().reset();
        // Taken out only after the loop above, since dismissing a saved-item dialog with index 0
        // presses Done and makes both reports, which must still reach the hooks.
        reports.reset();
        ShellFixture::TearDown();
    }
    // Presses a button on the top alert with animation, then runs one second so that the dialog's
    // callbacks have arrived on return. A failed assertion leaves only this helper; the calling
    // test carries on.
    void dismissTop(int64_t index) {
        ASSERT_TRUE(AlertView::topAlert());
        AlertView::topAlert()->dismissWithClickedButtonIndex(index, true);
        kit::RunLoop::main().runFor(1);
    }
    // Time moves with the run loop's runFor calls, not with the wall clock, so delays can be hit
    // to the millisecond and real running time does not count.
    kit::ManualClockScope clock;
    // The width matters: the drawn alert's centre is later expected at 160, half of 320.
    std::shared_ptr<kit::ui::Window> window = kit::ui::Window::create(kit::ui::Rect{0, 0, 320, 480});
    // Optional, so that the hooks can be put in and taken out at chosen points of SetUp and
    // TearDown instead of with the fixture's own lifetime.
    std::optional<RecordingReports> reports;
};

TEST_F(Alerts, PlainAlertsShowTheirKeysInALaterQueueTurn) {
    // Only "Ok" is translated. Buttons reading "OK!" show that the title went through the string
    // table, while "No", "Yes" and the messages have no entry and appear as their own keys.
    writeStrings("en", {{"Ok", "OK!"}});
    struct Case {
        std::function<void()> show;
        std::string title, message;
        std::vector<std::string> buttons;
    };
    const Case cases[] = {
        {[] { TNVAlertDialogMaker::showLoseChangesThemeDialog({}); },
         "",
         "Would you like to save sound theme?",
         {"No", "Yes"}},
        {[] { TNVAlertDialogMaker::showEmptyTrackTitleError(); }, "", "Please enter track name.", {"OK!"}},
        {[] { TNVAlertDialogMaker::showCollectionTrackTitleError(); },
         "Track with same name already exists",
         "Please enter other track name.",
         {"OK!"}},
        {[] { TNVAlertDialogMaker::showCollectionThemeTitleError(); },
         "Sound theme with same name already exists",
         "Please enter other theme name.",
         {"OK!"}},
        {[] { TNVAlertDialogMaker::showInvalidNameAlert(); },
         "Invalid name",
         "Name must contain letters and numbers only.",
         {"OK!"}},
        {[] { TNVAlertDialogMaker::showNonPlayableSoundAlert(); },
         "Non-Playable Song",
         "This song is stored on iCloud and must be downloaded first.",
         {"OK!"}},
        {[] { TNVAlertDialogMaker::showUnreadableListsAlert(); },
         "Your earlier lists could not be read",
         "Saved ringtones found in Documents are listed again.",
         {"OK!"}},
        // The write's own reason: the system's words after the call and its path, else the whole text.
        {[] {
             // The quoted path itself contains a colon and a space. Cutting at the first one would
             // leave the rest of the path in the message; the expected text starts after the colon
             // that follows the closing quote.
             TNVAlertDialogMaker::showChangesNotSavedAlert(
                 kit::Error{"NSCocoaErrorDomain", 512,
                            "Cannot write \"/home/Documents/..baseArchive.Qx: 1\": No space left on device"});
         },
         "Your changes could not be saved",
         "No space left on device",
         {"OK!"}},
        {[] {
             // Nothing follows the colon here, so cutting would leave an empty message. The whole
             // text is expected instead.
             TNVAlertDialogMaker::showChangesNotSavedAlert(kit::Error{"ListsBaseArchive", 1, "odd: "});
         },
         "Your changes could not be saved",
         "odd: ",
         {"OK!"}},
        {[] {
             // The error's code decides the message: its own word "full" is not shown.
             TNVAlertDialogMaker::showSaveFailedAlert({kit::PosixErrorDomain, ENOSPC, "/x: full"});
         },
         "Failed to save",
         "Not enough space to save",
         {"OK!"}},
        {[] {
             TNVAlertDialogMaker::showSaveFailedAlert(
                 {kit::FileErrorDomain, kit::FileWriteOutOfSpaceError, "Cannot copy \"/a\" to \"/b\": full"});
         },
         "Failed to save",
         "Not enough space to save",
         {"OK!"}},
        // Each failure is titled by what the user did; the message says why.
        {[] {
             TNVAlertDialogMaker::showSaveFailedAlert(
                 {FileTransferer::ErrorDomain, FileTransferer::NoSoundFileError, "no file"});
         },
         "Failed to save",
         "This sound's file is not on the device.",
         {"OK!"}},
        {[] {
             // Same error as in the first save case but through another entry point: the title
             // changes and the message stays.
             TNVAlertDialogMaker::showDownloadFailedAlert({kit::PosixErrorDomain, ENOSPC, "/x: full"});
         },
         "Failed to download",
         "Not enough space to save",
         {"OK!"}},
        {[] {
             TNVAlertDialogMaker::showPlayFailedAlert(
                 {FileTransferer::ErrorDomain, FileTransferer::NoSoundFileError, "no file"});
         },
         "Failed to play",
         "This sound's file is not on the device.",
         {"OK!"}},
        {[] {
             // A full disk reported by the audio file layer has its own domain and code, yet ends
             // in the same message as the POSIX one.
             TNVAlertDialogMaker::showRecordingFailedAlert({kit::AudioFileErrorDomain,
                                                            kit::kAudioFileDiskFullError,
                                                            "/r.caf: cannot complete the file"});
         },
         "Recording failed",
         "Not enough space to save",
         {"OK!"}},
    };
    for (const Case& c : cases) {
        c.show();
        // The show call only queues the alert, so nothing may be on screen yet when it returns.
        EXPECT_EQ(AlertView::topAlert(), nullptr) << c.message;
        // Zero seconds runs what is already queued without moving the clock.
        kit::RunLoop::main().runFor(0);
        auto* alert = AlertView::topAlert();
        ASSERT_TRUE(alert) << c.message;
        EXPECT_EQ(alert->title(), c.title);
        EXPECT_EQ(alert->message(), c.message);
        std::vector<std::string> buttons;
        for (int64_t i = 0; i < alert->numberOfButtons(); ++i)
            buttons.push_back(*alert->buttonTitleAtIndex(i));
        EXPECT_EQ(buttons, c.buttons);
        // Holds for the two-button alert too, where "No" at index 0 is the cancel button.
        EXPECT_EQ(alert->cancelButtonIndex(), 0);
        // Clears the screen for the next case, whose first check expects no alert at all.
        dismissTop(0);
    }
}

// A failure says "Not enough space to save" for every form a full disk takes, that a sound's file is not on
// the device for a sound without one, and the failure's own reason otherwise; the errors just beside the
// full-disk ones are not taken for it.
TEST_F(Alerts, AFailedSaveNamesAFullDiskOrItsOwnReason) {
    const std::string full = "Not enough space to save";
    struct Case {
        kit::Error error;
        std::string message;
    };
    // A code counts only within its own domain: ENOSPC under the audio file or URL domain keeps
    // its own words, although the same number under the POSIX domain means a full disk. Texts
    // without a path in front come through whole.
    const Case cases[] = {
        {{kit::PosixErrorDomain, ENOSPC, "/a: No space left on device"}, full},
        {{kit::PosixErrorDomain, EDQUOT, "/a: Disk quota exceeded"}, full},
        {{kit::AudioFileErrorDomain, kit::kAudioFileDiskFullError, "/a: write failed (No space)"}, full},
        {{kit::AVFoundationErrorDomain, kit::AVErrorDiskFull, "cannot write /a: No space"}, full},
        {{kit::PosixErrorDomain, EFBIG, "/a: File too large"}, "File too large"},
        {{kit::PosixErrorDomain, EROFS, "/a: Read-only file system"}, "Read-only file system"},
        {{kit::AudioFileErrorDomain, kit::kAudioFileDiskFullError - 1, "the writer's words"},
         "the writer's words"},
        {{kit::AudioFileErrorDomain, ENOSPC, "an audio status, not errno"}, "an audio status, not errno"},
        {{kit::AVFoundationErrorDomain, kit::AVErrorDiskFull + 1, "the export's words"},
         "the export's words"},
        {{"NSURLErrorDomain", ENOSPC, "a transfer's words"}, "a transfer's words"},
        {{FileTransferer::ErrorDomain, FileTransferer::NoSoundFileError, "no file"},
         "This sound's file is not on the device."},
        {{kit::FileErrorDomain, kit::FileWriteOutOfSpaceError + 1, "Cannot write \"/a/b\": File too large"},
         "File too large"},
        {{FileTransferer::ErrorDomain, FileTransferer::NoSoundFileError + 1, "the transferer's words"},
         "the transferer's words"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.error.toString());
        // The expected answer is derived from the message column, so the test and the wording
        // cannot disagree: true exactly for the rows that expect the full-disk text.
        EXPECT_EQ(TNVAlertDialogMaker::isOutOfSpace(c.error), c.message == full);
        EXPECT_EQ(TNVAlertDialogMaker::failureMessage(c.error), c.message);
    }
}

// The first report sets the stamp. A report less than two seconds later leaves it alone, and one
// at two seconds moves it to the current time.
TEST_F(Alerts, NoInternetReportMovesItsStampOnlyAfterTwoSeconds) {
    double start = kit::Clock::now();
    EXPECT_FALSE(TNVAlertDialogMaker::sharedInstance().alertTimer());
    EXPECT_EQ(TNVAlertDialogMaker::internetErrorWithRetryAvailable(true, {}), nullptr);
    EXPECT_EQ(TNVAlertDialogMaker::sharedInstance().alertTimer(), start);
    // Just short of the limit: 1.999 s have passed, so the next report must not move the stamp.
    kit::RunLoop::main().runFor(1.999);
    TNVAlertDialogMaker::internetErrorWithRetryAvailable(false, {});
    EXPECT_EQ(TNVAlertDialogMaker::sharedInstance().alertTimer(), start);
    // Brings the total to 2 s since the first report. Had the refused report at 1.999 s restarted
    // the wait, only a millisecond would have passed and the stamp would stay at the start.
    kit::RunLoop::main().runFor(0.001);
    TNVAlertDialogMaker::internetErrorWithRetryAvailable(false, {});
    EXPECT_NEAR(*TNVAlertDialogMaker::sharedInstance().alertTimer(), start + 2.0, 1e-6);
    // Gives a queued alert its chance to appear, so the check after it shows that these reports
    // put none on screen.
    kit::RunLoop::main().runFor(0);
    EXPECT_EQ(AlertView::topAlert(), nullptr);
}

TEST_F(Alerts, NoInternetStampHoldsUnderConcurrentReports) {
    double start = kit::Clock::now();
    TNVAlertDialogMaker::internetErrorWithRetryAvailable(true, {});
    // Past the two-second limit, so the first worker report to get through moves the stamp to
    // start + 2.5. The clock then stands still, and the remaining reports of the 8000 find no time
    // elapsed.
    kit::RunLoop::main().runFor(2.5);
    std::vector<std::thread> workers;
    for (int t = 0; t < 4; ++t)
        workers.emplace_back([] {
            for (int i = 0; i < 2000; ++i) TNVAlertDialogMaker::internetErrorWithRetryAvailable(false, {});
        });
    // Reads on the main thread while the workers report, so that the accessor is exercised against
    // concurrent writes too.
    for (int i = 0; i < 2000; ++i) (void)TNVAlertDialogMaker::sharedInstance().alertTimer();
    // All workers must have ended before the final value is read, and a thread object destroyed
    // while still joinable would end the process.
    for (auto& w : workers) w.join();
    EXPECT_NEAR(*TNVAlertDialogMaker::sharedInstance().alertTimer(), start + 2.5, 1e-6);
}

TEST_F(Alerts, SavedDialogDispatchesByTitleThenRemoves) {
    struct Case {
        int64_t index;
        std::vector<std::string> expected;
    };
    // Index 0 is Done, 1 the tutorial and 2 the video. Done alone makes the rate and interstitial
    // reports, both ahead of the delegate's call, and "removed" closes the list whichever button
    // was pressed.
    const Case cases[] = {
        {0, {"rate 1", "interstitial NO 8", "done Ringtone was saved", "removed Ringtone was saved"}},
        {1, {"tutorial Ringtone was saved", "removed Ringtone was saved"}},
        {2, {"video Ringtone was saved", "removed Ringtone was saved"}},
    };
    auto delegate = std::make_shared<RecordingDialogDelegate>();
    for (const Case& c : cases) {
        journal.clear();
        TNVAlertDialogMaker::showSoundSavedDialog(delegate);
        auto dialog = TNVAlertDialogMaker::sharedInstance().currentDialog();
        // The fixture's system version gets the standard alert; the drawn one has its own test
        // below.
        ASSERT_TRUE(dialog && dialog->standartDialog());
        EXPECT_EQ(dialog->standartDialog()->message(),
                  "1. Connect your iDevice to iTunes\n2. Choose Apps tab\n3. Scroll down to File Sharing\n4. "
                  "Select \"Tunavo\"\n"
                  "5. Choose ringtones on the right");
        dismissTop(c.index);
        EXPECT_EQ(journal, c.expected) << c.index;
    }
}

// "... was saved" comes only once the catalogue's archive holds what was saved: with an archive outstanding
// the dialog waits for its write; with none it comes at once.
TEST_F(Alerts, TheSavedDialogWaitsForTheCataloguesArchive) {
    auto store = ListsBase::create();
    auto archiver = StoreArchiver::create(store);
    auto delegate = std::make_shared<RecordingDialogDelegate>();
    auto& maker = TNVAlertDialogMaker::sharedInstance();
    TNVAlertDialogMaker::showSoundSavedDialog(delegate);
    ASSERT_TRUE(maker.currentDialog()) << "nothing outstanding: at once";
    dismissTop(0);
    // The maker keeps its current dialog after the alert has gone, so without this reset the check
    // for no dialog below would find the old one.
    maker.reset();

    // This only asks for a write. The archive file is not there yet, and the dialog requested next
    // has to wait.
    archiver->requestArchive();
    TNVAlertDialogMaker::showSoundSavedDialog(delegate);
    EXPECT_FALSE(maker.currentDialog());
    EXPECT_FALSE(std::filesystem::exists(ListsBase::pathToArchive()));
    kit::RunLoop::main().runFor(StoreArchiver::CoalescingDelay);
    // Reaching the delay does not mean that the write has finished, so the loop runs until the
    // dialog appears, with 30 as the limit.
    ASSERT_TRUE(kit::RunLoop::main().runUntil([&] { return maker.currentDialog() != nullptr; }, 30));
    // Checked once the dialog is there: the file must exist by then, which is the order this test
    // guards.
    EXPECT_TRUE(std::filesystem::exists(ListsBase::pathToArchive()));
    EXPECT_EQ(maker.currentDialog()->standartDialog()->title(), "Ringtone was saved");
}

TEST_F(Alerts, DoneStillReportsWhenTheDelegateIsGone) {
    auto delegate = std::make_shared<RecordingDialogDelegate>();
    TNVAlertDialogMaker::showThemeSavedDialog(delegate);
    // Drops the last strong reference. The dialog does not keep its delegate alive, so "done" and
    // "removed" have no receiver and are missing below, while the two reports are still made.
    delegate.reset();
    dismissTop(0);
    EXPECT_EQ(journal, (std::vector<std::string>{"rate 1", "interstitial NO 8"}));
}

TEST_F(Alerts, TheEarlierKeyWinsWhenTwoButtonsShareATitle) {
    // Dispatch goes by the button's title, and here two keys share one. Index 1 was made from
    // "Watch Tutorial", but its title "OK" matches Done first, so the Done entries are expected.
    writeStrings("en", {{"Done", "OK"}, {"Watch Tutorial", "OK"}});
    auto delegate = std::make_shared<RecordingDialogDelegate>();
    TNVAlertDialogMaker::showThemeSavedDialog(delegate);
    dismissTop(1);  // "Watch Tutorial", shown as "OK"
    EXPECT_EQ(journal, (std::vector<std::string>{"rate 1", "interstitial NO 8", "done Theme was saved",
                                                 "removed Theme was saved"}));
}

TEST_F(Alerts, DialogsLiveUntilTheirAlertHasGoneEvenWhenReplaced) {
    auto delegate = std::make_shared<RecordingDialogDelegate>();
    TNVAlertDialogMaker::showSoundSavedDialog(delegate);
    // Held weakly, so the test itself does not keep the alert alive and hide an early release.
    std::weak_ptr<AlertView> firstAlert =
        TNVAlertDialogMaker::sharedInstance().currentDialog()->standartDialog();
    TNVAlertDialogMaker::showThemeSavedDialog(delegate);
    auto& maker = TNVAlertDialogMaker::sharedInstance();
    EXPECT_EQ(maker.currentDialog()->standartDialog()->title(), "Theme was saved");
    // The first dialog is no longer current but its alert is still up, so both count as live.
    EXPECT_EQ(maker.liveDialogCount(), 2u);

    dismissTop(2);  // the second, on top
    ASSERT_FALSE(firstAlert.expired());
    // The replaced dialog must still answer its own button: index 1 gives the tutorial entry under
    // the ringtone title.
    firstAlert.lock()->dismissWithClickedButtonIndex(1, true);
    kit::RunLoop::main().runFor(1);
    EXPECT_EQ(journal,
              (std::vector<std::string>{"video Theme was saved", "removed Theme was saved",
                                        "tutorial Ringtone was saved", "removed Ringtone was saved"}));
    EXPECT_EQ(maker.liveDialogCount(), 0u);
    // The current dialog stays set after its alert has gone, so having one does not mean that an
    // alert is showing.
    EXPECT_EQ(maker.currentDialog()->standartDialog()->title(), "Theme was saved");
}

TEST_F(Alerts, OlderSystemsGetTheDrawnAlert) {
    struct Case {
        const char* system;
        bool drawn;
    };
    // 6.1 and 7.0 lie on either side of the change. 10.0 catches a comparison of versions as text,
    // which would put it before 7.0.
    for (Case c : {Case{"6.1", true}, Case{"7.0", false}, Case{"10.0", false}}) {
        kit::Device::current().setSystemVersion(c.system);
        auto dialog = TNVSaveItemDialog::initWithTitle("t", "m");
        EXPECT_EQ(static_cast<bool>(dialog->customDialog()), c.drawn) << c.system;
        EXPECT_EQ(static_cast<bool>(dialog->standartDialog()), !c.drawn) << c.system;
    }
    kit::Device::current().setSystemVersion("6.1");
    auto delegate = std::make_shared<RecordingDialogDelegate>();
    TNVAlertDialogMaker::showSoundSavedDialog(delegate);
    auto alert = TNVAlertDialogMaker::sharedInstance().currentDialog()->customDialog();
    ASSERT_TRUE(alert);
    // The drawn alert puts Done last, at index 2, where the standard one has it at 0. Dispatch by
    // title makes the same journal come out of both.
    EXPECT_EQ(alert->buttonTitleAtIndex(2), "Done");
    alert->onClick(alert->buttons()[2].get());
    kit::RunLoop::main().runFor(1);
    EXPECT_EQ(journal, (std::vector<std::string>{"rate 1", "interstitial NO 8", "done Ringtone was saved",
                                                 "removed Ringtone was saved"}));
    EXPECT_EQ(alert->superview(), nullptr);
}

// Tests the drawn alert directly, without the saved-item dialog around it. The fixture holds the
// delegate for the whole test, so callbacks have a receiver.
class CustomAlert : public Alerts {
protected:
    std::shared_ptr<RecordingAlertDelegate> delegate = std::make_shared<RecordingAlertDelegate>();
    std::shared_ptr<TNVCustomAlertView> make(std::vector<std::string> others) {
        return TNVCustomAlertView::initWithTitle("Title", "Message", delegate, "Cancel", std::move(others));
    }
};

TEST_F(CustomAlert, FurtherButtonsComeFirstAndTheCancelButtonLast) {
    auto alert = make({"One", "Two"});
    // With two further buttons at 0 and 1, the cancel button takes index 2.
    EXPECT_EQ(alert->cancelButtonIndex(), 2);
    EXPECT_EQ(alert->firstOtherButtonIndex(), 0);
    EXPECT_EQ(alert->numberOfButtons(), 3);
    const char* titles[] = {"One", "Two", "Cancel"};
    for (int32_t i = 0; i < 3; ++i) {
        EXPECT_EQ(alert->buttonTitleAtIndex(i), titles[i]);
        auto background = alert->buttons()[static_cast<size_t>(i)]->backgroundImageForState(0);
        ASSERT_TRUE(background);
        // Compares one pixel with the dark button picture: it must match for the cancel button and
        // differ for the others.
        EXPECT_EQ(
            background->pixelAt(15, 20) == kit::ui::Image::imageNamed("alert_button_dark")->pixelAt(15, 20),
            i == 2)
            << i;
    }
    // An index on either side of the valid range 0 to 2 gives no title.
    EXPECT_EQ(alert->buttonTitleAtIndex(-1), std::nullopt);
    EXPECT_EQ(alert->buttonTitleAtIndex(3), std::nullopt);
    auto plain = TNVCustomAlertView::initWithTitle(std::nullopt, "m", {}, std::nullopt, {});
    // With no buttons there is no valid index, and both are -1.
    EXPECT_EQ(plain->cancelButtonIndex(), -1);
    EXPECT_EQ(plain->firstOtherButtonIndex(), -1);
}

TEST_F(CustomAlert, FourButtonsSitBetweenHMinus202AndHMinus15) {
    // Three further buttons and the cancel button make four, filling the 187 points between the
    // two edges checked below.
    auto alert = make({"A", "B", "C"});
    double H = alert->alertView()->frame().height();
    EXPECT_EQ(alert->buttons().front()->frame().minY(), H - 202);
    EXPECT_EQ(alert->buttons().back()->frame().maxY(), H - 15);
    EXPECT_EQ(alert->alertView()->frame().midX(), 160);
}

TEST_F(CustomAlert, CallbackOrdersForCancelAndReShow) {
    auto alert = make({"One"});
    alert->show();
    EXPECT_EQ(journal, (std::vector<std::string>{"willPresent", "didPresent"}));
    journal.clear();
    // Showing an alert that is already up first dismisses it with index -1. That is not the cancel
    // index, so there is no "cancel" entry, and the presenting callbacks then come again.
    alert->show();
    EXPECT_EQ(journal,
              (std::vector<std::string>{"clicked -1", "will -1", "did -1", "willPresent", "didPresent"}));
    EXPECT_EQ(alert->superview(), window.get());
    journal.clear();
    // Without animation the whole sequence arrives inside this call, with no loop time needed. For
    // the cancel button, here index 1, "cancel" comes between "clicked" and "will".
    alert->dismissWithClickedButtonIndex(alert->cancelButtonIndex(), false);
    EXPECT_EQ(journal, (std::vector<std::string>{"clicked 1", "cancel", "will 1", "did 1"}));
    EXPECT_EQ(alert->superview(), nullptr);
}

TEST_F(CustomAlert, EntersInThreePhasesAndLeavesAfterTheFade) {
    using kit::ui::AffineTransform;
    auto alert = make({"One"});
    alert->show();
    // Finds the end value of the first transform recorded for this alert with the given duration.
    // The translation by -1 stands for nothing found, as no phase ends there.
    auto transformsFor = [&](double duration) {
        for (auto& r : Animator::recorded())
            if (r.view == alert.get() && r.property == "transform" && std::fabs(r.duration - duration) < 1e-9)
                return std::get<AffineTransform>(r.to);
        return AffineTransform::translation(-1, -1);
    };
    EXPECT_EQ(transformsFor(0.2), AffineTransform::scale(1.1, 1.1));
    // When the first 0.2 s are over the second phase has begun, and the view's transform already
    // holds that phase's end value, 0.9.
    kit::RunLoop::main().runFor(0.2);
    EXPECT_EQ(alert->transform(), AffineTransform::scale(0.9, 0.9));
    EXPECT_EQ(transformsFor(0.1428571), AffineTransform::scale(0.9, 0.9));
    kit::RunLoop::main().runFor(0.1428571);
    EXPECT_TRUE(alert->transform().isIdentity());
    EXPECT_EQ(transformsFor(0.1333333), AffineTransform::identity());
    // Lets the entry finish, so that the animation still running further down belongs to the
    // leaving.
    kit::RunLoop::main().runFor(1);

    journal.clear();
    alert->onClick(alert->buttons()[0].get());
    EXPECT_EQ(alert->alpha(), 0);
    // Only "clicked" and "will" have come: alpha is already at its end value of 0, but "did" waits
    // for the fade to end.
    EXPECT_EQ(journal, (std::vector<std::string>{"clicked 0", "will 0"}));
    kit::RunLoop::main().runFor(0.1428571);
    EXPECT_EQ(journal.back(), "did 0");  // without waiting for the 0.2 s reset
    EXPECT_EQ(alert->superview(), nullptr);
    // The alert has left its superview although an animation is still running, which shows that
    // removal follows the fade and not the longer reset.
    EXPECT_GT(Animator::runningAnimations(), 0);
    alert->onClick(kit::ui::Button::create().get());  // not one of its buttons
    EXPECT_EQ(journal.back(), "did 0");
}

TEST_F(CustomAlert, TurnsWithTheStatusBar) {
    using kit::ui::AffineTransform;
    using kit::ui::InterfaceOrientation;
    auto& app = kit::ui::Application::sharedApplication();
    // The status bar orientation belongs to the shared application, so a guard object sets it
    // upright again even when a failed assertion leaves the test early.
    struct Upright {
        ~Upright() {
            kit::ui::Application::sharedApplication().setStatusBarOrientation(InterfaceOrientation::Portrait);
        }
    } upright;
    const AffineTransform halfTurn = AffineTransform::rotation(M_PI);
    // Takes the last matching record and does not look at which view it belongs to, so the record
    // is emptied just before the alert is shown.
    auto lastTransform = [&](double duration) -> std::optional<AffineTransform> {
        std::optional<AffineTransform> last;
        for (auto& r : Animator::recorded())
            if (r.property == "transform" && std::fabs(r.duration - duration) < 1e-9)
                last = std::get<AffineTransform>(r.to);
        return last;
    };

    app.setStatusBarOrientation(InterfaceOrientation::PortraitUpsideDown);
    auto alert = make({"One"});
    Animator::clearRecorded();
    alert->show();
    // Every entry phase is turned by the half turn, and the turn itself takes 0.8 s.
    EXPECT_EQ(lastTransform(0.2), AffineTransform::scale(1.1, 1.1).concat(halfTurn));
    EXPECT_EQ(lastTransform(0.8), halfTurn);
    // One second covers the 0.8 s turn, so the transform has settled.
    kit::RunLoop::main().runFor(1);
    EXPECT_EQ(alert->transform(), halfTurn);

    // The order matters, since landscape keeps the turn of the notice before it: LandscapeLeft
    // follows upside down and keeps the half turn, while LandscapeRight follows Portrait and stays
    // at identity.
    const struct {
        InterfaceOrientation orientation;
        AffineTransform expected;
    } notices[] = {
        {InterfaceOrientation::LandscapeLeft, halfTurn},  // landscape leaves it as it is
        {InterfaceOrientation::Portrait, AffineTransform::identity()},
        {InterfaceOrientation::LandscapeRight, AffineTransform::identity()},
        {InterfaceOrientation::PortraitUpsideDown, halfTurn},
    };
    for (const auto& n : notices) {
        app.setStatusBarOrientation(n.orientation);
        // Posted after the status bar has been set, so the alert finds the new orientation when
        // the notice arrives.
        kit::NotificationCenter::defaultCenter().post(kit::UIDeviceOrientationDidChangeNotification);
        EXPECT_EQ(alert->transform(), n.expected) << int(n.orientation);
    }
    EXPECT_EQ(alert->superview(), window.get());
    alert->dismissWithClickedButtonIndex(0, false);
    // Releases the test's reference after the alert was dismissed, so the notice posted next
    // checks that a departed alert is no longer called.
    alert.reset();
    kit::NotificationCenter::defaultCenter().post(
        kit::UIDeviceOrientationDidChangeNotification);  // none left
}

}  // namespace
}  // namespace tunavo
