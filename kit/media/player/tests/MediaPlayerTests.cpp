/*
 * Plays a short generated tone through a player on a hand-driven clock and checks play time,
 * periodic ticks, rate changes, end and failure notices, and the worker's lifetime. The fixture
 * builds the tone, item and player before each test and collects end notices together with the
 * thread they arrived on. A test then sets the rate and advances the main run loop; the decoding
 * worker runs within that advance, so what it reported can be checked right after.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <fstream>
#include <mutex>
#include <thread>

#include "kit/base/Thread.h"
#include "kit/foundation/loop/ManualClockScope.h"
#include "kit/foundation/loop/NotificationCenter.h"
#include "kit/foundation/loop/RunLoop.h"
#include "kit/media/player/MediaPlayer.h"
#include "kit/media/tests/MediaFixtures.h"

namespace kit {

namespace {

// Members are destroyed in reverse order: the subscription goes first, so no notice can reach
// `ends` once it is gone, and the player goes before the clock and the folder it plays from.
class MediaPlayerTest : public ::testing::Test {
protected:
    // A 2.5-second tone: long enough for two whole ticks and an end inside the third second.
    void SetUp() override {
        // 110250 frames at 44100 Hz are exactly 2.5 seconds.
        mediatest::writeWav(folder.file("tone.wav"), 110250, 44100, mediatest::tone);
        item = MediaPlayerItem::create(Url::fileUrl(folder.file("tone.wav")));
        player = MediaPlayer::create(item);
        // With no action the rate stays 1 at the end, so a seek alone resumes playing. The pause
        // test overrides this.
        player->setActionAtItemEnd(MediaPlayer::ActionAtItemEnd::None);
        // No sender is named, so end notices of players a test makes itself are collected too.
        endSubscription = NotificationCenter::defaultCenter().addObserver(
            AVPlayerItemDidPlayToEndTimeNotification, nullptr, [this](const Notification& notice) {
                // The thread is asked for inside the callback, which runs on the thread that
                // posts.
                ends.push_back({notice.object, isMainThread()});
            });
    }

    mediatest::TempFolder folder;
    ManualClockScope clock;
    std::shared_ptr<MediaPlayerItem> item;
    std::shared_ptr<MediaPlayer> player;
    struct End {
        const void* sender;
        bool onMain;
    };
    std::vector<End> ends;  // written by the worker only while the main thread waits in the advance
    Subscription endSubscription;
};

TEST_F(MediaPlayerTest, PlayTimeFollowsTheManualClockWithTicksOnMainAndTheEndOffMain) {
    std::vector<double> ticks;
    bool ticksOnMain = true;
    auto token = player->addPeriodicTimeObserver(1.0, [&](double time) {
        ticks.push_back(time);
        ticksOnMain = ticksOnMain && isMainThread();
    });
    player->play();
    // Play time goes from 0 to 1.5, passing just the tick at 1.0. The tolerance of 0.03 seconds is
    // 1323 frames.
    RunLoop::main().runFor(1.5);
    EXPECT_NEAR(player->currentTime(), 1.5, 0.03);
    ASSERT_EQ(ticks.size(), 1u);
    EXPECT_NEAR(ticks[0], 1.0, 0.03);
    EXPECT_TRUE(ends.empty());

    // The clock reaches 3.0 but the tone stops at 2.5, so the tick at 2.0 comes and one at 3.0
    // does not.
    RunLoop::main().runFor(1.5);
    EXPECT_EQ(ticks.size(), 2u) << "no tick after the end";
    EXPECT_TRUE(ticksOnMain);
    ASSERT_EQ(ends.size(), 1u) << "the end is posted within the advance that plays it";
    EXPECT_EQ(ends[0].sender, item.get());
    EXPECT_FALSE(ends[0].onMain);
    // The position halts on the last frame's end, hence a much tighter tolerance than in mid-play.
    EXPECT_NEAR(player->currentTime(), 2.5, 0.001);
    EXPECT_EQ(player->rate(), 1.0f) << "no action at the end: the rate stays";

    // From the start again it plays on, and a second end is told.
    player->seekToTime(0);
    // The rate is still 1, so no new play() is needed. The tick at 1.0 comes again and makes
    // three.
    RunLoop::main().runFor(1.2);
    EXPECT_NEAR(player->currentTime(), 1.2, 0.03);
    EXPECT_EQ(ticks.size(), 3u);
    // 1.2 plus 2.0 seconds passes 2.5 again, which gives the second end.
    RunLoop::main().runFor(2.0);
    EXPECT_EQ(ends.size(), 2u);
    player->removeTimeObserver(token);
}

TEST_F(MediaPlayerTest, RateChangesAreToldOnTheCallersThreadOnlyWhenTheyChange) {
    std::vector<std::pair<float, float>> changes;
    std::atomic<int> offMain{0};
    auto observation = player->addRateObserver([&](float oldRate, float newRate) {
        changes.push_back({oldRate, newRate});
        if (!isMainThread()) ++offMain;
    });
    player->play();
    // A repeated play() leaves the rate at 1 and must add no entry to `changes`.
    player->play();
    player->pause();
    // The join makes the other thread's entry in `changes` visible here, so the vector needs no
    // lock.
    std::thread([&] { player->setRate(1.0f); }).join();
    EXPECT_EQ(offMain.load(), 1);
    const std::vector<std::pair<float, float>> expected = {{0, 1}, {1, 0}, {0, 1}};
    EXPECT_EQ(changes, expected);

    // Paused, the clock moves and the play time does not.
    player->pause();
    // Exact equality is meant below: a paused player may not move by even one frame.
    const double before = player->currentTime();
    RunLoop::main().runFor(1.0);
    EXPECT_EQ(player->currentTime(), before);
}

TEST_F(MediaPlayerTest, PauseAtTheEndChangesTheRateOnTheWorker) {
    player->setActionAtItemEnd(MediaPlayer::ActionAtItemEnd::Pause);
    std::vector<bool> onMain;
    auto observation = player->addRateObserver([&](float, float newRate) {
        // The change from 0 to 1 made by play() is skipped, leaving only the pause at the end.
        if (newRate == 0) onMain.push_back(isMainThread());
    });
    player->play();
    RunLoop::main().runFor(3.0);
    EXPECT_EQ(player->rate(), 0.0f);
    ASSERT_EQ(onMain.size(), 1u);
    EXPECT_FALSE(onMain[0]);
}

TEST_F(MediaPlayerTest, ReleaseStopsTheWorkerAndAnUnreadableItemNeverEnds) {
    // The count spans all players, so the test compares with a count that already includes the
    // fixture's worker.
    const int before = MediaPlayer::liveWorkers();
    player->play();
    RunLoop::main().runFor(0.5);
    // Released after 0.5 of 2.5 seconds, with the worker still in mid-item. The count must have
    // dropped by the time reset() returns.
    player.reset();
    EXPECT_EQ(MediaPlayer::liveWorkers(), before - 1);

    auto missing = MediaPlayer::create(MediaPlayerItem::createWithPath(folder.file("missing.wav")));
    missing->play();
    RunLoop::main().runFor(2.0);
    EXPECT_EQ(missing->currentTime(), 0);
    EXPECT_FALSE(missing->duration());
    EXPECT_TRUE(ends.empty());
}

// An item that cannot be opened fails: the status says so and one failure notice comes from the worker; a
// readable item is ready and never fails.
TEST_F(MediaPlayerTest, AnItemThatCannotBeOpenedFailsAndSaysSo) {
    // The temporary streams close at the end of their statements, so both files are complete
    // before a player opens them.
    std::ofstream(folder.file("garbage.m4r"), std::ios::binary) << std::string(4096, '\x5a');
    std::ofstream(folder.file("empty.m4r"), std::ios::binary).flush();
    // A worker tries its item as soon as the player exists, not only during an advance, so
    // `failures` needs a lock where `ends` does not.
    std::mutex mutex;
    std::vector<const void*> failures;
    auto failureSubscription = NotificationCenter::defaultCenter().addObserver(
        AVPlayerItemFailedToPlayToEndTimeNotification, nullptr, [&](const Notification& notice) {
            std::lock_guard lock(mutex);
            failures.push_back(notice.object);
        });
    // Counting by sender keeps each case apart from the failures of earlier ones.
    auto failuresOf = [&](const void* sender) {
        std::lock_guard lock(mutex);
        return std::count(failures.begin(), failures.end(), sender);
    };
    struct Case {
        const char* name;
        std::string path;
        MediaPlayer::Status status;
    };
    const std::vector<Case> cases = {
        {"missing", folder.file("missing.wav"), MediaPlayer::Status::Failed},
        {"not a sound", folder.file("garbage.m4r"), MediaPlayer::Status::Failed},
        {"empty", folder.file("empty.m4r"), MediaPlayer::Status::Failed},
        {"a tone", folder.file("tone.wav"), MediaPlayer::Status::ReadyToPlay},
    };
    std::vector<std::shared_ptr<MediaPlayerItem>> items;  // kept, so no later item takes an earlier address
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto tried = items.emplace_back(MediaPlayerItem::createWithPath(c.path));
        auto tries = MediaPlayer::create(tried);
        // Each call waits a little for the worker; a loaded machine may need a few.
        auto status = tries->status();
        for (int i = 0; i < 10 && status == MediaPlayer::Status::Unknown; ++i) status = tries->status();
        EXPECT_EQ(status, c.status);
        const long expected = c.status == MediaPlayer::Status::Failed ? 1 : 0;
        // Playing an item that has already failed must not post a second notice. For the tone, 0.5
        // seconds is too short to reach an end.
        tries->play();
        RunLoop::main().runFor(0.5);
        tries.reset();  // the worker has ended: nothing more can be posted
        EXPECT_EQ(failuresOf(tried.get()), expected);
    }
    EXPECT_TRUE(ends.empty());
    // The fixture's player was never started here: being ready depends on opening the item, not on
    // playing it.
    EXPECT_EQ(player->status(), MediaPlayer::Status::ReadyToPlay);
}

}  // namespace

}  // namespace kit
