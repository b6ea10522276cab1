// A list's Save ends in one message for the user: "Ringtone was saved" once the catalogue's archive on disk
// holds the save, or the save's failure and why when that archive cannot be written, also when the ringtone
// itself found room and when an earlier failed write of the catalogue was told already.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>

#include "app/Browsing/tests/ListeningTestSupport.h"
#include "app/Catalogue/StoreArchiver.h"
#include "app/Catalogue/tests/CatalogueTestSupport.h"
#include "app/Shell/TNVSaveItemDialog.h"
#include "kit/foundation/system/FileManager.h"
#include "kit/ui/AlertView.h"
#include "tests/support/ScopedRuntime.h"
#include "tests/support/SmallDisk.h"

using namespace tunavo;
using namespace listeningtest;

namespace {

// The application's own archiver delegate: the catalogue's alert.
class CatalogueAlert : public StoreArchiverDelegate {
public:
    void storeArchiveFailed(const kit::Error& error) override {
        ++told;
        TNVAlertDialogMaker::showChangesNotSavedAlert(error);
    }
    int told = 0;
};

struct ListSaveCase {
    const char* name;
    const char* system;
    bool earlierFailureTold;
};

class ListSaveOutcome : public ListeningFixture, public ::testing::WithParamInterface<ListSaveCase> {
protected:
    ListSaveOutcome() {
        archiver = StoreArchiver::create(store);
        dispatcher->setStoreArchiver(archiver);
        archiver->setDelegate(kit::Weak<StoreArchiverDelegate>(catalogue));
    }
    ~ListSaveOutcome() override {
        roomAgain();
        kit::Device::current().reset();
    }

    // From now on the catalogue's writes find the disk full; the ringtone's copy, made before, does not.
    void catalogueFull() {
        std::lock_guard lock(mutex);
        full = true;
    }
    // The full file system stays for the catalogue's writes only.
    void liftLimit() {
        std::lock_guard lock(mutex);
        limit.reset();
    }
    void roomAgain() {
        std::lock_guard lock(mutex);
        full = false;
        limit.reset();
        if (smallDisk) smallDisk->empty();
    }
    // The catalogue's writes go to a small file system on Documents, which fills up for real (ENOSPC)
    // when the disk is full, instead of the file size limit. False (with why) where it cannot be mounted.
    bool useSmallDisk() {
        std::lock_guard lock(mutex);
        smallDisk.emplace(kit::Sandbox::documentsPath(), 1024 * 1024);
        return smallDisk->mounted();
    }
    // The alert on top as "title|message"; none when no alert is up.
    static std::optional<std::string> topAlert() {
        kit::RunLoop::main().runFor(0);
        auto* alert = kit::ui::AlertView::topAlert();
        if (!alert) return std::nullopt;
        return alert->title() + "|" + alert->message();
    }
    static void dismissTopAlert() {
        auto* alert = kit::ui::AlertView::topAlert();
        ASSERT_TRUE(alert);
        alert->dismissWithClickedButtonIndex(alert->cancelButtonIndex(), false);
        advance(0.5);
    }
    // What earlier tests of the process left on the clock (a saved dialog on its way) comes and goes first.
    static void clearEarlierTestsAlerts() {
        advance(SoundsListViewController::SavedDialogDelay * 4);
        while (auto* top = kit::ui::AlertView::topAlert()) {
            top->dismissWithClickedButtonIndex(0, false);
            advance(0.5);
        }
        TNVAlertDialogMaker::sharedInstance().reset();
    }
    bool isSaved(int32_t id) {
        auto saved =
            store->collectionForTitle(*ListsBase::listsBaseInnerEntitiesNameWithType(ListsBase::Saved));
        auto ids = saved->soundsID();
        return ids && std::find(ids->begin(), ids->end(), id) != ids->end();
    }

