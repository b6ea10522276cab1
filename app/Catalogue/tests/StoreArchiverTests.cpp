#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <optional>

#include "app/Catalogue/Lists/FolderDispatcher.h"
#include "app/Catalogue/ListsBase.h"
#include "app/Catalogue/StoreArchiver.h"
#include "app/Catalogue/StoreChangeRelay.h"
#include "app/Catalogue/tests/CatalogueTestSupport.h"
#include "kit/foundation/loop/ManualClockScope.h"
#include "kit/foundation/loop/Queues.h"
#include "kit/foundation/loop/RunLoop.h"
#include "kit/foundation/system/FileManager.h"
#include "tests/support/ScopedRuntime.h"

namespace tunavo {
namespace {

using namespace tunavo::testing;

constexpr double RealTimeout = 30;

class RecordingArchiverDelegate : public StoreArchiverDelegate {
public:
    void storeArchiveFailed(const kit::Error& error) override { failures.push_back(error.description); }
    std::vector<std::string> failures;
};

// The last entry of the store's "Saved" list taken out as the saved list's delete does, then the store told.
void deleteFromSaved(ListsBase& store, const std::shared_ptr<Sound>& sound) {
    auto saved = store.collectionForTitle("Saved");
    SoundIDList ids = saved->soundsID() ? *saved->soundsID() : SoundIDList{};
    std::erase(ids, *sound->ID());
    saved->setSoundsID(std::move(ids));
    store.deleteSound(sound);
}

class StoreArchiverTest : public ::testing::Test {
protected:
    void SetUp() override {
        delegate = std::make_shared<RecordingArchiverDelegate>();
        store = ListsBase::create();
        archiver = StoreArchiver::create(store);
        recorder = std::make_shared<RecordingListener>();
        relay = StoreChangeRelay::create(kit::Weak<ListsBaseListener>(recorder), archiver);
        store->setListener(kit::Weak<ListsBaseListener>(std::static_pointer_cast<ListsBaseListener>(relay)));
        archiver->setDelegate(kit::Weak<StoreArchiverDelegate>(delegate));
    }
    // The next case of a table: the store, its archiver and their delegates made anew, over no archive.
    void startAfresh() {
        TearDown();
        std::filesystem::remove(ListsBase::pathToArchive());
        SetUp();
    }
    // Runs the main queue until everything posted to it before this call has run.
    static void drainMainQueue() {
        bool reached = false;
        kit::MainQueue::async([&] { reached = true; });
        ASSERT_TRUE(kit::RunLoop::main().runUntil([&] { return reached; }, RealTimeout));
    }
    // Lets the window pass on the manual clock, then waits in real time for the write to fail.
    void settleFailing() {
        kit::RunLoop::main().runFor(StoreArchiver::CoalescingDelay);
        ASSERT_TRUE(kit::RunLoop::main().runUntil([&] { return archiver->pendingFailure().has_value(); },
                                                  RealTimeout));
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
    std::shared_ptr<RecordingArchiverDelegate> delegate;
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
        {"a saved sound deleted", [&] { deleteFromSaved(*store, bell); }, true, {"soundDeleted Bell"}},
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
    // Each waiter notes its name, and that it heard of a write on disk.
    auto waiter = [&ran](const char* name) {
        return [&ran, name](const StoreArchiver::WriteOutcome& failure) {
            ran.push_back(failure ? std::string("failed: ") + name : name);
        };
    };
    archiver->whenWritten(waiter("nothing outstanding"));
    EXPECT_EQ(ran, std::vector<std::string>{"nothing outstanding"}) << "at once";

    auto bell = makeSound(1, "Bell");
    store->addSound(bell);
    store->saveSound(bell);
    archiver->whenWritten(waiter("first"));
    settle();
    EXPECT_EQ(ran.back(), "first");
    EXPECT_EQ(idsIn(archived(), "Saved"), std::vector<int32_t>{1});

    // A waiter that comes while a snapshot waits for the queue waits for that snapshot's write, and one
    // asked after a write has started waits for the next.
    store->favoriteSound(bell);
    kit::RunLoop::main().runFor(StoreArchiver::CoalescingDelay);
    archiver->whenWritten(waiter("second"));
    store->saveSound(bell);  // out of "Saved" again, in a new window
    archiver->whenWritten(waiter("third"));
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
    std::optional<StoreArchiver::WriteOutcome> waited;
    archiver->whenWritten([&](const StoreArchiver::WriteOutcome& failure) { waited = failure; });
    ASSERT_TRUE(archiver->archiveNow());
    ASSERT_TRUE(waited);
    EXPECT_FALSE(*waited) << "on disk";
    EXPECT_FALSE(archiver->hasOutstandingArchive());
    EXPECT_EQ(idsIn(archived(), "Saved"), std::vector<int32_t>{1});
    kit::RunLoop::main().runFor(StoreArchiver::CoalescingDelay * 2);
    kit::RunLoop::main().runUntil([] { return false; }, 0.05);
    EXPECT_EQ(archiver->writtenCount(), 1u);
}

// A write that fails (a full disk) leaves the previous archive whole and what it was to hold pending, and
// the next chance writes it, whichever it is (the next change, the background or the end step). Whoever
// waits for it hears of the failure and why, once; the delegate hears of a run of failures once, and not
// at all when a waiter heard of it (the waiter's is the user's action, which tells its own failure). After
// a write has succeeded, a new failure is told again.
TEST_F(StoreArchiverTest, AFailedWriteStaysPendingUntilTheNextChanceWritesIt) {
    struct Case {
        const char* name;
        bool waiter;
        std::function<void()> nextChance;
    };
    const auto nextChange = [this] {
        store->saveSound(store->soundsForIDS(SoundIDList{2}).front());
        settle();
    };
    const auto background = [this] { ASSERT_TRUE(archiver->archiveNow()); };
    const std::vector<Case> cases = {
        {"nobody waits, the next change", false, nextChange},
        {"nobody waits, the background or the end step", false, background},
        {"a waiter, the next change", true, nextChange},
        {"a waiter, the background or the end step", true, background},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        startAfresh();
        auto bell = makeSound(1, "Bell");
        store->addSound(bell);
        store->addSound(makeSound(2, "Gong"));
        store->saveSound(bell);
        ASSERT_TRUE(archiver->archiveNow());
        const auto before = kit::FileManager::readFile(ListsBase::pathToArchive());
        ASSERT_TRUE(before);

        std::vector<StoreArchiver::WriteOutcome> heard;
        {
            FileSizeLimit limit(64);
            store->favoriteSound(bell);
            if (c.waiter)
                archiver->whenWritten(
                    [&](const StoreArchiver::WriteOutcome& failure) { heard.push_back(failure); });
            settleFailing();
            EXPECT_FALSE(archiver->archiveNow()) << "still full";
        }
        if (c.waiter) {
            ASSERT_EQ(heard.size(), 1u) << "the waiter hears of the first failed write, once";
            ASSERT_TRUE(heard[0]);
            EXPECT_NE(heard[0]->description.find("File too large"), std::string::npos)
                << heard[0]->description;
            EXPECT_TRUE(delegate->failures.empty()) << "the waiter's to tell";
        } else {
            ASSERT_EQ(delegate->failures.size(), 1u) << "told once for the two failures";
            EXPECT_NE(delegate->failures[0].find("File too large"), std::string::npos)
                << delegate->failures[0];
        }
        EXPECT_TRUE(archiver->hasOutstandingArchive());
        const auto whole = kit::FileManager::readFile(ListsBase::pathToArchive());
        ASSERT_TRUE(whole);
        EXPECT_EQ(*whole, *before) << "the archive is whole";

        c.nextChance();
        EXPECT_EQ(heard.size(), c.waiter ? 1u : 0u) << "a waiter that heard is done";
        EXPECT_FALSE(archiver->hasOutstandingArchive());
        EXPECT_FALSE(archiver->pendingFailure());
        EXPECT_EQ(idsIn(archived(), "Favorites"), std::vector<int32_t>{1});

        {
            FileSizeLimit limit(64);
            store->favoriteSound(bell);
            EXPECT_FALSE(archiver->archiveNow());
        }
        EXPECT_EQ(delegate->failures.size(), c.waiter ? 1u : 2u) << "a new run of failures is told again";
    }
}

// Who tells a failed write: nobody when it held only noted changes (the feed's: the user changed nothing),
// a waiter that told the user, else the delegate, once for the run. Every waiter of the write hears of it,
// also those after one that told. A change the user asks for after a failure nobody told is told when its
// own write fails.
TEST_F(StoreArchiverTest, AFailedWriteIsToldOnceByItsWaiterOrTheDelegateAndOnlyForAUsersChange) {
    struct Case {
        const char* name;
        bool asked;                 // a change the user asked for, or only a noted one
        std::vector<bool> waiters;  // whether each waiter, in the order they wait, told the user
        size_t delegateTold;
    };
    const std::vector<Case> cases = {
        {"only a noted change", false, {}, 0},
        {"a user's change, nobody waits", true, {}, 1},
        {"a user's change, its waiter told", true, {true}, 0},
        {"a user's change, its waiter could not tell", true, {false}, 1},
        {"two waiters, the first told", true, {true, false}, 0},
        {"two waiters, the second told", true, {false, true}, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        startAfresh();
        auto bell = makeSound(1, "Bell");
        store->addSound(bell);
        ASSERT_TRUE(archiver->archiveNow());
        int heard = 0;
        {
            FileSizeLimit limit(64);
            if (c.asked)
                store->favoriteSound(bell);
            else
                archiver->noteChange();
            for (const bool told : c.waiters)
                archiver->whenWrittenAskingIfTold([&heard, told](const StoreArchiver::WriteOutcome& failure) {
                    if (failure) ++heard;
                    return told;
                });
            if (c.asked) {
                settleFailing();
            }
            EXPECT_FALSE(archiver->archiveNow()) << "the background's write fails too";
            drainMainQueue();
            EXPECT_EQ(delegate->failures.size(), c.delegateTold);
            EXPECT_EQ(heard, int(c.waiters.size())) << "every waiter hears of the failure";

            store->saveSound(bell);  // the user's change now
            settleFailing();
            EXPECT_FALSE(archiver->archiveNow());
            drainMainQueue();
            const bool anyTold = std::find(c.waiters.begin(), c.waiters.end(), true) != c.waiters.end();
            EXPECT_EQ(delegate->failures.size(), anyTold ? 0u : 1u)
                << "a run of failures is told once, by whoever told it first";
        }
        EXPECT_TRUE(archiver->archiveNow());
        EXPECT_EQ(idsIn(archived(), "Saved"), std::vector<int32_t>{1});
    }
}

// A wait for what a failed write was to hold, with no write asked since, asks for a write of its own, so it
// hears how the disk stands now: the failure again while it is full, on disk once there is room. A wait
// that finds a write asked for already waits for that one and asks for none.
TEST_F(StoreArchiverTest, AWaitAfterAFailedWriteHearsOfAWriteOfItsOwn) {
    int begun = 0;
    tunavo::testing::ScopedReplacement<WillWriteStore> hook(StoreArchiver::staticClass(),
                                                            [&](const kit::runtime::Class&) { ++begun; });
    auto bell = makeSound(1, "Bell");
    auto gong = makeSound(2, "Gong");
    store->addSound(bell);
    store->addSound(gong);
    ASSERT_TRUE(archiver->archiveNow());
    std::vector<StoreArchiver::WriteOutcome> heard;
    auto listen = [&heard](const StoreArchiver::WriteOutcome& failure) { heard.push_back(failure); };
    const auto waitForHearing = [&](size_t count) {
        kit::RunLoop::main().runFor(StoreArchiver::CoalescingDelay);
        ASSERT_TRUE(kit::RunLoop::main().runUntil([&] { return heard.size() == count; }, RealTimeout));
    };
    {
        FileSizeLimit limit(64);
        store->favoriteSound(bell);
        settleFailing();
        ASSERT_EQ(delegate->failures.size(), 1u);
        begun = 0;
        archiver->whenWritten(listen);
        EXPECT_TRUE(heard.empty()) << "not at once: what it waits for is not on disk";
        waitForHearing(1);
        EXPECT_EQ(begun, 1) << "a write of its own";
        ASSERT_TRUE(heard[0]);
        EXPECT_NE(heard[0]->description.find("File too large"), std::string::npos);
        EXPECT_EQ(delegate->failures.size(), 1u) << "the waiter heard; the run was told already";
    }
    begun = 0;
    store->favoriteSound(gong);  // a write asked for already
    archiver->whenWritten(listen);
    waitForHearing(2);
    EXPECT_EQ(begun, 1) << "one write for the change and the wait";
    EXPECT_FALSE(heard[1]) << "on disk";
    EXPECT_EQ(idsIn(archived(), "Favorites"), (std::vector<int32_t>{2, 1}));
    EXPECT_FALSE(archiver->hasOutstandingArchive());
}

// The background and end steps write nothing when every change is on disk already, and write when any
// change is not: the feed's and the downloaded marks' too, which ask for no write of their own.
TEST_F(StoreArchiverTest, LeavingWithNothingChangedSinceTheLastWriteWritesNothing) {
    auto bell = makeSound(1, "Bell");
    struct Step {
        const char* name;
        std::function<void()> change;
        bool writes;
    };
    const std::vector<Step> steps = {
        {"nothing since the launch", [] {}, false},
        {"a feed sound", [&] { store->addSound(bell); }, true},
        {"nothing since that write", [] {}, false},
        {"a feed collection", [&] { store->addCollection(makeCollection("Rock", std::string("c"), {1})); },
         true},
        {"a star already written",
         [&] {
             store->favoriteSound(bell);
             settle();
         },
         false},
        {"a downloaded mark", [&] { store->loadSound(bell); }, true},
        {"a star whose write failed",
         [&] {
             FileSizeLimit limit(64);
             store->favoriteSound(bell);
             settleFailing();
         },
         true},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.name);
        step.change();
        const uint64_t before = archiver->writtenCount();
        ASSERT_TRUE(archiver->archiveNow());
        EXPECT_EQ(archiver->writtenCount() > before, step.writes);
    }
    EXPECT_EQ(idsIn(archived(), "Favorites"), std::vector<int32_t>{});
    EXPECT_EQ(idsIn(archived(), "Loaded"), std::vector<int32_t>{1});
}

// The report of a write reaches the main thread later than the write: the background step may have written
// a newer archive in between. That late report changes nothing: what the newer write put on disk stays
// written, and a failure it reports was made good, so nobody is told of it.
TEST_F(StoreArchiverTest, ALateReportOfAnEarlierWriteUndoesNothingANewerWriteSettled) {
    for (const bool earlierFails : {false, true}) {
        SCOPED_TRACE(earlierFails ? "the earlier write failed" : "the earlier write succeeded");
        auto bell = makeSound(earlierFails ? 2 : 1, "Bell");
        store->addSound(bell);
        std::optional<FileSizeLimit> limit;
        if (earlierFails) limit.emplace(64);
        std::mutex mutex;
        std::condition_variable changed;
        int begun = 0;
        bool gateOpen = false;
        tunavo::testing::ScopedReplacement<WillWriteStore> hook(
            StoreArchiver::staticClass(), [&](const kit::runtime::Class&) {
                std::unique_lock lock(mutex);
                if (++begun == 1) {
                    changed.notify_all();
                    changed.wait(lock, [&] { return gateOpen; });
                } else {
                    limit.reset();  // the newer write finds room
                }
            });
        store->favoriteSound(bell);
        std::optional<StoreArchiver::WriteOutcome> waited;
        archiver->whenWritten([&](const StoreArchiver::WriteOutcome& failure) { waited = failure; });
        kit::RunLoop::main().runFor(StoreArchiver::CoalescingDelay);  // the earlier write begins
        {
            std::unique_lock lock(mutex);
            ASSERT_TRUE(changed.wait_for(lock, std::chrono::duration<double>(RealTimeout),
                                         [&] { return begun == 1; }));
            gateOpen = true;
        }
        changed.notify_all();
        ASSERT_TRUE(archiver->archiveNow());  // after the earlier write, whose report is left on the queue
        ASSERT_TRUE(waited);
        EXPECT_FALSE(*waited) << "on disk";
        drainMainQueue();  // the earlier write's report arrives
        EXPECT_EQ(begun, 2);
        EXPECT_FALSE(archiver->hasOutstandingArchive());
        EXPECT_FALSE(archiver->pendingFailure());
        EXPECT_TRUE(delegate->failures.empty());
        std::optional<StoreArchiver::WriteOutcome> later;
        archiver->whenWritten([&](const StoreArchiver::WriteOutcome& failure) { later = failure; });
        ASSERT_TRUE(later) << "nothing is outstanding";
        EXPECT_FALSE(*later);
    }
}

TEST_F(StoreArchiverTest, TheArchiverMadeLastIsCurrentWhileItLives) {
    EXPECT_EQ(StoreArchiver::current(), archiver);
    auto second = StoreArchiver::create(store);
    EXPECT_EQ(StoreArchiver::current(), second);
    second.reset();
    EXPECT_FALSE(StoreArchiver::current());
}

// The dispatcher puts the archiver's relay in front of itself for whatever store it is given, before or
// after the archiver, so attaching a store again never leaves the archiver unasked.
TEST(StoreArchiverWiring, EveryStoreTheDispatcherIsGivenKeepsAskingTheArchiver) {
    struct Case {
        const char* name;
        std::function<void(FolderDispatcher&, const std::shared_ptr<ListsBase>&,
                           const std::shared_ptr<StoreArchiver>&)>
            attach;
    };
    const std::vector<Case> cases = {
        {"the archiver, then the store",
         [](auto& dispatcher, const auto& store, const auto& archiver) {
             dispatcher.setStoreArchiver(archiver);
             dispatcher.setBase(store);
         }},
        {"the store, then the archiver",
         [](auto& dispatcher, const auto& store, const auto& archiver) {
             dispatcher.setBase(store);
             dispatcher.setStoreArchiver(archiver);
         }},
        {"a second setBase",
         [](auto& dispatcher, const auto& store, const auto& archiver) {
             dispatcher.setStoreArchiver(archiver);
             dispatcher.setBase(store);
             dispatcher.setBase(ListsBase::create());
             dispatcher.setBase(store);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TemporaryHome home;
        kit::ManualClockScope clock;
        auto store = ListsBase::create();
        auto archiver = StoreArchiver::create(store);
        auto dispatcher = FolderDispatcher::create();
        c.attach(*dispatcher, store, archiver);
        EXPECT_EQ(dispatcher->storeArchiver(), archiver);
        auto bell = makeSound(1, "Bell");
        store->addSound(bell);
        store->favoriteSound(bell);
        EXPECT_TRUE(archiver->hasOutstandingArchive());
        ASSERT_TRUE(archiver->archiveNow());
        auto read = ListsBase::fromArchivedData(*kit::FileManager::readFile(ListsBase::pathToArchive()));
        ASSERT_TRUE(read);
        EXPECT_EQ(idsOf((*read)->collectionForTitle("Favorites")->soundsID()), std::vector<int32_t>{1});
        FolderDispatcher::resetCurrentDispatcherForTesting();
    }
}

}  // namespace
}  // namespace tunavo
