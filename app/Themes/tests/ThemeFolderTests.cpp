#include <gtest/gtest.h>

#include <functional>

#include "app/Catalogue/Lists/FolderDispatcher.h"
#include "app/Catalogue/Lists/tests/ListsTestSupport.h"
#include "app/Themes/ThemeFolder.h"

using namespace tunavo;
using namespace tunavo::testing;
using Events = std::vector<std::string>;

namespace {

class RecordingThemeDelegate : public ThemeFolderDelegate, public CallbackRecorder {
public:
    void reloadData() override { record("reloadData"); }
    void insertRow(int32_t row, int32_t section) override {
        record(kit::format("insertRow %d %d", row, section));
    }
    void updateItemInSection(int64_t section, int64_t row) override {
        record(kit::format("updateItem %lld %lld", static_cast<long long>(section),
                           static_cast<long long>(row)));
    }
    void updateItemsInIndexPaths(const std::vector<IndexPath>& paths) override {
        record("update" + rows(paths));
    }
    void deleteItemsInIndexPaths(const std::vector<IndexPath>& paths) override {
        record("delete" + rows(paths));
    }
    void insertItemsInIndexPaths(const std::vector<IndexPath>& paths) override {
        record("insert" + rows(paths));
    }
    void viewModeSwitched(const std::shared_ptr<ThemeFolder>&) override { record("viewModeSwitched"); }

private:
    static std::string rows(const std::vector<IndexPath>& paths) {
        std::string text;
        for (const auto& path : paths) text += " " + std::to_string(path.row);
        return text;
    }
};

class ThemeFolderTest : public ListsTest {
protected:
    ThemeFolderTest() {
        for (int32_t slot = 0; slot < 8; ++slot) {
            store->addCollection(makeCollection("Slot " + std::to_string(slot), "t", {slot + 1}));
            store->addSound(typedSound(slot + 1, "Slot " + std::to_string(slot)));
        }
    }
    std::shared_ptr<ThemeFolder> edit(std::shared_ptr<Theme> theme) {
        return std::static_pointer_cast<ThemeFolder>(dispatcher->dispatchThemeFolderWithTheme(theme));
    }
};

TEST_F(ThemeFolderTest, SwitchingToAllSlotsWithThreeOfEightFilled) {
    auto theme = makeTheme("Calm");
    theme->setCollectionToSound(CollectionToSound{{"Slot 1", 2}, {"Slot 4", 5}, {"Slot 6", 7}, {"Gone", 9}});
    auto folder = edit(theme);
    auto delegate = std::make_shared<RecordingThemeDelegate>();
    folder->setDelegate(delegate);
    EXPECT_EQ(folder->viewMode(), ThemeFolder::FilledSlots);
    EXPECT_EQ(folder->filledTypes(), (std::vector<std::string>{"Slot 1", "Slot 4", "Slot 6"}));
    EXPECT_EQ(folder->collectionForRow(3), nullptr);
    EXPECT_EQ(folder->collectionForRow(-1), nullptr);
    // Stepping through the three filled rows: the first has no previous one, the last no next one.
    EXPECT_EQ(folder->nextItemIndexPathForItemInSection(0, 1), (IndexPath{0, 2}));
    EXPECT_FALSE(folder->nextItemIndexPathForItemInSection(0, 2));
    EXPECT_EQ(folder->previousItemIndexPathForItemInSection(0, 1), (IndexPath{0, 0}));
    EXPECT_FALSE(folder->previousItemIndexPathForItemInSection(0, 0));

    folder->switchViewTypeTo(ThemeFolder::AllSlots);
    folder->switchViewTypeTo(ThemeFolder::AllSlots);
    EXPECT_EQ(delegate->take(), (Events{"viewModeSwitched", "insert 3 4 5 6 7", "update 0 1 2"}));
    EXPECT_EQ(folder->numberOfRowsInSection(0), 8);
}

TEST_F(ThemeFolderTest, SlotEditsMarkTheNeedToSaveAndASaveCommitsACopy) {
    auto folder = edit(makeTheme("Calm"));
    auto delegate = std::make_shared<RecordingThemeDelegate>();
    folder->setDelegate(delegate);
    EXPECT_EQ(folder->viewMode(), ThemeFolder::AllSlots);
    auto slot = std::static_pointer_cast<Collection>(folder->collectionForRow(2));
    auto sound = store->soundsForIDS(SoundIDList{3}).front();

    folder->deleteSoundForCollection(slot);  // an empty slot: nothing
    EXPECT_FALSE(folder->isNeedToSave());
    folder->selectSound(sound, slot);
    EXPECT_TRUE(folder->isNeedToSave());
    folder->cancelSave();
    folder->selectSound(sound, slot);  // the same sound again
    EXPECT_FALSE(folder->isNeedToSave());
    EXPECT_EQ(delegate->take(), (Events{"updateItem 0 2", "updateItem 0 2"}));

    folder->saveTheme();
    EXPECT_TRUE(store->isThemeWithTitleExists("Calm"));
    EXPECT_EQ(folder->theme()->collectionToSound(), (CollectionToSound{{"Slot 2", 3}}));
    folder->deleteSoundForCollection(slot);
    EXPECT_TRUE(folder->isNeedToSave());
    EXPECT_EQ(folder->theme()->collectionToSound(), (CollectionToSound{{"Slot 2", 3}}));
}

// Taking a save back (its archive could not be written) leaves the store as it was before the save: a theme
// saved for the first time leaves it, a stored theme saved again under its own name stays with its earlier
// slots; either way the user's picks stay in the folder, waiting for the next Save.
TEST_F(ThemeFolderTest, TakingASaveBackKeepsAStoredThemeAndRemovesOnlyANewOne) {
    struct Case {
        const char* name;
        bool stored;
        CollectionToSound before;  // the theme's map before the save
    };
    const std::vector<Case> cases = {
        {"a theme saved for the first time", false, {}},
        {"a stored theme saved again", true, {{"Slot 0", 1}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string title = c.stored ? "Stored" : "Fresh";
        std::shared_ptr<ThemeFolder> folder;
        if (c.stored) {
            auto theme = makeTheme(title);
            theme->setCollectionToSound(c.before);
            store->addTheme(theme);
            folder = edit(theme);
        } else {
            folder = std::static_pointer_cast<ThemeFolder>(dispatcher->dispatchThemeFolderWithNewTheme());
            folder->setThemeTitle(title);
        }
        auto slot = std::static_pointer_cast<Collection>(store->collectionForTitle("Slot 2"));
        folder->selectSound(store->soundsForIDS(SoundIDList{3}).front(), slot);
        folder->saveTheme();
        ASSERT_TRUE(store->isThemeWithTitleExists(title));

        folder->undoSave();

        EXPECT_EQ(store->isThemeWithTitleExists(title), c.stored);
        EXPECT_EQ(folder->theme()->collectionToSound().value_or(CollectionToSound{}), c.before);
        EXPECT_TRUE(folder->isNeedToSave());
        EXPECT_EQ(folder->soundForCollection(slot), store->soundsForIDS(SoundIDList{3}).front());
        folder->undoSave();  // a second take-back has nothing to take
        EXPECT_EQ(store->isThemeWithTitleExists(title), c.stored);
    }
}

TEST_F(ThemeFolderTest, NewSlotsAreInsertedAndReplacedSlotsUpdatedInAllSlotsMode) {
    auto folder = edit(makeTheme("Calm"));
    auto delegate = std::make_shared<RecordingThemeDelegate>();
    folder->setDelegate(delegate);

    store->addCollection(makeCollection("Slot 8", "t"));
    // A replacement reaches no model through the store; it is handed over directly.
    folder->addCollection(store->collectionForTitle("Slot 3"));
    EXPECT_EQ(delegate->take(), (Events{"insertRow 8 0", "updateItem 0 3"}));
}

// The theme maker's table: the counting table of the list model tests behind the model's delegate.
class CountingThemeTable : public ThemeFolderDelegate {
public:
    CountingTable table;

    void reloadData() override { table.layOut(); }
    void insertRow(int32_t, int32_t) override { table.rowInserted(); }
    void updateItemInSection(int64_t, int64_t) override { table.rowUpdated(); }
    void updateItemsInIndexPaths(const std::vector<IndexPath>&) override {}
    void deleteItemsInIndexPaths(const std::vector<IndexPath>&) override {}
    void insertItemsInIndexPaths(const std::vector<IndexPath>&) override {}
    void viewModeSwitched(const std::shared_ptr<ThemeFolder>&) override {}
};

// The feed's thread stores slots while the theme maker shows all slots; the store changes the tree before
// the model hears of it and hops to the main thread. A table that lays out while that thread waits for its
// hop (forced by the hook that runs just before each handed-over step) must count the rows as they were
// before the change the hop then reports.
TEST_F(ThemeFolderTest, ATableReadingTheRowsWhileTheFeedWaitsForItsHopCountsThemBeforeTheChange) {
    struct Case {
        const char* name;
        std::function<void(ThemeFolder&)> change;  // on the worker
        int hops;
        int64_t rowsAfter;
    };
    const Case cases[] = {
        {"two new slots",
         [&](ThemeFolder&) {
             store->addCollection(makeCollection("Slot 8", "t"));
             store->addCollection(makeCollection("Slot 9", "t"));
         },
         2, 10},
        {"a replaced slot",
         [&](ThemeFolder& folder) {
             store->addCollection(makeCollection("Slot 3", "t", {4}));
             folder.addCollection(store->collectionForTitle("Slot 3"));
         },
         1, 8},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        restart();
        for (int32_t slot = 0; slot < 8; ++slot)
            store->addCollection(makeCollection("Slot " + std::to_string(slot), "t", {slot + 1}));
        auto folder = edit(makeTheme("Calm"));
        ASSERT_EQ(folder->viewMode(), ThemeFolder::AllSlots);
        auto table = std::make_shared<CountingThemeTable>();
        table->table.modelRows = [folder] { return folder->numberOfRowsInSection(0); };
        folder->setDelegate(table);
        table->table.layOut();
        table->table.layouts = 0;
        StepHookScope hook([&] { table->table.layOut(); });

        ASSERT_TRUE(changeOnAnotherThread([&] { c.change(*folder); }));
        turnMainLoop();

        EXPECT_EQ(table->table.layouts, c.hops) << "every hand-over met a table read before its step";
        EXPECT_EQ(table->table.invalidUpdates, Events{});
        EXPECT_EQ(table->table.shownRows, c.rowsAfter);
        EXPECT_EQ(folder->numberOfRowsInSection(0), c.rowsAfter);
    }
}

TEST_F(ThemeFolderTest, OneRegistrationPerLiveModelWhicheverIsDestroyedFirst) {
    auto older = edit(makeTheme("Calm"));
    auto newer = dispatcher->dispatchThemeFolderWithNewTheme();
    older.reset();
    EXPECT_EQ(dispatcher->themeFoldersWithTitle("Type"),
              (std::vector<std::shared_ptr<DispatchedThemeFolder>>{newer}));
    newer.reset();
    EXPECT_TRUE(dispatcher->themeFoldersWithTitle("Type").empty());
}

}  // namespace
