// The saved and favourites screens over a real store: bar and hint, the hint opening the browser, deletes
// (the current row, an earlier row, the last row), the Share button, lists rebuilt on appearance, and the
// statistics hooks of the listening screens against the analytics stand-in's journal.
#include <gtest/gtest.h>

#include "app/Browsing/FavoritesViewController.h"
#include "app/Browsing/RingtoneCollectionViewController.h"
#include "app/Browsing/SavedViewController.h"
#include "app/Browsing/tests/ListeningTestSupport.h"
#include "app/Shell/TNVControllersCreator.h"
#include "app/Shell/TNVNavigatorCirclip.h"
#include "app/Shell/TNVSaveItemDialog.h"
#include "app/Shell/TNVTouchTable.h"
#include "tests/support/ScopedRuntime.h"

using namespace tunavo;
using namespace listeningtest;

// Overrides a measured operation without calling the base.
class QuietPauseScreen : public SoundsListViewController {
    KIT_OBJECT(QuietPauseScreen, SoundsListViewController)
public:
    // Raised by the replacement method registered below, so a test can tell that a press reached
    // this class even though the journal stays empty.
    int pauses = 0;
};
// The method is registered for PauseButtonPressed on this class itself and takes the base type,
// hence the cast; a reference cast throws if the object is of another class. Because it never
// calls the inherited implementation, a hook placed around that implementation does not run for
// this screen.
KIT_DEFINE_CLASS_WITH_METHODS(QuietPauseScreen, "QuietPauseScreen", [](const kit::runtime::Class& cls) {
    kit::runtime::addMethod<PauseButtonPressed>(
        cls, [](BaseViewControllerWithPlayerControls& s) { ++dynamic_cast<QuietPauseScreen&>(s).pauses; });
})