    std::shared_ptr<StoreArchiver> archiver;
    std::shared_ptr<CatalogueAlert> catalogue = std::make_shared<CatalogueAlert>();
    std::mutex mutex;
    bool full = false;
    std::optional<tunavo::testing::FileSizeLimit> limit;
    std::optional<kit::testing::SmallDisk> smallDisk;
    // The file system fills up as the catalogue's write begins, on the archiver's queue.
    tunavo::testing::ScopedReplacement<WillWriteStore> fillsUp{StoreArchiver::staticClass(),
                                                               [this](const kit::runtime::Class&) {
                                                                   std::lock_guard lock(mutex);
                                                                   if (!full) return;
                                                                   if (smallDisk)
                                                                       smallDisk->fill();
                                                                   else
                                                                       limit.emplace(64);
                                                               }};
};

TEST_P(ListSaveOutcome, ASaveWhoseCatalogueWriteFailsEndsInItsFailureAndSavesOnceThereIsRoom) {
    clearEarlierTestsAlerts();
    kit::Device::current().setSystemVersion(GetParam().system);
    servedSound(1, 20);
    servedSound(2, 20);
    collection("Hits", {1, 2});
    auto screen = show(hits());
    tap(*screen, {0, 0});
    ASSERT_TRUE(pumpUntil([&] { return playing(*screen); }));
    auto& app = kit::ui::Application::sharedApplication();
    auto& maker = TNVAlertDialogMaker::sharedInstance();

    catalogueFull();
    if (GetParam().earlierFailureTold) {
        store->favoriteSound(store->soundsForIDS(SoundIDList{2}).front());
        advance(StoreArchiver::CoalescingDelay);
        ASSERT_TRUE(pumpUntil([&] { return topAlert().has_value(); }));
        EXPECT_EQ(catalogue->told, 1);
        EXPECT_TRUE(topAlert()->starts_with("Your changes could not be saved|")) << *topAlert();
        dismissTopAlert();
        liftLimit();
    }
    const int toldBefore = catalogue->told;

    screen->saveSound();
    advance(SoundsListViewController::SavedDialogDelay);
    ASSERT_TRUE(pumpUntil([&] { return topAlert().has_value(); }));
    const auto message = topAlert();
    EXPECT_TRUE(message->starts_with("Failed to save|")) << *message;
    EXPECT_NE(message->find("File too large"), std::string::npos) << *message;
    dismissTopAlert();
    settle();
    EXPECT_EQ(topAlert(), std::nullopt) << "one message for the save";
    EXPECT_EQ(catalogue->told, toldBefore) << "the catalogue's alert does not come as well";
    EXPECT_EQ(maker.liveDialogCount(), 0u) << "no \"Ringtone was saved\"";
    EXPECT_FALSE(screen->saveDialogPresented()) << "Save can be tapped again";
    EXPECT_FALSE(app.isIgnoringInteractionEvents());
    EXPECT_TRUE(kit::FileManager::fileExists(kit::Sandbox::documentsPath() + "/Tone 1.m4r"))
        << "the ringtone found room and is kept";

    // A tap while the disk is still full says so again; once there is room, the same button saves.
    for (const bool room : {false, true}) {
        SCOPED_TRACE(room ? "room" : "still full");
        if (room) roomAgain();
        screen->saveSound();
        advance(SoundsListViewController::SavedDialogDelay + StoreArchiver::CoalescingDelay);
        ASSERT_TRUE(pumpUntil([&] { return topAlert().has_value() || maker.liveDialogCount() > 0; }));
        EXPECT_EQ(maker.liveDialogCount(), room ? 1u : 0u);
        EXPECT_EQ(topAlert().has_value() && topAlert()->starts_with("Failed to save|"), !room);
        if (!room) dismissTopAlert();
        EXPECT_EQ(catalogue->told, toldBefore);
    }
    EXPECT_TRUE(isSaved(1));
    EXPECT_FALSE(archiver->hasOutstandingArchive());
    auto archived = ListsBase::fromArchivedData(*kit::FileManager::readFile(ListsBase::pathToArchive()));
    ASSERT_TRUE(archived);
    auto saved = (*archived)->collectionForTitle("Saved");
    ASSERT_TRUE(saved && saved->soundsID());
    EXPECT_EQ(*saved->soundsID(), SoundIDList{1});
    EXPECT_TRUE(topAlert()->starts_with("Ringtone was saved|")) << *topAlert();
    while (auto* top = kit::ui::AlertView::topAlert()) {
        top->dismissWithClickedButtonIndex(0, false);
        advance(0.5);
    }
}

// On 8.3 and later Save holds touches for the dialog's delay only, not while the catalogue's write takes
// longer (a large catalogue); the dialog, or the write's failure, comes when the write has ended.
TEST_F(ListSaveOutcome, TouchesWaitForTheDelayOnlyAndTheWritesEndBringsItsMessage) {
    clearEarlierTestsAlerts();
    kit::Device::current().setSystemVersion("9.0");
    servedSound(1, 20);
    servedSound(2, 20);
    collection("Hits", {1, 2});
    auto screen = show(hits());
    auto& app = kit::ui::Application::sharedApplication();
    for (const bool fails : {false, true}) {
        SCOPED_TRACE(fails ? "the write fails" : "the write lands");
        tap(*screen, {0, fails ? 1 : 0});
        ASSERT_TRUE(pumpUntil([&] { return playing(*screen); }));
        if (fails) catalogueFull();
        std::atomic<bool> writing{false};
        std::atomic<bool> release{false};
        {
            // The write waits on its queue until the test lets it go.
            tunavo::testing::ScopedReplacement<WillWriteStore> slow(
                StoreArchiver::staticClass(), [&](const kit::runtime::Class&) {
                    {
                        std::lock_guard lock(mutex);
                        if (full) limit.emplace(64);
                    }
                    writing = true;
                    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
                    while (!release && std::chrono::steady_clock::now() < end) std::this_thread::yield();
                });
            screen->saveSound();
            EXPECT_TRUE(app.isIgnoringInteractionEvents());
            advance(StoreArchiver::CoalescingDelay);
            ASSERT_TRUE(pumpUntil([&] { return writing.load(); }));
            advance(SoundsListViewController::SavedDialogDelay);
            EXPECT_FALSE(app.isIgnoringInteractionEvents()) << "touches back while the write goes on";
            EXPECT_EQ(topAlert(), std::nullopt);
            release = true;
            ASSERT_TRUE(pumpUntil([&] { return topAlert().has_value(); }));
        }
        EXPECT_TRUE(topAlert()->starts_with(fails ? "Failed to save|" : "Ringtone was saved|"))
            << *topAlert();
        while (kit::ui::AlertView::topAlert()) dismissTopAlert();
        roomAgain();
        EXPECT_FALSE(app.isIgnoringInteractionEvents());
    }
    EXPECT_EQ(catalogue->told, 0);
}

// A star whose catalogue write fails is taken back and told, a second tap after a failed one too; the
// catalogue's alert does not come as well. Once there is room the star stays.
TEST_F(ListSaveOutcome, AStarTheCatalogueCannotWriteIsTakenBackAndToldEachTime) {
    clearEarlierTestsAlerts();
    servedSound(1, 20);
    collection("Hits", {1});
    auto screen = show(hits());
    auto sound = store->soundsForIDS(SoundIDList{1}).front();
    auto folder = screen->collectionFolder();
    ASSERT_TRUE(folder);
    catalogueFull();
    for (const char* tapName : {"a star", "the second star"}) {
        SCOPED_TRACE(tapName);
        screen->favoriteSoundAtIndex({0, 0});
        EXPECT_TRUE(folder->isSoundFavorite(sound)) << "shown at once";
        advance(StoreArchiver::CoalescingDelay);
        ASSERT_TRUE(pumpUntil([&] { return topAlert().has_value(); }));
        EXPECT_TRUE(topAlert()->starts_with("Your changes could not be saved|")) << *topAlert();
        EXPECT_NE(topAlert()->find("File too large"), std::string::npos) << *topAlert();
        EXPECT_FALSE(folder->isSoundFavorite(sound)) << "taken back: as the disk holds it";
        dismissTopAlert();
        advance(StoreArchiver::CoalescingDelay);
        EXPECT_EQ(topAlert(), std::nullopt) << "one alert a tap";
        EXPECT_EQ(catalogue->told, 0);
    }
    roomAgain();
    screen->favoriteSoundAtIndex({0, 0});
    settle();
    EXPECT_TRUE(folder->isSoundFavorite(sound));
    EXPECT_EQ(topAlert(), std::nullopt);
}

// Star taps that one failed write covers end as the disk holds them, however many and on however many
// sounds, and are told in one alert: a star and an unstar of one sound, both orders, three taps, and stars
// on two sounds. Once there is room, the next write puts on disk what the list shows.
class StarsOfOneFailedWrite : public ListSaveOutcome {
protected:
    struct Case {
        const char* name;
        std::vector<int32_t> starredOnDisk;  // before the taps
        std::vector<int32_t> taps;           // the rows' sounds, in the order tapped
    };

