// The sound actions of the list screen (save with its dialog, share through the share presentation, affiliate
// links, the star) and the stale-row fault of save and share, against the content server on loopback.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#include "app/Browsing/tests/ListeningTestSupport.h"
#include "app/Shell/TNVPopoverForIOS8.h"
#include "app/Shell/TNVSaveItemDialog.h"
#include "kit/ui/AlertController.h"
#include "kit/ui/AlertView.h"

using namespace tunavo;
using namespace listeningtest;

// A share screen that says it is done when told to.
class FakeShareScreen;
// Where the share screen the list screen makes is handed to the running test; null while no test
// installs the share screen, and then the class is not available.
std::shared_ptr<FakeShareScreen>* g_madeShareScreen = nullptr;

// The share screen, standing in under its class name for the module that makes the real one.
class FakeShareScreen : public kit::ui::ViewController, public TNVShareScreen {
    KIT_OBJECT(FakeShareScreen, kit::ui::ViewController)
public:
    void didCreate() {
        if (g_madeShareScreen)
            *g_madeShareScreen = std::static_pointer_cast<FakeShareScreen>(shared_from_this());
    }
    void setShareSound(std::shared_ptr<Sound> item) override { sound = std::move(item); }
    void setShareThemeFolder(std::shared_ptr<DispatchedThemeFolder>) override {}
    void setDelegate(kit::Weak<RLYProtocol> delegate) override { presenter = std::move(delegate); }

    std::shared_ptr<Sound> sound;
    kit::Weak<RLYProtocol> presenter;
    void done() {
        if (auto p = presenter.lock()) p->dismissSHAController();
    }
};
KIT_DEFINE_CLASS(FakeShareScreen, TNVShareScreen::ClassName)
[[maybe_unused]] const bool g_shareScreenHidden = [] {
    FakeShareScreen::staticClass().setAvailability([] { return g_madeShareScreen != nullptr; });
    return true;
}();

namespace {

class ListeningActions : public ListeningFixture {
public:
    // Two sounds in "Hits", the first one tapped and playing.
    void playFirst() {
        servedSound(1, 20);
        servedSound(2, 20);
        collection("Hits", {1, 2});
        screen = show(hits());
        tap(*screen, {0, 0});
        ASSERT_TRUE(pumpUntil([this] { return playing(*screen); }));
    }
    ~ListeningActions() override { g_madeShareScreen = nullptr; }
    void installShareScreen() { g_madeShareScreen = &shared; }
    bool isSaved(int32_t id) {
        auto saved =
            store->collectionForTitle(*ListsBase::listsBaseInnerEntitiesNameWithType(ListsBase::Saved));
        auto ids = saved->soundsID();
        return ids && std::find(ids->begin(), ids->end(), id) != ids->end();
    }
    // Presses save and lets the delayed dialog come.
    void save() {
        screen->saveSound();
        advance(SoundsListViewController::SavedDialogDelay);
    }
    static void closeDialog() {
        if (auto dialog = TNVAlertDialogMaker::sharedInstance().currentDialog())
            dialog->buttonTitlePressed(std::string("Done"));
    }

