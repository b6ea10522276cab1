#include <gtest/gtest.h>

#include <filesystem>

#include "app/Catalogue/ListsBase.h"
#include "app/Catalogue/StoreArchiver.h"
#include "app/Catalogue/StoreChangeRelay.h"
#include "app/Catalogue/tests/CatalogueTestSupport.h"
#include "kit/foundation/loop/ManualClockScope.h"
#include "kit/foundation/loop/RunLoop.h"
#include "kit/foundation/system/FileManager.h"

namespace tunavo {
namespace {

using namespace tunavo::testing;

constexpr double RealTimeout = 30;

class StoreArchiverTest : public ::testing::Test {
protected:
    void SetUp() override {
        store = ListsBase::create();
        archiver = StoreArchiver::create(store);
        recorder = std::make_shared<RecordingListener>();
        relay = StoreChangeRelay::create(kit::Weak<ListsBaseListener>(recorder), archiver);
        store->setListener(kit::Weak<ListsBaseListener>(std::static_pointer_cast<ListsBaseListener>(relay)));
    }

    // What the archive on disk holds, read back as a store; null without an archive.
    static std::shared_ptr<ListsBase> archived() {
        auto bytes = kit::FileManager::readFile(ListsBase::pathToArchive());
        if (!bytes) return nullptr;
        auto read = ListsBase::fromArchivedData(*bytes);
        return read ? *read : nullptr;
    }
    static std::vector<int32_t> idsIn(const std::shared_ptr<ListsBase>& base, const std::string& title) {
        auto collection = base ? base->collectionForTitle(title) : nullptr;
        return collection ? idsOf(collection->soundsID()) : std::vector<int32_t>{};
    }
    // Lets the window pass on the manual clock, then waits in real time for the write.
    void settle() {
        kit::RunLoop::main().runFor(StoreArchiver::CoalescingDelay);
        ASSERT_TRUE(
            kit::RunLoop::main().runUntil([&] { return !archiver->hasOutstandingArchive(); }, RealTimeout));
    }