    bool starred(int32_t id) {
        return screen->collectionFolder()->isSoundFavorite(store->soundsForIDS(SoundIDList{id}).front());
    }
    SoundIDList favouritesOnDisk() {
        auto archived = ListsBase::fromArchivedData(*kit::FileManager::readFile(ListsBase::pathToArchive()));
        if (!archived) return SoundIDList{-1};
        auto favourites = (*archived)->collectionForTitle("Favorites");
        auto ids = favourites ? favourites->soundsID() : nullptr;
        SoundIDList sorted = ids ? SoundIDList(ids->begin(), ids->end()) : SoundIDList{};
        std::sort(sorted.begin(), sorted.end());
        return sorted;
    }

    // `reason`: the system's words for the full disk.
    void runCases(const std::string& reason) {
        clearEarlierTestsAlerts();
        servedSound(1, 20);
        servedSound(2, 20);
        collection("Hits", {1, 2});
        screen = show(hits());
        const std::vector<Case> cases = {
            {"a star and an unstar", {}, {1, 1}},
            {"an unstar and a star", {1}, {1, 1}},
            {"a star, an unstar and a star", {}, {1, 1, 1}},
            {"stars on two sounds", {}, {1, 2}},
            {"an unstar and a star on two sounds", {2}, {2, 1}},
        };
        for (const auto& c : cases) {
            SCOPED_TRACE(c.name);
            for (int32_t id : {1, 2}) {
                const bool wanted =
                    std::find(c.starredOnDisk.begin(), c.starredOnDisk.end(), id) != c.starredOnDisk.end();
                if (starred(id) != wanted) screen->favoriteSoundAtIndex({0, id - 1});
            }
            settle();
            ASSERT_TRUE(archiver->archiveNow());
            ASSERT_EQ(favouritesOnDisk(), c.starredOnDisk);
            ASSERT_EQ(topAlert(), std::nullopt);

            catalogueFull();
            for (int32_t id : c.taps) screen->favoriteSoundAtIndex({0, id - 1});
            advance(StoreArchiver::CoalescingDelay);
            ASSERT_TRUE(pumpUntil([&] { return topAlert().has_value(); }));
            EXPECT_TRUE(topAlert()->starts_with("Your changes could not be saved|")) << *topAlert();
            EXPECT_NE(topAlert()->find(reason), std::string::npos) << *topAlert();
            for (int32_t id : {1, 2}) {
                const bool onDisk =
                    std::find(c.starredOnDisk.begin(), c.starredOnDisk.end(), id) != c.starredOnDisk.end();
                EXPECT_EQ(starred(id), onDisk) << "sound " << id << " shows what the disk holds";
            }
            dismissTopAlert();
            advance(StoreArchiver::CoalescingDelay);
            EXPECT_EQ(topAlert(), std::nullopt) << "one alert for the taps of one write";
            EXPECT_EQ(catalogue->told, 0);

            roomAgain();
            ASSERT_TRUE(archiver->archiveNow());
            EXPECT_EQ(favouritesOnDisk(), c.starredOnDisk) << "the disk still holds what the list shows";
        }
    }

