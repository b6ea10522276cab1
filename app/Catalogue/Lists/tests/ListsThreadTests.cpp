#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "app/Catalogue/CatalogueLock.h"
#include "app/Catalogue/Lists/tests/ListsTestSupport.h"
#include "tests/support/ScopedRuntime.h"

using namespace tunavo;
using namespace tunavo::testing;

namespace {

class ListsThreadTest : public ListsTest {};

class CountingTreeDelegate : public TreeFolderDelegate {
public:
    explicit CountingTreeDelegate(CountingTable& table) : m_table(table) {}
    void reloadData() override { m_table.layOut(); }
    void insertRow(int32_t, int32_t) override { m_table.rowInserted(); }
    void updateRow(int32_t, int32_t) override {}

private:
    CountingTable& m_table;
};

class CountingCollectionDelegate : public RecordingCollectionDelegate {
public:
    explicit CountingCollectionDelegate(CountingTable& table) : m_table(table) {}
    void insertRow(int64_t row, int64_t section) override {
        RecordingCollectionDelegate::insertRow(row, section);
        m_table.rowInserted();
    }

private:
    CountingTable& m_table;
};

// The tree and favourites models hop synchronously to the main thread from the feed's thread. A table
// that reads the model on the main thread while the store's thread waits for its hop (a layout pass, forced
// here by the hook that runs just before each handed-over step) must still count the rows as they were
// before the change the hop reports: the change is made inside that step, not before the hand-over.
TEST_F(ListsThreadTest, ATableReadingTheModelWhileAWorkerWaitsForItsHopCountsTheRowsBeforeTheChange) {
    struct Case {
        const char* name;
        // Makes the model and its delegate over the table; returns what a worker then does to the store.
        std::function<std::function<void()>(CountingTable&, std::vector<std::shared_ptr<void>>&)> setUp;
        int hops;  // hand-overs the worker's change makes
    };
    const Case cases[] = {
        {"a new collection of the tree shown",
         [&](CountingTable& table, auto& keep) {
             auto model = dispatcher->dispatchTreeFolderWithTitle("Type");
             auto delegate = std::make_shared<CountingTreeDelegate>(table);
             model->setDelegate(delegate);
             table.modelRows = [model] { return int64_t{model->numberOfRowsInSection(0)}; };
             keep = {model, delegate};
             return std::function<void()>([this] {
                 store->addCollection(makeCollection("Kind 1", "t"));
                 store->addCollection(makeCollection("Kind 2", "t"));
             });
         },
         2},
        {"a new favourite",
         [&](CountingTable& table, auto& keep) {
             auto model = dispatcher->dispatchFavoritesCollectionFolderWithTitle("Favorites");
             model->becameFavoriteFolder();
             auto delegate = std::make_shared<CountingCollectionDelegate>(table);
             model->setDelegate(delegate);
             table.modelRows = [model] { return model->numberOfRowsForSection(0); };
             keep = {model, delegate};
             auto sound = typedSound(7, "Ringtone");
             store->addSound(sound);
             return std::function<void()>([this, sound] { store->favoriteSound(sound); });
         },
         1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        restart();
        CountingTable table;
        std::vector<std::shared_ptr<void>> keep;
        auto change = c.setUp(table, keep);
        table.layOut();
        table.layouts = 0;
        StepHookScope hook([&] { table.layOut(); });

        ASSERT_TRUE(changeOnAnotherThread([&] { change(); }));
        turnMainLoop();

        EXPECT_EQ(table.layouts, c.hops) << "every hand-over met a table read before its step";
        EXPECT_EQ(table.invalidUpdates, std::vector<std::string>{});
        EXPECT_EQ(table.shownRows, table.modelRows());
    }
}

// "New" opened while the feed still arrives: the feed's thread stores a sound of the collection (or a
// collection of the tree) after the screen's model has read the store and before the dispatcher has
// registered it. The hook between the two starts that worker and waits until it has either stored or
// found the catalogue lock held (then it stores as soon as the dispatcher lets go). Either way the model
// ends up showing what was stored: it was built with it, or it hears of it.
TEST_F(ListsThreadTest, WhatTheFeedStoresWhileAModelIsBeingBuiltReachesThatModel) {
    struct Case {
        const char* name;
        // Dispatches the model; returns how many rows it shows.
        std::function<std::function<int64_t()>()> dispatch;
        std::function<void()> store;  // what the feed's thread stores meanwhile
        int64_t rowsAfter;
    };
    const Case cases[] = {
        {"a sound of \"New\"",
         [&] {
             auto model = dispatcher->dispatchSingleCollectionFolderWithTitle("New");
             return std::function<int64_t()>([model] { return model->numberOfRowsForSection(0); });
         },
         [&] { store->addSound(typedSound(2, "Ringtone")); }, 2},
        {"a collection of the tree \"Category\"",
         [&] {
             auto model = dispatcher->dispatchTreeFolderWithTitle("Category");
             return std::function<int64_t()>([model] { return int64_t{model->numberOfRowsInSection(0)}; });
         },
         [&] { addCategory("Moods", {}); }, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        restart();
        addCategory("New", {1, 2});
        store->addSound(typedSound(1, "Ringtone"));

        enum { Waiting, Stored, FoundLockHeld };
        std::atomic<int> worker = Waiting;
        std::atomic<bool> done = false;
        std::thread feed;
        std::optional<ScopedReplacement<WillRegisterFolder>> hook;
        hook.emplace(FolderDispatcher::staticClass(), [&](FolderDispatcher&) {
            feed = std::thread([&] {
                if (CatalogueLock::try_lock()) {
                    CatalogueLock::unlock();
                    c.store();
                    worker = Stored;
                } else {
                    worker = FoundLockHeld;
                    c.store();
                }
                done = true;
                kit::RunLoop::main().wakeUp();
            });
            while (worker.load() == Waiting) std::this_thread::yield();
        });
        auto rows = c.dispatch();
        hook.reset();
        const bool finished = kit::RunLoop::main().runUntil([&] { return done.load(); }, 30.0);
        feed.join();
        ASSERT_TRUE(finished);
        turnMainLoop();
        EXPECT_EQ(worker.load(), FoundLockHeld) << "the store changed between the build and the registration";
        EXPECT_EQ(rows(), c.rowsAfter);
    }
}

// On the main thread the step runs at once: no hand-over, and the hook never runs.
TEST_F(ListsThreadTest, AChangeMadeOnTheMainThreadIsReportedWithoutAHandOver) {
    auto model = dispatcher->dispatchTreeFolderWithTitle("Category");
    CountingTable table;
    auto delegate = std::make_shared<CountingTreeDelegate>(table);
    model->setDelegate(delegate);
    table.modelRows = [model] { return int64_t{model->numberOfRowsInSection(0)}; };
    table.layOut();
    table.layouts = 0;
    StepHookScope hook([&] { table.layOut(); });

    addCategory("Moods", {});
    EXPECT_EQ(table.layouts, 0);
    EXPECT_EQ(table.invalidUpdates, std::vector<std::string>{});
    EXPECT_EQ(table.shownRows, 1);
}

// A step asked for with the catalogue lock held would deadlock against a main thread waiting for that
// lock: it aborts before the step runs, on the main thread as on a worker; without the lock it runs.
TEST(ListsThreadDeathTest, AMainThreadStepAskedForWithTheCatalogueLockHeldAborts) {
    const auto stepUnderLock = [] {
        CatalogueLock::Guard guard;
        FolderDispatcher::runMainThreadStep([] { std::fputs("the step ran\n", stderr); });
    };
    EXPECT_DEATH(stepUnderLock(), "must not run with the catalogue lock held");
    EXPECT_DEATH(std::thread(stepUnderLock).join(), "must not run with the catalogue lock held");

    bool ran = false;
    FolderDispatcher::runMainThreadStep([&] { ran = true; });
    EXPECT_TRUE(ran);
}

// A worker stores sounds, favourites and new "Type" and "Category" collections while the main thread
// reads the models and turns its loop: every callback comes on its thread, and the run ends.
TEST_F(ListsThreadTest, AWorkerChangingTheStoreWhileTheMainThreadReadsTheModels) {
    constexpr int32_t Count = 200;
    SoundIDList ids;
    for (int32_t id = 1; id <= Count; ++id) ids.push_back(id);
    addCategory("Hits", ids);
    auto single = dispatcher->dispatchSingleCollectionFolderWithTitle("Hits");
    auto multi = dispatcher->dispatchCollectionFolderWithTitle("Hits");
    auto favorites = dispatcher->dispatchFavoritesCollectionFolderWithTitle("Favorites");
    favorites->becameFavoriteFolder();
    auto types = dispatcher->dispatchTreeFolderWithTitle("Type");
    auto categories = dispatcher->dispatchTreeFolderWithTitle("Category");
    auto singleDelegate = std::make_shared<RecordingCollectionDelegate>();
    auto multiDelegate = std::make_shared<RecordingCollectionDelegate>();
    auto favoritesDelegate = std::make_shared<RecordingCollectionDelegate>();
    auto treeDelegate = std::make_shared<RecordingTreeDelegate>();
    single->setDelegate(singleDelegate);
    multi->setDelegate(multiDelegate);
    favorites->setDelegate(favoritesDelegate);
    types->setDelegate(treeDelegate);
    categories->setDelegate(treeDelegate);

    std::atomic<bool> done = false;
    std::thread worker([&] {
        for (int32_t id = Count; id >= 1; --id) {
            auto sound = typedSound(id, "Type " + std::to_string(id % 5));
            store->addSound(sound);
            if (id % 10 == 0) {
                store->favoriteSound(sound);
                store->addCollection(makeCollection("Kind " + std::to_string(id), "t"));
                store->addCollection(makeCollection("Mood " + std::to_string(id), "c"));
            }
        }
        done = true;
        kit::RunLoop::main().wakeUp();
    });
    int64_t reads = 0;
    const bool finished = kit::RunLoop::main().runUntil(
        [&] {
            for (int64_t section = 0; section < multi->numberOfSections(); ++section) {
                reads += multi->numberOfRowsForSection(section);
                (void)multi->itemForSection(section, 0);
            }
            reads += single->numberOfRowsForSection(0) + favorites->numberOfRowsForSection(0);
            (void)single->itemForSection(0, single->numberOfRowsForSection(0) - 1);
            (void)types->collectionForRow(types->numberOfRowsInSection(0) - 1);
            return done.load();
        },
        30.0);
    worker.join();
    ASSERT_TRUE(finished);
    turnMainLoop();

    EXPECT_EQ(single->numberOfRowsForSection(0), Count);
    EXPECT_EQ(favorites->numberOfRowsForSection(0), Count / 10);
    EXPECT_EQ(types->numberOfRowsInSection(0), Count / 10);
    EXPECT_EQ(categories->numberOfRowsInSection(0), Count / 10 + 1);
    std::vector<int32_t> order;
    for (int64_t row = 0; row < Count; ++row) order.push_back(*single->itemForSection(0, row)->ID());
    EXPECT_EQ(order, ids);
    for (auto* recorder : std::vector<CallbackRecorder*>{singleDelegate.get(), multiDelegate.get(),
                                                         favoritesDelegate.get(), treeDelegate.get()}) {
        for (const auto& event : recorder->take())
            EXPECT_EQ(event.find("@worker"), std::string::npos) << event;
    }
}

}  // namespace