    TemporaryHome home;
    kit::ManualClockScope clock;
    std::shared_ptr<ListsBase> store;
    std::shared_ptr<StoreArchiver> archiver;
    std::shared_ptr<RecordingListener> recorder;
    std::shared_ptr<StoreChangeRelay> relay;
};

// The requests of one window become one snapshot taken when the window ends, so changes made after the
// first request within it are in the archive too; nothing is taken a moment before.
TEST_F(StoreArchiverTest, RequestsOfOneWindowAreWrittenOnceWithEverythingChangedInIt) {
    auto bell = makeSound(1, "Bell");
    store->addSound(bell);
    store->favoriteSound(bell);
    auto gong = makeSound(2, "Gong");
    store->addSound(gong);
    store->saveSound(gong);
    EXPECT_TRUE(archiver->hasOutstandingArchive());

    kit::RunLoop::main().runFor(StoreArchiver::CoalescingDelay - 0.01);
    EXPECT_FALSE(std::filesystem::exists(ListsBase::pathToArchive())) << "not before the window ends";
    store->favoriteSound(gong);  // still within the window
    kit::RunLoop::main().runFor(0.01);
    ASSERT_TRUE(
        kit::RunLoop::main().runUntil([&] { return !archiver->hasOutstandingArchive(); }, RealTimeout));
    EXPECT_EQ(archiver->writtenCount(), 1u);
    auto read = archived();
    ASSERT_TRUE(read);
    EXPECT_EQ(idsIn(read, "Favorites"), (std::vector<int32_t>{2, 1}));
    EXPECT_EQ(idsIn(read, "Saved"), std::vector<int32_t>{2});

    kit::RunLoop::main().runFor(1.0);
    EXPECT_EQ(archiver->writtenCount(), 1u) << "nothing asked, nothing written";
}

// What the user changes on purpose asks for an archive; the feed's own notices and the marks of downloaded
// sounds do not. Every notice still reaches the listener behind the relay, in order.
TEST_F(StoreArchiverTest, OnlyChangesTheUserMakesAskForAnArchiveAndEveryNoticeGoesOn) {
    auto bell = makeSound(1, "Bell");
    struct Step {
        const char* name;
        std::function<void()> change;
        bool asks;
        std::vector<std::string> notices;
    };
    auto theme = makeTheme("Home");
    const std::vector<Step> steps = {
        {"a feed sound", [&] { store->addSound(bell); }, false, {"soundLoaded Bell"}},
        {"a feed collection",
         [&] { store->addCollection(makeCollection("Rock", std::string("c"), {1})); },
         false,
         {"collectionLoaded Rock"}},
        {"a downloaded sound",
         [&] { store->loadSound(bell); },
         false,
         {"updateObserverIndexes Loaded Bell", "soundLoaded Bell"}},
        {"a star",
         [&] { store->favoriteSound(bell); },
         true,
         {"updateObserverIndexes Favorites Bell", "soundLoaded Bell"}},
        {"a star taken off",
         [&] { store->favoriteSound(bell); },
         true,
         {"updateObserverIndexes Favorites Bell", "soundDeleted Bell"}},
        {"a save",
         [&] { store->saveSound(bell); },
         true,
         {"updateObserverIndexes Saved Bell", "soundLoaded Bell"}},
        {"a saved sound deleted",
         [&] {
             store->saveSound(bell);
             store->deleteSound(bell);
         },
         true,
         {"updateObserverIndexes Saved Bell", "soundDeleted Bell", "soundDeleted Bell"}},
        {"a theme stored", [&] { store->addTheme(theme); }, true, {"collectionLoaded Home"}},
        {"a theme deleted", [&] { store->deleteTheme(theme); }, true, {"themeDeleted Home"}},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.name);
        recorder->take();
        step.change();
        EXPECT_EQ(recorder->take(), step.notices);
        EXPECT_EQ(archiver->hasOutstandingArchive(), step.asks);
        settle();
    }
}

TEST_F(StoreArchiverTest, WaitersRunOnceWhatWasAskedBeforeThemIsWritten) {
    std::vector<std::string> ran;
    archiver->whenWritten([&] { ran.push_back("nothing outstanding"); });
    EXPECT_EQ(ran, std::vector<std::string>{"nothing outstanding"}) << "at once";

    auto bell = makeSound(1, "Bell");
    store->addSound(bell);
    store->saveSound(bell);
    archiver->whenWritten([&] { ran.push_back("first"); });
    settle();
    EXPECT_EQ(ran.back(), "first");
    EXPECT_EQ(idsIn(archived(), "Saved"), std::vector<int32_t>{1});

    // A waiter that comes while a snapshot waits for the queue waits for that snapshot's write, and one
    // asked after a write has started waits for the next.
    store->favoriteSound(bell);
    kit::RunLoop::main().runFor(StoreArchiver::CoalescingDelay);
    archiver->whenWritten([&] { ran.push_back("second"); });
    store->saveSound(bell);  // out of "Saved" again, in a new window
    archiver->whenWritten([&] { ran.push_back("third"); });
    settle();
    EXPECT_EQ(ran, (std::vector<std::string>{"nothing outstanding", "first", "second", "third"}));
    EXPECT_EQ(idsIn(archived(), "Saved"), std::vector<int32_t>{});
    EXPECT_EQ(idsIn(archived(), "Favorites"), std::vector<int32_t>{1});
}

// The background's archive covers what waits in the window: it is on disk when the call returns, and the
// window's own snapshot is called off.
TEST_F(StoreArchiverTest, ArchivingNowCoversTheWindowAndIsOnDiskWhenItReturns) {
    auto bell = makeSound(1, "Bell");
    store->addSound(bell);
    store->saveSound(bell);
    bool waited = false;
    archiver->whenWritten([&] { waited = true; });
    ASSERT_TRUE(archiver->archiveNow());
    EXPECT_TRUE(waited);
    EXPECT_FALSE(archiver->hasOutstandingArchive());
    EXPECT_EQ(idsIn(archived(), "Saved"), std::vector<int32_t>{1});
    kit::RunLoop::main().runFor(StoreArchiver::CoalescingDelay * 2);
    kit::RunLoop::main().runUntil([] { return false; }, 0.05);
    EXPECT_EQ(archiver->writtenCount(), 1u);
}

// A write that fails (a full disk) leaves the previous archive whole, is logged, and still lets the waiters
// go; the next change is written again.
TEST_F(StoreArchiverTest, AFailedWriteKeepsThePreviousArchiveAndTheNextChangeTriesAgain) {
    auto bell = makeSound(1, "Bell");
    store->addSound(bell);
    store->saveSound(bell);
    ASSERT_TRUE(archiver->archiveNow());
    const auto before = kit::FileManager::readFile(ListsBase::pathToArchive());
    ASSERT_TRUE(before);

    bool waited = false;
    {
        FileSizeLimit limit(64);
        store->favoriteSound(bell);
        archiver->whenWritten([&] { waited = true; });
        EXPECT_FALSE(archiver->archiveNow());
    }
    EXPECT_TRUE(waited);
    auto after = kit::FileManager::readFile(ListsBase::pathToArchive());
    ASSERT_TRUE(after);
    EXPECT_EQ(*after, *before);
    EXPECT_EQ(idsIn(archived(), "Favorites"), std::vector<int32_t>{});

    store->saveSound(bell);
    settle();
    EXPECT_EQ(idsIn(archived(), "Favorites"), std::vector<int32_t>{1});
    EXPECT_EQ(idsIn(archived(), "Saved"), std::vector<int32_t>{});
}

TEST_F(StoreArchiverTest, TheArchiverMadeLastIsCurrentWhileItLives) {
    EXPECT_EQ(StoreArchiver::current(), archiver);
    auto second = StoreArchiver::create(store);
    EXPECT_EQ(StoreArchiver::current(), second);
    second.reset();
    EXPECT_FALSE(StoreArchiver::current());
}

}  // namespace
}  // namespace tunavo