    std::shared_ptr<SoundsListViewController> screen;
};

TEST_F(StarsOfOneFailedWrite, EndAsTheDiskHoldsThemOnAFileTooLarge) {
    runCases("File too large");
}

TEST_F(StarsOfOneFailedWrite, EndAsTheDiskHoldsThemOnADiskWithNoSpaceLeft) {
    if (!useSmallDisk()) GTEST_SKIP() << "ENOSPC not covered here: " << smallDisk->refusal();
    runCases("No space left on device");
}

// Star taps made while a write is under way are not in it (it encoded the store as it began): they wait for
// the next write. The first two writes are each held as they begin until the test lets them go, and land or
// fail as the case says; later ones land. A failed write leaves the star to a later tap of the sound that
// still waits, and a tap whose write landed makes its star the disk's, which a later failed tap puts back.
class StarTapsDuringAWrite : public StarsOfOneFailedWrite {
protected:
    struct Case {
        const char* name;
        bool starredOnDisk;    // before the taps
        int tapsWhileWriting;  // taps made while the first write is held, after the one that asked for it
        bool firstFails;       // the write of the first tap
        bool secondFails;      // the write of the taps made while the first was held
        bool starredAtTheEnd;  // what the list shows and the disk holds
    };

    // How many writes have begun (each waits in the replacement below until let go).
    int writesBegun() {
        std::lock_guard lock(held);
        return begun;
    }
    void letGo(int writes) {
        std::lock_guard lock(held);
        released = writes;
        heldChanged.notify_all();
    }
    void fillsUpFor(bool fails) {
        std::lock_guard lock(mutex);
        if (fails)
            limit.emplace(64);
        else
            limit.reset();
    }