    std::shared_ptr<SoundsListViewController> screen;
    std::shared_ptr<FakeShareScreen> shared;
};

TEST_F(ListeningActions, SaveOnceUntilTheDialogGoesKeepsASavedSoundAndCopiesTheFileExactly) {
    playFirst();
    auto& app = kit::ui::Application::sharedApplication();
    screen->saveSound();
    EXPECT_TRUE(app.isIgnoringInteractionEvents()) << "touches wait for the dialog";
    screen->saveSound();
    advance(SoundsListViewController::SavedDialogDelay);
    EXPECT_FALSE(app.isIgnoringInteractionEvents());
    EXPECT_EQ(TNVAlertDialogMaker::sharedInstance().liveDialogCount(), 1u);
    EXPECT_TRUE(isSaved(1));
    ASSERT_TRUE(pumpUntil([&] { return server.requestCount("/counter") == 1; }));
    ASSERT_TRUE(
        pumpUntil([] { return std::filesystem::exists(kit::Sandbox::documentsPath() + "/Tone 1.m4r"); }));
    EXPECT_EQ(browsingtest::readText(kit::Sandbox::documentsPath() + "/Tone 1.m4r"),
              browsingtest::readText(kit::Sandbox::libraryPath() + "/Tone 1.m4r"));

    // Again after the dialog: still saved, counted again, a dialog again.
    closeDialog();
    EXPECT_FALSE(screen->saveDialogPresented());
    save();
    EXPECT_TRUE(isSaved(1)) << "a save never takes a sound out of Saved";
    EXPECT_EQ(TNVAlertDialogMaker::sharedInstance().liveDialogCount(), 1u);
    EXPECT_TRUE(screen->saveDialogPresented());
    ASSERT_TRUE(pumpUntil([&] { return server.requestCount("/counter?sound_id=1") == 2; }));
}

// Before 8.3 the dialog comes at once; from 8.3 on (versions compared number by number) touches wait and
// the dialog comes half a second later: not yet at 0.4 s, there by 0.55 s.
TEST_F(ListeningActions, TheDialogComesAtOnceBeforeSystem83AndHalfASecondLaterFromIt) {
    struct Case {
        const char* system;
        bool delayed;
    };
    const Case cases[] = {{"8.2", false}, {"8.2.9", false}, {"8.3", true}, {"8.10", true}, {"9.3", true}};
    auto& app = kit::ui::Application::sharedApplication();
    auto& dialogs = TNVAlertDialogMaker::sharedInstance();
    playFirst();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.system);
        kit::Device::current().setSystemVersion(c.system);
        screen->saveSound();
        if (!c.delayed) {
            EXPECT_FALSE(app.isIgnoringInteractionEvents());
            EXPECT_EQ(dialogs.liveDialogCount(), 1u);
        } else {
            EXPECT_TRUE(app.isIgnoringInteractionEvents());
            advance(0.4);
            EXPECT_TRUE(app.isIgnoringInteractionEvents());
            EXPECT_EQ(dialogs.liveDialogCount(), 0u);
            advance(0.15);  // at 0.55 s: a due time of 0.6 s would fire only at the end of a 0.6 s wait
            EXPECT_FALSE(app.isIgnoringInteractionEvents());
            EXPECT_EQ(dialogs.liveDialogCount(), 1u);
        }
        closeDialog();
        ASSERT_TRUE(
            pumpUntil([&] { return dialogs.liveDialogCount() == 0 && !screen->saveDialogPresented(); }));
    }
}

TEST_F(ListeningActions, TheDelayedDialogGivesTouchesBackWhenTheScreenHasGone) {
    playFirst();
    screen->saveSound();
    navigation->setViewControllers({}, false);
    window->setRootViewController(nullptr);
    std::weak_ptr<SoundsListViewController> gone = screen;
    screen.reset();
    settle();
    advance(SoundsListViewController::SavedDialogDelay);
    EXPECT_FALSE(kit::ui::Application::sharedApplication().isIgnoringInteractionEvents());
}

// Save and share act on the current sound even when the table lost its selection (a reload while the row
// was scrolled away) or moved it: the model's toggle must never reach another row, where it would take a
// saved sound out of "Saved".
TEST_F(ListeningActions, SaveAndShareActOnTheCurrentSoundNotOnTheTablesSelection) {
    struct Case {
        const char* name;
        std::optional<TablePath> tableSelection;
    } cases[] = {{"selection lost", std::nullopt}, {"selection moved to the saved row", TablePath{0, 0}}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        store = ListsBase::create();
        dispatcher = FolderDispatcher::create();
        dispatcher->setBase(store);
        installShareScreen();
        store->saveSound(servedSound(1, 20));  // row 0, saved already
        servedSound(2, 20);
        collection("Hits", {1, 2});
        screen = show(hits());
        tap(*screen, {0, 1});
        ASSERT_TRUE(pumpUntil([this] { return playing(*screen); }));
        const size_t counted = server.requestCount("/counter?sound_id=2");
        auto& table = *screen->tView();
        table.deselectRowAtIndexPath({0, 1}, false);
        if (c.tableSelection)
            table.selectRowAtIndexPath(c.tableSelection, false, kit::ui::TableViewScrollPosition::None);
        save();
        closeDialog();
        EXPECT_TRUE(isSaved(2)) << "the current sound is saved";
        EXPECT_TRUE(isSaved(1)) << "the other row's sound stays saved";
        ASSERT_TRUE(pumpUntil([&] { return server.requestCount("/counter?sound_id=2") == counted + 1; }));
        EXPECT_EQ(server.requestCount("/counter?sound_id=1"), 0u);
        screen->shareSelectedSound();
        ASSERT_TRUE(shared);
        EXPECT_EQ(shared->sound->ID(), 2);
        shared->done();
        advance(1);
    }
}