namespace {

// Asks the store's class for the list title, so the folder that showSaved requests from the
// dispatcher goes by the same name as the store uses.
std::string savedTitle() {
    return *ListsBase::listsBaseInnerEntitiesNameWithType(ListsBase::Saved);
}
std::string favoritesTitle() {
    return *ListsBase::listsBaseInnerEntitiesNameWithType(ListsBase::Favorites);
}

// Adds saving, showing and row helpers to the listening fixture. Each show replaces the fixture's
// navigation stack and the window's root, so only the screen shown last is in the window.
class SavedScreens : public ListeningFixture {
public:
    // Sounds 1..n served and saved (the newest first in "Saved", as the store keeps it).
    void saveSounds(std::vector<int32_t> ids) {
        // saveSound works as a switch: called for a sound already in "Saved", it takes the sound
        // out, so the IDs passed here must not be saved yet. Twenty seconds of tone outlast the
        // manual time the tests let pass while a row plays.
        for (int32_t id : ids) store->saveSound(servedSound(id, 20));
        settle();
    }
    std::shared_ptr<SavedViewController> showSaved() {
        auto model = dispatcher->dispatchSingleCollectionFolderWithTitle(savedTitle());
        // The model is given its role before the screen receives it. Appearance is then run by
        // hand because that is where the screen rebuilds its list, and the second layout gives the
        // rebuilt rows their cells.
        model->becameSavedFolder();
        auto saved = show<SavedViewController>(model);
        saved->viewWillAppear(false);
        window->layoutAll();
        return saved;
    }
    std::shared_ptr<FavoritesViewController> showFavorites() {
        auto model = dispatcher->dispatchFavoritesCollectionFolderWithTitle(favoritesTitle());
        model->becameFavoriteFolder();
        auto favorites = show<FavoritesViewController>(model);
        favorites->viewWillAppear(false);
        window->layoutAll();
        return favorites;
    }
    // The row must have a cell on screen, since the result is dereferenced unchecked. Fetch the
    // cell anew after a delete or a rebuild: the same row number may then stand for another sound.
    static TNVSoundCell& cell(SoundsListViewController& s, int64_t row) {
        return *dynamic_cast<TNVSoundCell*>(s.tView()->cellForRowAtIndexPath({0, row}));
    }
    // Reads the sound under the selected position instead of the row number, so tests can follow a
    // sound whose row has shifted. Empty means either that nothing is selected or that the
    // position has no sound with an ID.
    static std::optional<int32_t> currentID(SoundsListViewController& s) {
        auto& path = s.selectedIndexPath();
        if (!path) return std::nullopt;
        auto sound = s.collectionFolder()->itemForSection(path->section, path->row);
        return sound ? sound->ID() : std::nullopt;
    }
    // Both halves count: the hint takes the place of the player controls, so a visible hint beside
    // visible controls is a failure.
    static bool hintShows(SoundsListViewController& s, const std::shared_ptr<kit::ui::Button>& hint) {
        return !hint->isHidden() && s.playerControls()->isHidden();
    }
    // Waits in real time, as the sound may first have to come from the server. A failed assertion
    // here returns only from this helper; the calling test goes on.
    void playRow(SoundsListViewController& s, int64_t row) {
        tap(s, {0, row});
        ASSERT_TRUE(pumpUntil([&] { return playing(s); }));
    }
};

TEST_F(SavedScreens, AnEmptySavedListShowsTheHintWhichOpensTheBrowser) {
    auto saved = showSaved();
    advance(0.3);
    EXPECT_TRUE(hintShows(*saved, saved->hintButton()));
    EXPECT_EQ(saved->hintButton()->titleForState(kit::ui::ControlStateNormal),
              "Add ringtones from Ringtone Collection");
    EXPECT_FALSE(saved->saveButton()->isEnabled());
    EXPECT_EQ(saved->saveButton()->titleForState(kit::ui::ControlStateNormal), "Share");
    EXPECT_FALSE(saved->collectionLabel()->isHidden());
    saved->hintButtonPressed();
    EXPECT_EQ(TNVNavigatorCirclip::currentClip()->navigationController(), navigation);
    // The fixture's destructor does not reset this shared object, so each test that presses a hint
    // has to do so itself, or its state would reach the next test.
    TNVNavigatorCirclip::resetForTesting();
}

TEST_F(SavedScreens, TheHeaderButtonSharesAndNeverSaves) {
    saveSounds({1});
    auto saved = showSaved();
    playRow(*saved, 0);
    EXPECT_TRUE(saved->saveButton()->isEnabled());
    // Goes through the button's own event rather than calling the handler, so the check also
    // covers which action the screen has tied to the button.
    saved->saveButton()->sendActionsForControlEvents(kit::ui::ControlEventTouchUpInside);
    advance(1);
    EXPECT_FALSE(saved->saveDialogPresented());
    EXPECT_EQ(server.requestCount("/counter"), 0u);
}

// A saved file of the sound's own that cannot be played (its bytes as noted, but damaged or empty) leaves
// the player idle and the row in the failure state: play shown, the idle time, no moving loading text;
// another row still plays.
TEST_F(SavedScreens, ASavedFileThatCannotBePlayedLeavesTheRowInItsFailureState) {
    // Two rounds: 4096 bytes that are no audio, then a file of no bytes at all.
    for (const std::string& content : {std::string(4096, '\x21'), std::string()}) {
        SCOPED_TRACE(content.size());
        saveSounds({1, 2});  // listed 2, 1
        browsingtest::writeText(kit::Sandbox::documentsPath() + "/Tone 1.m4r", content);
        // Has to follow the write, since it takes the bytes to note from the file on disk. With
        // the note matching, the file counts as the sound's own and the failure comes from playing
        // it.
        noteWritten(*store->soundList().at(1), kit::Sandbox::documentsPath() + "/Tone 1.m4r");
        auto saved = showSaved();
        advance(0.3);
        tap(*saved, {0, 1});
        advance(0.3);
        EXPECT_EQ(currentID(*saved), 1) << "the row stays selected";
        EXPECT_FALSE(saved->audioPlayer());
        EXPECT_FALSE(saved->loadingTimer());
        EXPECT_FALSE(saved->playerControls()->playButton()->isHidden());
        EXPECT_TRUE(saved->playerControls()->pauseButton()->isHidden());
        // The total is the feed's duration, 30 by default in servedSound, not the 20 seconds of
        // the tone: no player exists to give a measured length.
        EXPECT_EQ(saved->durationLabel()->text(), "00:00 / 00:30");
        EXPECT_EQ(server.requestCount("/sounds/tone1"), 0u) << "the saved file is not fetched again";

        playRow(*saved, 0);
        EXPECT_FALSE(saved->playerControls()->pauseButton()->isHidden());
        saved->stopAudioPlayer();
        navigation->setViewControllers({}, false);
        // The player is stopped and the screens are dropped before their files go. Removing a path
        // that does not exist only returns false, so both folders can be tried for each file.
        for (const char* file : {"/Tone 1.m4r", "/Tone 2.m4r"}) {
            std::filesystem::remove(kit::Sandbox::documentsPath() + file);
            std::filesystem::remove(kit::Sandbox::libraryPath() + file);
        }
        for (int32_t id : {1, 2}) store->saveSound(store->soundList().at(id));  // out of "Saved" again
        settle();
    }
}

TEST_F(SavedScreens, DeletingRowsKeepsThePositionOnItsSoundAndTheLastDeleteBringsTheHint) {
    // Traced through: with 3, 2, 1 listed, row 1 plays sound 2. Deleting row 0 leaves 2, 1 and the
    // selection moves to row 0. Deleting row 0 again removes the playing sound and clears the
    // selection; the third delete takes sound 1 and its file.
    saveSounds({1, 2, 3});  // listed 3, 2, 1
    auto saved = showSaved();
    advance(0.3);
    playRow(*saved, 1);
    ASSERT_EQ(currentID(*saved), 2);

    saved->deleteButtonPressed(cell(*saved, 0));  // a row above the current one
    settle();
    // Without this layout the next cell lookup could still meet the rows from before the delete.
    window->layoutAll();
    EXPECT_EQ(currentID(*saved), 2) << "the position moved up with its sound";
    EXPECT_TRUE(playing(*saved));
    EXPECT_TRUE(saved->saveButton()->isEnabled());

    saved->deleteButtonPressed(cell(*saved, 0));  // the playing one
    settle();
    window->layoutAll();
    EXPECT_EQ(saved->selectedIndexPath(), std::nullopt);
    EXPECT_FALSE(saved->audioPlayer());
    EXPECT_FALSE(saved->saveButton()->isEnabled());
    EXPECT_FALSE(saved->collectionLabel()->isHidden());

    saved->deleteButtonPressed(cell(*saved, 0));  // the last one
    settle();
    window->layoutAll();
    advance(0.3);
    EXPECT_TRUE(hintShows(*saved, saved->hintButton()));
    EXPECT_FALSE(std::filesystem::exists(kit::Sandbox::documentsPath() + "/Tone 1.m4r"));
}

TEST_F(SavedScreens, ASwipeRevealsADeleteButtonAndLeavingTheScreenHidesIt) {
    saveSounds({1, 2});
    auto saved = showSaved();
    auto table = std::dynamic_pointer_cast<TNVTouchTable>(saved->tView());
    ASSERT_TRUE(table);
    const auto row = table->convertRectToView(table->rectForRowAtIndexPath({0, 1}), nullptr);
    // The row's rectangle was converted to window coordinates because the window takes the
    // gesture. The finger travels 160 points to the left at the row's middle height.
    window->swipe({row.midX() + 80, row.midY()}, {row.midX() - 80, row.midY()});
    advance(0.5);
    ASSERT_TRUE(table->toggledCell());
    // Compares addresses: the opened cell must be the very object the table shows in row 1.
    EXPECT_EQ(table->toggledCell().get(), &cell(*saved, 1));
    saved->viewWillDisappear(false);
    advance(0.5);
    EXPECT_FALSE(table->toggledCell());
}

TEST_F(SavedScreens, ADeleteWhoseCellLiesUnderNoRowDoesNothing) {
    saveSounds({1});
    auto saved = showSaved();
    auto stray = TNVSoundCell::create();
    // The delete finds its row from where the cell lies. A centre at height 5000 is far below the
    // single row, so there is nothing to remove.
    stray->setCenter({160, 5000});
    saved->deleteButtonPressed(*stray);
    settle();
    EXPECT_EQ(saved->tView()->numberOfRowsInSection(0), 1);
}

// Sounds saved elsewhere come first when the screen appears again; the current sound is found again.
TEST_F(SavedScreens, ARebuiltListFindsTheCurrentSoundAgainOrLetsItGo) {
    saveSounds({1, 2});  // listed 2, 1
    auto saved = showSaved();
    playRow(*saved, 1);
    ASSERT_EQ(currentID(*saved), 1);
    // The new sound goes to the top, giving 3, 2, 1, so sound 1 moves from row 1 to row 2 at the
    // next appearance. A position kept as a plain row number would then point at sound 2.
    store->saveSound(servedSound(3));
    saved->viewWillAppear(false);
    EXPECT_EQ(currentID(*saved), 1);
    EXPECT_TRUE(saved->saveButton()->isEnabled());

    store->saveSound(store->soundsForIDS(SoundIDList{1}).front());  // taken out of "Saved" elsewhere
    settle();
    saved->viewWillAppear(false);
    EXPECT_EQ(saved->selectedIndexPath(), std::nullopt);
    EXPECT_FALSE(saved->audioPlayer());
    EXPECT_FALSE(saved->saveButton()->isEnabled());
}

TEST_F(SavedScreens, FavouritesKeepARemovedStarUntilTheNextAppearance) {
    for (int32_t id : {1, 2}) store->favoriteSound(servedSound(id, 20));
    settle();
    auto favorites = showFavorites();  // listed 2, 1
    playRow(*favorites, 1);
    // Row 1 is sound 1, the one playing. Only its star changes now; the rebuild on the next
    // appearance drops the row, and the selection goes with it.
    favorites->favoriteButtonPressed(cell(*favorites, 1));
    settle();
    window->layoutAll();
    EXPECT_EQ(favorites->tView()->numberOfRowsInSection(0), 2);
    EXPECT_FALSE(cell(*favorites, 1).isSoundFavorite());
    favorites->viewWillAppear(false);
    window->layoutAll();
    EXPECT_EQ(favorites->tView()->numberOfRowsInSection(0), 1);
    EXPECT_EQ(favorites->selectedIndexPath(), std::nullopt) << "the current sound left the list";
    EXPECT_FALSE(favorites->saveButton()->isEnabled());
}

TEST_F(SavedScreens, AnEmptyFavouritesListShowsTheHintAndTheEmptyText) {
    auto favorites = showFavorites();
    advance(0.3);
    EXPECT_TRUE(hintShows(*favorites, favorites->hintButton()));
    EXPECT_EQ(favorites->collectionFolder()->titleForSection(0), "No sounds added to favorites yet");
}

// MARK: statistics hooks

TEST_F(SavedScreens, HooksReportOnlyOnceInstalledAndTheFavouritesSaveTwice) {
    store->favoriteSound(servedSound(1, 20));
    settle();
    auto favorites = showFavorites();
    playRow(*favorites, 0);
    const std::string save = "_Player View Action_ _Button tap_=_Player save sound_";
    // Matches by prefix because one save writes two lines that differ only in their ending, the
    // title and the ID.
    auto saves = [&] {
        size_t count = 0;
        for (const auto& line : analytics()) count += line.starts_with(save) ? 1 : 0;
        return count;
    };
    clearJournal();
    favorites->saveSound();
    advance(1);
    EXPECT_EQ(saves(), 2u) << "the screen's own report: title and ID";
    EXPECT_TRUE(favorites->saveDialogPresented());

    // Installed only after the first count, so that count shows the screen's own report alone.
    StatisticCenter::swizzleStatisticMethods();
    clearJournal();
    favorites->saveSound();  // the dialog is still up: nothing saved, reported all the same
    // The journal was cleared just before, so these four are one press: two lines from the screen
    // itself and two from the installed hook.
    EXPECT_EQ(saves(), 4u);
    clearJournal();
    favorites->pauseButtonPressed();
    EXPECT_EQ(analytics(),
              (std::vector<std::string>{"_Player View Action_ _Button tap_=_Player pause sound_"}));
    clearJournal();
    favorites->hintButtonPressed();
    EXPECT_EQ(analytics(), (std::vector<std::string>{
                               "_Player View Action_ _Button tap_=_Favorites View favorite hint action_"}));
    TNVNavigatorCirclip::resetForTesting();
}

TEST_F(SavedScreens, AfterInstallationPlayNextAndTheBrowserReportButNotTheSavedScreenOrAQuietSubclass) {
    // One second against twenty: the later advance of 1.5 seconds passes the end of sound 1 but
    // leaves sound 2 playing.
    servedSound(1, 1);
    servedSound(2, 20);
    collection("Hits", {1, 2});
    StatisticCenter::swizzleStatisticMethods();
    auto screen = show(hits());
    clearJournal();
    playRow(*screen, 0);
    EXPECT_EQ(analytics(),
              (std::vector<std::string>{
                  "_Player View Action_ _Button tap_=_Player play sound_ _Sound title played_=Tone 1",
                  "_Player View Action_ _Button tap_=_Player play sound_ _Sound ID played_=1"}));
    // Manual time must not move until sound 2 is loaded. Otherwise Next would have to wait for the
    // transfer, and the play lines would no longer come before the line for Next.
    ASSERT_TRUE(pumpUntil([&] {
        return screen->collectionFolder()->isSoundLoaded(store->soundsForIDS(SoundIDList{2}).front());
    }));
    clearJournal();
    advance(1.5);  // the end in mode 0
    // The next sound was fetched ahead, so it starts inside Next's own body; Next reports after its body.
    EXPECT_EQ(analytics(),
              (std::vector<std::string>{
                  "_Player View Action_ _Button tap_=_Player play sound_ _Sound title played_=Tone 2",
                  "_Player View Action_ _Button tap_=_Player play sound_ _Sound ID played_=2",
                  "_Player View Action_ _Button tap_=_Player next sound_"}));

    auto quiet = show<QuietPauseScreen>(hits());
    clearJournal();
    quiet->pauseButtonPressed();
    EXPECT_EQ(quiet->pauses, 1);
    EXPECT_TRUE(analytics().empty());

    store->saveSound(store->soundsForIDS(SoundIDList{1}).front());
    settle();
    auto saved = showSaved();
    playRow(*saved, 0);
    clearJournal();
    // None of these three leaves a line, although the favourites screen's hint does report once
    // the hooks are in.
    saved->shareButtonPressed();
    saved->hintButtonPressed();
    saved->deleteButtonPressed(cell(*saved, 0));
    settle();
    EXPECT_TRUE(analytics().empty());
    TNVNavigatorCirclip::resetForTesting();

    // The saved-item dialog's share callback reports under the theme maker's screen name.
    saveSounds({});
    auto listed = show(hits());
    // The collection keeps the order of its IDs, 1 then 2, so row 1 is sound 2, as the expected
    // title and ID show.
    playRow(*listed, 1);
    clearJournal();
    auto dialog = TNVSaveItemDialog::initWithTitle("t", "m");
    listed->shareButtonPressed(*dialog);
    EXPECT_EQ(
        analytics(),
        (std::vector<std::string>{
            "_Sound Theme Maker View Action_ _Button tap_=_Player share sound_ _Sound title played_=Tone 2",
            "_Sound Theme Maker View Action_ _Button tap_=_Player share sound_ _Sound ID played_=2"}));
}

TEST_F(SavedScreens, TheBrowsersSwitchAndRowReportAfterInstallation) {
    collection("Hits", {});
    StatisticCenter::swizzleStatisticMethods();
    // While this object lives, the creator's class method returns a bare list screen, so tapping a
    // row needs no fully built player screen. The replacement ends with the test's scope.
    tunavo::testing::ScopedReplacement<SoundsListControllerWithCollection> listScreens(
        TNVControllersCreator::staticClass(),
        [](const kit::runtime::Class&, const std::shared_ptr<Collection>&) {
            return ScreenPtr(SoundsListViewController::create());
        });
    auto browser = RingtoneCollectionViewController::create();
    browser->setTypeFolder(dispatcher->dispatchTreeFolderWithTitle("Type"));
    browser->setCategoryFolder(dispatcher->dispatchTreeFolderWithTitle("Category"));
    browser->setDispatcher(dispatcher);
    browser->resetCurrentFolderWith(browser->typeFolder());
    navigation = kit::ui::NavigationController::create(browser);
    window->setRootViewController(navigation);
    window->makeKeyAndVisible();
    window->layoutAll();
    // Drops whatever the setup reported, so the exact comparison below sees just the switch and
    // the tap.
    clearJournal();
    browser->displayCategoryList();
    // The switch to categories changes the rows, so they are laid out again before row 0 is tapped
    // through the table.
    window->layoutAll();
    ASSERT_TRUE(browser->tView()->tapRow({0, 0}));
    EXPECT_EQ(analytics(),
              (std::vector<std::string>{
                  "_Ringtone Collection View Action_ _Button tap_=_Ringtone Collection Viewed By Categories_",
                  "_Ringtone Collection View Action_ _Select cell_=_Transition to Player View_ _Sound title "
                  "played_=Hits"}));
}

}  // namespace
