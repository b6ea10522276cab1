/*
 * Checks what a ListsBase keeps when it goes to disk and back: stores are filled in memory,
 * written with archiveBase or as hand-made bytes at pathToArchive, then read with
 * attemptToInitWithArchive, which gives null when it finds nothing it can read. Besides the plain
 * round trip, the tests cover entries of the wrong kind, damaged archives, leftover temporaries
 * and a write that fails halfway. The last test has two threads change one store while a listener
 * reads it from inside the notices. Tests share no store; within a test the archive file is the
 * shared state, so the order of writing, reading and removing it matters.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string_view>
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
using namespace std::string_view_literals;

kit::Data bytesOf(const std::string& text) {
    return kit::Data(text.begin(), text.end());
}

// The archive of a store holding one sound of that title, with the first `from` in its bytes replaced.
kit::Data patchedArchive(const std::string& title, std::string_view from, std::string_view to) {
    auto store = ListsBase::create();
    store->addSound(makeSound(1, title));
    // A failed archive becomes empty bytes, so the search below finds nothing and the test fails
    // there instead of crashing.
    kit::Data bytes = store->archivedData().value_or(kit::Data{});
    auto at = std::search(bytes.begin(), bytes.end(), from.begin(), from.end());
    EXPECT_NE(at, bytes.end()) << "the archive holds the title as expected";
    // The copy overwrites in place, so `to` must have the length of `from`: a shorter or longer
    // text would leave the old tail or overwrite the bytes that follow, and the file would be
    // broken in other ways than the test means.
    if (at != bytes.end()) std::copy(to.begin(), to.end(), at);
    return bytes;
}

class StoreArchive : public ::testing::Test {
protected:
    // gtest builds a new fixture object for each test, so this is set up before the test body and
    // torn down after it. The first test counts on finding no archive at this point.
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
    // Favouriting and saving passed new Sound objects with the IDs 2 and 3, which the store
    // already had, so the count stays at three.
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
    // This compares pointers, not contents: a change made through the map has to show in the tree
    // too, which two equal copies would not give.
    EXPECT_EQ(typeList->at(0), rock);
    EXPECT_EQ(rock->tag(), std::nullopt);
    EXPECT_EQ(back->treeForTitle("Category")->collectionsList()->at(0), back->collectionForTitle("Pop"));
    EXPECT_TRUE(back->isThemeWithTitleExists("Home"));
    auto themeBack = objectCast<Theme>(back->treeForTitle("UserThemes")->collectionsList()->at(0));
    ASSERT_NE(themeBack, nullptr);
    // Unlike the collection above, a theme still has its tag after reading.
    EXPECT_EQ(themeBack->tag(), kit::Value("UserThemes"));
    EXPECT_EQ(themeBack->collectionToSound(), (CollectionToSound{{"Rock", 1}}));
}

TEST_F(StoreArchive, SoundEntriesThatAreNoSoundsWithAnIDAreDroppedWhileReading) {
    auto noID = Sound::create();
    noID->setTitle("No ID");
    // Just the first entry is valid. The others fail in one way each: a sound without an ID, an
    // object of another class, a text key in front of a good sound, and a plain text as the value.
    const kit::KeyedEntries sounds = {
        {kit::Value(1), kit::Value(makeSound(1))},
        {kit::Value(2), kit::Value(noID)},
        {kit::Value(3), kit::Value(makeCollection("Not a sound", std::nullopt))},
        {kit::Value("4"), kit::Value(makeSound(4))},
        {kit::Value(5), kit::Value("text")},
    };
    auto favorites = makeCollection("Favorites", std::nullopt, {1, 2});
    // The forged archive has one collection and no trees, so whatever else the store holds after
    // reading was made by the reader.
    const kit::Data bytes = ForgedRecord::archiveAs<ListsBase>(
        {{"collectionList", kit::Dictionary{{"Favorites", kit::Value(favorites)}}}}, sounds, "soundList");
    ASSERT_TRUE(kit::FileManager::writeAtomically(ListsBase::pathToArchive(), bytes).has_value());

    auto store = ListsBase::attemptToInitWithArchive();
    ASSERT_NE(store, nullptr);
    const auto soundMap = store->soundList();
    ASSERT_EQ(soundMap.size(), 1u);
    EXPECT_EQ(soundMap.begin()->first, 1);
    // ID 2 stays in the list although its sound was dropped: reading does not prune collections to
    // the sounds that survived.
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
    // In a binary property list 0x62 starts a UTF-16 string of two units, so 62 01 00 01 00
    // becomes 62 00 00 01 00 with the length intact. The sv literals keep the zero bytes, at which
    // a plain C string would end.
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
        // "ĀĀ" is archived as UTF-16; its first unit becomes U+0000, on which libplist 2.2 aborts.
        {"a UTF-16 title holding U+0000", patchedArchive("\u0100\u0100", "\x62\x01\x00"sv, "\x62\x00\x00"sv)},
    };
    // All cases run in one home, so the files set aside by earlier rounds are still there and each
    // new one needs its own name.
    for (size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(cases[i].name);
        ASSERT_TRUE(
            kit::FileManager::writeAtomically(ListsBase::pathToArchive(), cases[i].bytes).has_value());
        kit::LogCapture log;
        EXPECT_EQ(ListsBase::attemptToInitWithArchive(), nullptr);
        EXPECT_FALSE(log.lines().empty());
        // The first file gets the bare name and later ones count from 2: i = 1 gives "-2", i = 3
        // gives "-4".
        const std::string aside = documentsFile(i == 0 ? ".baseArchive.unreadable"
                                                       : ".baseArchive.unreadable-" + std::to_string(i + 1));
        EXPECT_EQ(kit::FileManager::readFile(aside).value_or(kit::Data{}), cases[i].bytes);

        auto fresh = ListsBase::create();
        ASSERT_TRUE(fresh->archiveBase().has_value());
        EXPECT_NE(ListsBase::attemptToInitWithArchive(), nullptr);
        // Writing and reading a good archive must leave the kept bytes alone, as they are the sole
        // copy of the unreadable data.
        EXPECT_EQ(kit::FileManager::readFile(aside).value_or(kit::Data{}), cases[i].bytes);
    }
}

TEST_F(StoreArchive, TextThatIsNotUtf8IsRepairedOnReadingAndArchivedAgain) {
    // 0x52 starts an ASCII string of two characters. The byte 0xFF occurs nowhere in valid UTF-8,
    // so it is read as U+FFFD, the bytes EF BF BD, while the Z after it is kept.
    const kit::Data bytes = patchedArchive("QZ", "\x52QZ"sv, "\x52\xFFZ"sv);
    ASSERT_TRUE(kit::FileManager::writeAtomically(ListsBase::pathToArchive(), bytes));
    auto store = ListsBase::attemptToInitWithArchive();
    ASSERT_NE(store, nullptr);
    EXPECT_EQ(store->soundList().at(1)->title(), "\xEF\xBF\xBDZ");
    ASSERT_TRUE(store->archiveBase().has_value());
    // The second reading shows that the repaired title is stable and is not altered once more.
    auto again = ListsBase::attemptToInitWithArchive();
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(again->soundList().at(1)->title(), "\xEF\xBF\xBDZ");
}

// A crash between writing the temporary file and renaming it leaves a full-size hidden temporary.
TEST_F(StoreArchive, LeftoverTemporariesOfTheArchiveAreRemovedAtLaunch) {
    const std::vector<std::string> leftovers = {"..baseArchive.a1B2c3", "..baseArchive.XyZ789"};
    // The round with an archive comes first and removes it at its end, so the second round starts
    // without one.
    for (bool withArchive : {true, false}) {
        SCOPED_TRACE(withArchive ? "beside an archive" : "without an archive");
        if (withArchive) {
            ASSERT_TRUE(ListsBase::create()->archiveBase().has_value());
        }
        for (const auto& name : leftovers) {
            ASSERT_TRUE(kit::FileManager::writeAtomically(documentsFile(name), std::string(4096, 'x')));
        }
        // Same suffix, but built on another file's name: the cleanup has to match the archive's
        // name, not just the shape of a temporary.
        ASSERT_TRUE(
            kit::FileManager::writeAtomically(documentsFile("..Saved.plist.a1B2c3"), std::string("x")));
        kit::LogCapture log;
        // Without an archive the result is null, yet the leftovers must still be gone afterwards.
        EXPECT_EQ(ListsBase::attemptToInitWithArchive() != nullptr, withArchive);
        for (const auto& name : leftovers) {
            EXPECT_FALSE(kit::FileManager::fileExists(documentsFile(name))) << name;
            EXPECT_TRUE(log.contains(name)) << name;
        }
        EXPECT_TRUE(kit::FileManager::fileExists(documentsFile("..Saved.plist.a1B2c3"))) << "another file's";
        ASSERT_TRUE(kit::FileManager::removeItem(documentsFile("..Saved.plist.a1B2c3")));
        if (withArchive) {
            ASSERT_TRUE(kit::FileManager::removeItem(ListsBase::pathToArchive()));
        }
    }
}

TEST_F(StoreArchive, FailedWriteLeavesThePreviousArchiveReadable) {
    auto store = ListsBase::create();
    store->favoriteSound(makeSound(1));
    ASSERT_TRUE(store->archiveBase().has_value());
    const auto before = kit::FileManager::contentsOfDirectory(kit::Sandbox::documentsPath())
                            .value_or(std::vector<std::string>{});

    store->favoriteSound(makeSound(2));
    // Fifty more sounds make the new archive clearly larger than the first, so it cannot fit under
    // the limit below.
    for (int32_t id = 10; id < 60; ++id) store->addSound(makeSound(id));
    {
        // The limit lasts until the end of this block, so the later reads and checks run without
        // it.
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
        // The result is dropped; what counts is that the store can be called from inside its own
        // notice.
        if (auto tree = m_store->treeForTitle(entry->tagTitle().value_or(""))) tree->collectionsList();
    }
    void soundLoaded(const std::shared_ptr<Sound>& sound) override {
        check();
        // Needs a sound with an ID, which the sounds made in the test below have.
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
    // Set once and not cleared, so a single bad notice among many is still seen at the end.
    // Atomic, because two threads change the store and notices can come on either.
    std::atomic<bool> lockHeldDuringNotice = false;

private:
    void check() {
        ++notices;
        // Asks about the current thread alone, since the other thread may rightly hold the lock at
        // the same moment.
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
            // The 40 titles repeat, and as 40 is even a title keeps its tag: i = 7 and i = 47 both
            // give "Collection 7" with "t". The last collection names ID 300, for which no sound
            // is added.
            store->addCollection(
                makeCollection("Collection " + std::to_string(i % 40), i % 2 ? "t" : "c", {i, i + 1}));
        }
    });
    for (int i = 0; i < Count; ++i) {
        store->favoriteSound(makeSound(i % 50));
        store->saveSound(makeSound(i % 30));
        if (i % 60 == 0) {
            // EXPECT rather than ASSERT: an early return here would destroy a thread not yet
            // joined, which ends the whole process.
            EXPECT_TRUE(store->archiveBase().has_value());
        }
    }
    worker.join();
    EXPECT_FALSE(listener->lockHeldDuringNotice);
    // The main thread uses IDs 0 to 49, all among the worker's 0 to 299, so the count is the same
    // however the two interleave.
    EXPECT_EQ(store->soundsCount(), static_cast<uint32_t>(Count));
    // Twenty odd titles went to one tree and twenty even ones to the other; a repeated title must
    // not add a second entry.
    EXPECT_EQ(store->treeForTitle("Type")->collectionsList()->size(), 20u);
    EXPECT_EQ(store->treeForTitle("Category")->collectionsList()->size(), 20u);
    ASSERT_TRUE(store->archiveBase().has_value());
    auto back = ListsBase::attemptToInitWithArchive();
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->soundsCount(), static_cast<uint32_t>(Count));
}

}  // namespace
}  // namespace tunavo