TEST_F(ListeningActions, WithNoCurrentSoundNothingIsSavedSharedOrShown) {
    installShareScreen();
    servedSound(1);
    collection("Hits", {1});
    screen = show(hits());
    screen->tView()->selectRowAtIndexPath(TablePath{0, 0}, false, kit::ui::TableViewScrollPosition::None);
    screen->saveSound();
    advance(1);
    screen->shareSelectedSound();
    EXPECT_FALSE(screen->saveDialogPresented());
    EXPECT_EQ(TNVAlertDialogMaker::sharedInstance().liveDialogCount(), 0u);
    EXPECT_FALSE(isSaved(1));
    EXPECT_FALSE(shared);
}

// A save whose copy into Documents fails: how the files are spoilt, the system (before 8.3 the dialog
// would come at once, later after a delay), and the alert the user gets instead of the dialog: the save
// failed, when Documents cannot take the copy; the sound is not playable, when it has no file to copy.
struct SaveFailureCase {
    const char* name;
    const char* system;
    std::function<void()> spoil;
    std::function<void()> mend;
    // What the alert says: "Failed to save" and why.
    const char* alertMessage;
};

class SaveFailure : public ListeningActions, public ::testing::WithParamInterface<SaveFailureCase> {};

// Documents cannot take a file, even for root: a plain file stands where the folder was.
void documentsIsAFile() {
    std::filesystem::remove_all(kit::Sandbox::documentsPath());
    browsingtest::writeText(kit::Sandbox::documentsPath(), "not a folder");
}
void documentsIsAFolderAgain() {
    std::filesystem::remove(kit::Sandbox::documentsPath());
    std::filesystem::create_directory(kit::Sandbox::documentsPath());
}
// The downloaded file is gone from Library (and comes back).
void downloadedFileIsGone() {
    std::filesystem::rename(kit::Sandbox::libraryPath() + "/Tone 1.m4r",
                            kit::Sandbox::libraryPath() + "/aside");
}
void downloadedFileIsBack() {
    std::filesystem::rename(kit::Sandbox::libraryPath() + "/aside",
                            kit::Sandbox::libraryPath() + "/Tone 1.m4r");
}
// Documents is a file: the system's words.
constexpr const char* NotADirectory = "Not a directory";
constexpr const char* NoFileMessage = "This sound's file is not on the device.";

TEST_P(SaveFailure, LeavesTheSoundOutOfSavedAndTellsTheUserInsteadOfTheSavedDialog) {
    kit::Device::current().setSystemVersion(GetParam().system);
    playFirst();
    GetParam().spoil();
    auto& app = kit::ui::Application::sharedApplication();

    screen->saveSound();
    advance(SoundsListViewController::SavedDialogDelay);
    EXPECT_FALSE(isSaved(1));
    EXPECT_EQ(TNVAlertDialogMaker::sharedInstance().liveDialogCount(), 0u) << "no \"Ringtone was saved\"";
    EXPECT_FALSE(screen->saveDialogPresented());
    EXPECT_FALSE(app.isIgnoringInteractionEvents());
    auto* alert = kit::ui::AlertView::topAlert();
    ASSERT_TRUE(alert);
    EXPECT_EQ(alert->title(), "Failed to save");
    EXPECT_EQ(alert->message(), GetParam().alertMessage);
    ASSERT_TRUE(pumpUntil([&] { return server.requestCount("/counter?sound_id=1") == 1; }));

    // Once Documents takes files again, the same button saves.
    alert->dismissWithClickedButtonIndex(alert->cancelButtonIndex(), false);
    settle();
    GetParam().mend();
    save();
    EXPECT_TRUE(isSaved(1));
    EXPECT_EQ(TNVAlertDialogMaker::sharedInstance().liveDialogCount(), 1u);
    EXPECT_EQ(browsingtest::readText(kit::Sandbox::documentsPath() + "/Tone 1.m4r"),
              browsingtest::readText(kit::Sandbox::libraryPath() + "/Tone 1.m4r"));
}