    void runCase(const Case& c) {
        SCOPED_TRACE(c.name);
        if (starred(1) != c.starredOnDisk) screen->favoriteSoundAtIndex({0, 0});
        settle();
        ASSERT_TRUE(archiver->archiveNow());
        ASSERT_EQ(favouritesOnDisk(), c.starredOnDisk ? SoundIDList{1} : SoundIDList{});

        const bool fails[] = {c.firstFails, c.secondFails};
        {
            std::lock_guard lock(held);
            begun = 0;
            released = 0;
        }
        tunavo::testing::ScopedReplacement<WillWriteStore> holding(
            StoreArchiver::staticClass(), [&](const kit::runtime::Class&) {
                std::unique_lock lock(held);
                const int write = begun++;
                if (write >= 2) {
                    fillsUpFor(false);
                    return;
                }
                heldChanged.wait_for(lock, std::chrono::seconds(30), [&] { return released > write; });
                fillsUpFor(fails[write]);
            });
        // The test's end lets every write go, also when a check stops it early.
        const std::shared_ptr<void> letAllGo(nullptr, [this](void*) { letGo(2); });

        screen->favoriteSoundAtIndex({0, 0});
        advance(StoreArchiver::CoalescingDelay);
        ASSERT_TRUE(pumpUntil([&] { return writesBegun() == 1; }));
        for (int tap = 0; tap < c.tapsWhileWriting; ++tap) screen->favoriteSoundAtIndex({0, 0});
        advance(StoreArchiver::CoalescingDelay);
        EXPECT_EQ(writesBegun(), 1) << "the next write waits for the one under way";

        // Once the second write has begun, the first one's end is on the main queue.
        letGo(1);
        ASSERT_TRUE(pumpUntil([&] { return writesBegun() == 2; }));
        settle();
        if (c.firstFails) {
            ASSERT_TRUE(topAlert().has_value());
            EXPECT_TRUE(topAlert()->starts_with("Your changes could not be saved|")) << *topAlert();
            dismissTopAlert();
        }
        EXPECT_EQ(topAlert(), std::nullopt);

        letGo(2);
        if (c.secondFails) {
            ASSERT_TRUE(pumpUntil([&] { return topAlert().has_value(); }));
            EXPECT_TRUE(topAlert()->starts_with("Your changes could not be saved|")) << *topAlert();
            dismissTopAlert();
        } else {
            ASSERT_TRUE(pumpUntil([&] { return !archiver->hasOutstandingArchive(); }));
        }
        EXPECT_EQ(starred(1), c.starredAtTheEnd) << "the list shows what the disk holds";
        roomAgain();
        ASSERT_TRUE(archiver->archiveNow());
        EXPECT_EQ(favouritesOnDisk(), c.starredAtTheEnd ? SoundIDList{1} : SoundIDList{});
        advance(StoreArchiver::CoalescingDelay);
        EXPECT_EQ(topAlert(), std::nullopt) << "one alert a failed write";
        EXPECT_EQ(catalogue->told, 0);
    }

    std::mutex held;
    std::condition_variable heldChanged;
    int begun = 0;
    int released = 0;
};

TEST_F(StarTapsDuringAWrite, WaitForTheNextWriteAndEndAsTheDiskHoldsThem) {
    clearEarlierTestsAlerts();
    servedSound(1, 20);
    collection("Hits", {1});
    screen = show(hits());
    const std::vector<Case> cases = {
        {"a star that fails, then an unstar and a star that land", false, 2, true, false, true},
        {"a star that lands, then an unstar that fails", false, 1, false, true, true},
        {"a star that fails, then an unstar that lands", false, 1, true, false, false},
        {"an unstar that fails, then a star and an unstar that fail", true, 2, true, true, true},
        {"an unstar that lands, then a star that fails", true, 1, false, true, false},
    };
    for (const auto& c : cases) runCase(c);
}

INSTANTIATE_TEST_SUITE_P(Catalogue, ListSaveOutcome,
                         ::testing::Values(ListSaveCase{"delayed_dialog", "9.0", false},
                                           ListSaveCase{"dialog_at_once_before_8_3", "8.2", false},
                                           ListSaveCase{"after_an_earlier_failure_was_told", "9.0", true}),
                         [](const ::testing::TestParamInfo<ListSaveCase>& test) {
                             return std::string(test.param.name);
                         });

}  // namespace
