#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "app/Catalogue/Lists/tests/ListsTestSupport.h"

using namespace tunavo;
using namespace tunavo::testing;

namespace {

class ListsThreadTest : public ListsTest {};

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