INSTANTIATE_TEST_SUITE_P(Documents, SaveFailure,
                         ::testing::Values(SaveFailureCase{"unwritable", "9.0", documentsIsAFile,
                                                           documentsIsAFolderAgain, NotADirectory},
                                           SaveFailureCase{"unwritable_before_8_3", "8.2", documentsIsAFile,
                                                           documentsIsAFolderAgain, NotADirectory},
                                           SaveFailureCase{"no_downloaded_file", "9.0", downloadedFileIsGone,
                                                           downloadedFileIsBack, NoFileMessage}),
                         [](const ::testing::TestParamInfo<SaveFailureCase>& test) {
                             return std::string(test.param.name);
                         });

// Something of the sound's name already in Documents that the application did not write for it (a file
// put there by File Sharing, a folder) is another's: left as it is, and the sound is saved under a name of
// its own, its own bytes.
TEST_F(ListeningActions, AFileOfTheSameNameInDocumentsStillSaves) {
    struct Case {
        const char* name;
        std::function<void(const std::string&)> plant;
        std::function<bool(const std::string&)> left;
    };
    const Case cases[] = {
        {"a file", [](const std::string& path) { browsingtest::writeText(path, "saved before"); },
         [](const std::string& path) { return browsingtest::readText(path) == "saved before"; }},
        {"a folder", [](const std::string& path) { std::filesystem::create_directory(path); },
         [](const std::string& path) { return std::filesystem::is_directory(path); }},
    };
    playFirst();
    for (int64_t row = 0; row < 2; ++row) {
        const Case& c = cases[row];
        SCOPED_TRACE(c.name);
        const int32_t id = int32_t(row + 1);
        if (row > 0) tap(*screen, {0, row});
        ASSERT_TRUE(pumpUntil([&] {
            return playing(*screen) && screen->selectedIndexPath() == TablePath{0, row};
        }));
        const std::string taken = kit::Sandbox::documentsPath() + "/Tone " + std::to_string(id) + ".m4r";
        c.plant(taken);
        save();
        EXPECT_TRUE(isSaved(id));
        EXPECT_EQ(TNVAlertDialogMaker::sharedInstance().liveDialogCount(), 1u);
        EXPECT_TRUE(c.left(taken)) << "left as it was";
        auto sound = store->soundList().at(id);
        EXPECT_NE(*sound->soundDocumentPath(), taken);
        EXPECT_EQ(browsingtest::readText(*sound->soundDocumentPath()),
                  browsingtest::readText(tones.file("Tone " + std::to_string(id) + ".wav")));
        closeDialog();
    }
}

TEST_F(ListeningActions, TheDialogsOffersOpenTheTutorialAndItsVideo) {
    playFirst();
    save();
    TNVAlertDialogMaker::sharedInstance().currentDialog()->buttonTitlePressed(std::string("Watch Tutorial"));
    advance(1);
    ASSERT_TRUE(navigation->topViewController());
    EXPECT_EQ(navigation->topViewController()->className(), "TutorialViewController");
    navigation->popViewControllerAnimated(false);
    save();
    auto dialog = TNVAlertDialogMaker::sharedInstance().currentDialog();
    ASSERT_TRUE(dialog);
    dialog->buttonTitlePressed(std::string("Watch video tutorial"));
    const auto& opened = kit::ui::Application::sharedApplication().openedURLs();
    ASSERT_FALSE(opened.empty());
    EXPECT_EQ(opened.back(), TNVSaveItemDialog::TutorialVideoURL);
    EXPECT_FALSE(screen->saveDialogPresented()) << "any button lets the next save through";
}

