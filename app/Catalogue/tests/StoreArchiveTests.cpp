#include <gtest/gtest.h>

#include <thread>

#include "app/Catalogue/CatalogueLock.h"
#include "app/Catalogue/ListsBase.h"
#include "app/Catalogue/tests/CatalogueTestSupport.h"
#include "app/Catalogue/tests/ForgedRecord.h"
#include "kit/base/Log.h"
#include "kit/foundation/system/FileManager.h"

namespace tunavo {
namespace {

using namespace tunavo::testing;

std::string documentsFile(const std::string& name) {
    return kit::Sandbox::documentsPath() + "/" + name;
}

kit::Data bytesOf(const std::string& text) {
    return kit::Data(text.begin(), text.end());
}

class StoreArchive : public ::testing::Test {
protected:
    TemporaryHome home;
};

TEST_F(StoreArchive, NoArchiveFileGivesNoStore) {
    EXPECT_EQ(ListsBase::attemptToInitWithArchive(), nullptr);
}

TEST_F(StoreArchive, RoundTripKeepsContentsAndIdentity) {
    auto store = ListsBase::create();
    for (int32_t id : {1, 2, 3}) store->addSound(makeSound(id));
    store->addCollection(makeCollection("Rock", "t", {1, 2}));
    store->addCollection(makeCollection("Pop", "c", {3}));
    store->favoriteSound(makeSound(2));
    store->saveSound(makeSound(3));
    auto theme = makeTheme("Home");
    theme->setCollectionToSound(CollectionToSound{{"Rock", 1}});
    store->addTheme(theme);
    ASSERT_TRUE(store->archiveBase().has_value());
    EXPECT_EQ(ListsBase::pathToArchive(), documentsFile(".baseArchive"));

    auto back = ListsBase::attemptToInitWithArchive();
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->soundsCount(), 3u);
    EXPECT_EQ(back->soundsForIDS(SoundIDList{2}).at(0)->title(), "Sound 2");
    EXPECT_EQ(idsOf(back->collectionForTitle("Favorites")->soundsID()), (std::vector<int32_t>{2}));
    EXPECT_EQ(idsOf(back->collectionForTitle("Saved")->soundsID()), (std::vector<int32_t>{3}));
    EXPECT_EQ(idsOf(back->collectionForTitle("Loaded")->soundsID()), (std::vector<int32_t>{}));
    // The collection in the map and the one in its tree read back as one object, without a tag.
    auto rock = back->collectionForTitle("Rock");
    auto typeList = back->treeForTitle("Type")->collectionsList();
    ASSERT_NE(rock, nullptr);
    ASSERT_EQ(typeList->size(), 1u);
    EXPECT_EQ(typeList->at(0), rock);
    EXPECT_EQ(rock->tag(), std::nullopt);
    EXPECT_EQ(back->treeForTitle("Category")->collectionsList()->at(0), back->collectionForTitle("Pop"));
    EXPECT_TRUE(back->isThemeWithTitleExists("Home"));
    auto themeBack = objectCast<Theme>(back->treeForTitle("UserThemes")->collectionsList()->at(0));
    ASSERT_NE(themeBack, nullptr);
    EXPECT_EQ(themeBack->tag(), kit::Value("UserThemes"));
    EXPECT_EQ(themeBack->collectionToSound(), (CollectionToSound{{"Rock", 1}}));
}

TEST_F(StoreArchive, SoundEntriesThatAreNoSoundsWithAnIDAreDroppedWhileReading) {
    auto noID = Sound::create();
    noID->setTitle("No ID");
    const kit::KeyedEntries sounds = {
        {kit::Value(1), kit::Value(makeSound(1))},
        {kit::Value(2), kit::Value(noID)},
        {kit::Value(3), kit::Value(makeCollection("Not a sound", std::nullopt))},
        {kit::Value("4"), kit::Value(makeSound(4))},
        {kit::Value(5), kit::Value("text")},
    };
    auto favorites = makeCollection("Favorites", std::nullopt, {1, 2});
    const kit::Data bytes = ForgedRecord::archiveAs<ListsBase>(
        {{"collectionList", kit::Dictionary{{"Favorites", kit::Value(favorites)}}}}, sounds, "soundList");
    ASSERT_TRUE(kit::FileManager::writeAtomically(ListsBase::pathToArchive(), bytes).has_value());

    auto store = ListsBase::attemptToInitWithArchive();
    ASSERT_NE(store, nullptr);
    const auto soundMap = store->soundList();
    ASSERT_EQ(soundMap.size(), 1u);
    EXPECT_EQ(soundMap.begin()->first, 1);
    EXPECT_EQ(idsOf(store->collectionForTitle("Favorites")->soundsID()), (std::vector<int32_t>{1, 2}));
    // The basic lists the archive lacked are there again.
    EXPECT_NE(store->collectionForTitle("Saved"), nullptr);
    EXPECT_NE(store->treeForTitle("UserThemes"), nullptr);
}

TEST_F(StoreArchive, UnreadableArchiveIsKeptAsideAndSurvivesTheNextWrite) {
    struct Case {
        std::string name;
        kit::Data bytes;
    };
    const std::vector<Case> cases = {
        {"not a property list", bytesOf("these are not the lists you are looking for")},
        {"cut short",
         [] {
             auto store = ListsBase::create();
             store->addSound(makeSound(1));
             kit::Data bytes = *store->archivedData();
             bytes.resize(bytes.size() / 2);
             return bytes;
         }()},
        {"another root", *kit::KeyedArchiver::archivedData(kit::Value(makeSound(1)))},
    };
    for (size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(cases[i].name);
        ASSERT_TRUE(
            kit::FileManager::writeAtomically(ListsBase::pathToArchive(), cases[i].bytes).has_value());
        kit::LogCapture log;
        EXPECT_EQ(ListsBase::attemptToInitWithArchive(), nullptr);
        EXPECT_FALSE(log.lines().empty());
        const std::string aside = documentsFile(i == 0 ? ".baseArchive.unreadable"
                                                       : ".baseArchive.unreadable-" + std::to_string(i + 1));
        EXPECT_EQ(kit::FileManager::readFile(aside).value_or(kit::Data{}), cases[i].bytes);

        auto fresh = ListsBase::create();
        ASSERT_TRUE(fresh->archiveBase().has_value());
        EXPECT_NE(ListsBase::attemptToInitWithArchive(), nullptr);
        EXPECT_EQ(kit::FileManager::readFile(aside).value_or(kit::Data{}), cases[i].bytes);
    }
}

TEST_F(StoreArchive, FailedWriteLeavesThePreviousArchiveReadable) {
    auto store = ListsBase::create();
    store->favoriteSound(makeSound(1));
    ASSERT_TRUE(store->archiveBase().has_value());
    const auto before = kit::FileManager::contentsOfDirectory(kit::Sandbox::documentsPath())
                            .value_or(std::vector<std::string>{});

    store->favoriteSound(makeSound(2));
    for (int32_t id = 10; id < 60; ++id) store->addSound(makeSound(id));
    {
        FileSizeLimit limit(64);
        kit::LogCapture log;
        EXPECT_FALSE(store->archiveBase().has_value());
        EXPECT_TRUE(log.contains("Failed to archive lists base"));
    }
    auto previous = ListsBase::attemptToInitWithArchive();
    ASSERT_NE(previous, nullptr);
    EXPECT_EQ(idsOf(previous->collectionForTitle("Favorites")->soundsID()), (std::vector<int32_t>{1}));
    // No temporary file is left beside it.
    EXPECT_EQ(kit::FileManager::contentsOfDirectory(kit::Sandbox::documentsPath())
                  .value_or(std::vector<std::string>{}),
              before);
    // The store in memory is unchanged.
    EXPECT_EQ(idsOf(store->collectionForTitle("Favorites")->soundsID()), (std::vector<int32_t>{2, 1}));
}

// A listener that reads the store back from inside each notice, as the dispatcher does, and checks that
// the catalogue lock is free then.
class ReadingListener : public ListsBaseListener {
public:
    explicit ReadingListener(std::shared_ptr<ListsBase> store) : m_store(std::move(store)) {}
    void collectionLoaded(const std::shared_ptr<TreeEntry>& entry) override {
        check();
        if (auto tree = m_store->treeForTitle(entry->tagTitle().value_or(""))) tree->collectionsList();
    }
    void soundLoaded(const std::shared_ptr<Sound>& sound) override {
        check();
        m_store->soundsForIDS(SoundIDList{*sound->ID()});
    }
    void soundDeleted(const std::shared_ptr<Sound>& sound) override {
        check();
        m_store->soundsForIDS(m_store->collectionForTitle("Favorites")->soundsID());
        m_store->isSaveTitleAvailable(sound->title());
    }
    void themeDeleted(const std::shared_ptr<Theme>&) override { check(); }
    void updateObserverIndexesForCollection(const std::shared_ptr<Collection>& collection,
                                            const std::shared_ptr<Sound>&) override {
        check();
        m_store->soundsForIDS(collection->soundsID());
    }
    std::atomic<int> notices = 0;
    std::atomic<bool> lockHeldDuringNotice = false;

private:
    void check() {
        ++notices;
        if (CatalogueLock::isHeldByCurrentThread()) lockHeldDuringNotice = true;
    }
    std::shared_ptr<ListsBase> m_store;
};

TEST_F(StoreArchive, WorkerFillsTheStoreWhileTheMainThreadTogglesAndArchives) {
    auto store = ListsBase::create();
    auto listener = std::make_shared<ReadingListener>(store);
    store->setListener(listener);
    constexpr int Count = 300;
    std::thread worker([&] {
        for (int i = 0; i < Count; ++i) {
            store->addSound(makeSound(i));
            store->addCollection(
                makeCollection("Collection " + std::to_string(i % 40), i % 2 ? "t" : "c", {i, i + 1}));
        }
    });
    for (int i = 0; i < Count; ++i) {
        store->favoriteSound(makeSound(i % 50));
        store->saveSound(makeSound(i % 30));
        if (i % 60 == 0) {
            EXPECT_TRUE(store->archiveBase().has_value());
        }
    }
    worker.join();
    EXPECT_FALSE(listener->lockHeldDuringNotice);
    EXPECT_EQ(store->soundsCount(), static_cast<uint32_t>(Count));
    EXPECT_EQ(store->treeForTitle("Type")->collectionsList()->size(), 20u);
    EXPECT_EQ(store->treeForTitle("Category")->collectionsList()->size(), 20u);
    ASSERT_TRUE(store->archiveBase().has_value());
    auto back = ListsBase::attemptToInitWithArchive();
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->soundsCount(), static_cast<uint32_t>(Count));
}

}  // namespace
}  // namespace tunavo