// How the share screen is shown is SharePresentation's rule (tested beside it); the list screen's part is
// to go through it, on a phone and on a tablet, with the selected sound, pausing, and to take it away when
// the share screen is done.
TEST_F(ListeningActions, TheShareScreenGoesThroughSharePresentationAndIsRemovedWhenDone) {
    struct Case {
        const char* name;
        kit::InterfaceIdiom idiom;
    } cases[] = {
        {"phone", kit::InterfaceIdiom::Phone},
        {"tablet", kit::InterfaceIdiom::Pad},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        kit::Device::current().setIdiom(c.idiom);
        kit::Device::current().setSystemVersion("9.3");
        store = ListsBase::create();
        dispatcher = FolderDispatcher::create();
        dispatcher->setBase(store);
        installShareScreen();
        playFirst();
        screen->shareSelectedSound();
        advance(0.5);
        ASSERT_TRUE(shared);
        EXPECT_EQ(shared->sound->ID(), 1);
        if (c.idiom == kit::InterfaceIdiom::Phone)
            EXPECT_EQ(screen->shareController(), shared);
        else
            EXPECT_TRUE(std::dynamic_pointer_cast<TNVPopoverForIOS8>(screen->popOverController()));
        EXPECT_FALSE(playing(*screen)) << "sharing pauses";
        shared->done();
        advance(1);
        EXPECT_FALSE(screen->popOverController());
        EXPECT_FALSE(screen->shareController());
        EXPECT_FALSE(shared->parentViewController());
    }
}

TEST_F(ListeningActions, SharingPausesAndTheStopCheckCountsEventTwo) {
    installShareScreen();
    playFirst();
    TNVRateReviewEventChecker::sharedInstance()->setCurrentType(2);
    screen->shareSelectedSound();
    advance(1);
    EXPECT_EQ(rateRequests(), 0u);
    advance(1.1);
    EXPECT_EQ(rateRequests(), 1u);
}

TEST_F(ListeningActions, WithNoShareScreenInstalledAShareOnlyLogs) {
    playFirst();
    screen->shareSelectedSound();
    EXPECT_TRUE(playing(*screen));
    EXPECT_FALSE(screen->shareController());
}

TEST_F(ListeningActions, AffiliateLinksAreOfferedWithCancelAndOpenedWithTheirCampaign) {
    auto linked = servedSound(1);
    linked->setAffilateAuthorInfoURL(std::string("https://example.com/author"));
    linked->setAffilateRingtoneURL(std::string("https://itunes.apple.com/us/album/id123"));
    servedSound(2);
    collection("Hits", {1, 2});
    screen = show(hits());
    auto cell = [&](int64_t row) {
        return dynamic_cast<TNVSoundCell*>(screen->tView()->cellForRowAtIndexPath({0, row}));
    };
    screen->affilateButtonPressed(*cell(1));
    settle();
    EXPECT_FALSE(screen->presentedViewController()) << "no links, no sheet";

    screen->affilateButtonPressed(*cell(0));
    advance(0.5);
    auto sheet = std::dynamic_pointer_cast<kit::ui::AlertController>(screen->presentedViewController());
    ASSERT_TRUE(sheet);
    std::vector<std::string> titles;
    for (const auto& action : sheet->actions()) titles.push_back(action->title());
    EXPECT_EQ(titles, (std::vector<std::string>{"Learn more...", "Get ringtone without sync", "Cancel"}));
    sheet->tapAction("Get ringtone without sync");
    advance(0.5);
    const auto& opened = kit::ui::Application::sharedApplication().openedURLs();
    ASSERT_FALSE(opened.empty());
    EXPECT_NE(opened.back().find("id123"), std::string::npos);
    EXPECT_NE(opened.back().find("ct=tunavo_ringtone"), std::string::npos);
}

TEST_F(ListeningActions, AStarTogglesTheSoundOnEveryOpenList) {
    servedSound(1);
    collection("Hits", {1});
    auto other = SoundsListViewController::create();
    auto otherModel = hits();
    other->setCollectionFolder(otherModel);
    otherModel->setDelegate(std::static_pointer_cast<CollectionFolderDelegate>(other));
    auto side = kit::ui::Window::create(kit::ui::Rect{0, 0, 320, 480});
    side->setRootViewController(other);
    side->layoutAll();
    screen = show(hits());
    auto star = [](SoundsListViewController& s) {
        return dynamic_cast<TNVSoundCell*>(s.tView()->cellForRowAtIndexPath({0, 0}))->isSoundFavorite();
    };
    screen->favoriteButtonPressed(
        *dynamic_cast<TNVSoundCell*>(screen->tView()->cellForRowAtIndexPath({0, 0})));
    settle();
    window->layoutAll();
    side->layoutAll();
    EXPECT_TRUE(star(*screen));
    EXPECT_TRUE(star(*other));
    side->setRootViewController(nullptr);
}

}  // namespace
