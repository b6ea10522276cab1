/*
 * Drives the player on generated sound files, with the main loop run by hand under a manual clock,
 * so that sound time passes only as far as a test runs it. One listener serves as delegate of both
 * the player and the repeat relay, which puts the callbacks of the two into a single ordered list.
 * The tests compare that list, the playing and paused flags and the relay's counter after each
 * action. They cover the state changes, files that cannot be decoded, the end of a sound in both
 * repeat modes, stale end notifications and the move to the background.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <thread>

#include "app/Browsing/TNVAudioPlayer.h"
#include "app/Browsing/TNVRepeatModeRelay.h"
#include "kit/base/Thread.h"
#include "kit/foundation/loop/ManualClockScope.h"
#include "kit/foundation/loop/NotificationCenter.h"
#include "kit/foundation/loop/RunLoop.h"
#include "kit/media/tests/MediaFixtures.h"

using namespace tunavo;

namespace {

// The screen's side: records every callback and whether it came on the main thread.
class Listener : public TNVAudioPlayerDelegate, public TNVRepeatModeRelayDelegate {
public:
    std::vector<std::string> events;
    int blocksAsked = 0;
    int ticks = 0;
    bool allOnMain = true;

    // Counts how often a player asks for a time block, apart from how often the block runs. The
    // block holds a plain pointer to the listener, so the listener must outlive the players; the
    // fixture keeps it until after a test's local players are gone.
    std::function<void(double)> periodicTimeObserverCallback() override {
        ++blocksAsked;
        return [this](double) {
            // A null event checks the thread without adding to the list, so ticks never disturb
            // the expected sequences.
            note(nullptr);
            ++ticks;
        };
    }
    void playerStopped(TNVAudioPlayer&) override { note("stopped"); }
    void playerStarted(TNVAudioPlayer&) override { note("started"); }
    void playerFailed(TNVAudioPlayer&) override { note("failed"); }
    void playNextTrack() override { note("next"); }
    // Any mode other than 1 is recorded as "mode 0", so the text does not tell 0 from another
    // number.
    void switchedRepeatMode(TNVRepeatModeRelay& relay) override {
        note(relay.repeatMode() == 1 ? "mode 1" : "mode 0");
    }

private:
    void note(const char* event) {
        // Once false this stays false, so one check at the end of a test covers every callback
        // before it.
        allOnMain = allOnMain && kit::isMainThread();
        if (event) events.push_back(event);
    }
};

class AudioPlayerTest : public ::testing::Test {
protected:
    void SetUp() override {
        // 132300 samples at 44100 per second last three seconds, longer than any run of the loop
        // on this file, so it never reaches its end by itself.
        mediatest::writeWav(folder.file("long.wav"), 44100 * 3, 44100, mediatest::tone);
        // A twentieth of a second: short enough for hundreds of ends.
        mediatest::writeWav(folder.file("short.wav"), 2205, 44100, mediatest::tone);
        listener = std::make_shared<Listener>();
        relay = TNVRepeatModeRelay::create();
        relay->setDelegate(listener);
    }
    // Setting the relay is part of making a player, because handing it to another player starts
    // its count again.
    std::shared_ptr<TNVAudioPlayer> makePlayer(const char* name) {
        auto player = TNVAudioPlayer::create(kit::Url::fileUrl(folder.file(name)), listener);
        player->setRepeatRelay(relay);
        return player;
    }

    // Members are destroyed in reverse order: relay and listener first, then the clock, and the
    // folder with the sound files last.
    mediatest::TempFolder folder;
    kit::ManualClockScope clock;
    std::shared_ptr<Listener> listener;
    std::shared_ptr<TNVRepeatModeRelay> relay;
};

TEST_F(AudioPlayerTest, PlayPauseStopAndTheRelayTellExactlyWhatChanged) {
    auto player = makePlayer("long.wav");
    struct Step {
        const char* name;
        std::function<void(TNVAudioPlayer&)> action;
        std::vector<std::string> events;
        bool playing;
        bool paused;
    };
    // The steps share one player, so each starts from the state the one before it left and their
    // order matters. Pausing tells "stopped" while a plain stop tells nothing, and a pause while
    // stopped still sets the paused flag.
    const std::vector<Step> steps = {
        {"play", [](TNVAudioPlayer& p) { p.play(); }, {"started"}, true, false},
        {"play again", [](TNVAudioPlayer& p) { p.play(); }, {}, true, false},
        {"pause", [](TNVAudioPlayer& p) { p.pause(); }, {"stopped"}, false, true},
        {"play after pause", [](TNVAudioPlayer& p) { p.play(); }, {"started"}, true, false},
        {"stop", [](TNVAudioPlayer& p) { p.stop(); }, {}, false, false},
        {"stop again", [](TNVAudioPlayer& p) { p.stop(); }, {}, false, false},
        {"pause while stopped", [](TNVAudioPlayer& p) { p.pause(); }, {}, false, true},
        {"play after stop", [](TNVAudioPlayer& p) { p.play(); }, {"started"}, true, false},
        {"stopped by the relay",
         [](TNVAudioPlayer& p) { p.stoppedByRepeatRelay(); },
         {"stopped"},
         false,
         false},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.name);
        listener->events.clear();
        step.action(*player);
        // The loop has not run since the action, so the callbacks must come from within the call
        // itself.
        EXPECT_EQ(listener->events, step.events);
        EXPECT_EQ(player->isPlaying(), step.playing);
        EXPECT_EQ(player->isPaused(), step.paused);
    }
    // The first play and the play after stop each ask for a block; the play after pause goes on
    // with the player already built and asks for none.
    EXPECT_EQ(listener->blocksAsked, 2) << "a new time block for the rebuilt player";

    player->play();
    // No step above runs the loop, so the single tick counted below comes from this second and a
    // half.
    kit::RunLoop::main().runFor(1.5);
    EXPECT_NEAR(player->audioPlayer()->currentTime(), 1.5, 0.03)
        << "a rebuilt player starts from the beginning";
    EXPECT_EQ(listener->ticks, 1);
}

// A file that cannot be played never counts as playing: play tells the failure instead of a start, every
// time it is tried, the player stays idle and the clock moving plays nothing.
TEST_F(AudioPlayerTest, AFileThatCannotBePlayedLeavesThePlayerIdle) {
    std::ofstream(folder.file("damaged.m4r"), std::ios::binary) << std::string(2048, '\x21');
    std::ofstream(folder.file("empty.m4r"), std::ios::binary).flush();
    struct Case {
        const char* file;
        std::vector<std::string> events;  // of each play
    };
    const std::vector<Case> cases = {
        {"damaged.m4r", {"failed"}},
        {"empty.m4r", {"failed"}},
        {"missing.m4r", {"failed"}},
        {"long.wav", {"started"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        auto player = makePlayer(c.file);
        // The second attempt shows that a failure is told again and not remembered in silence.
        for (int attempt = 0; attempt < 2; ++attempt) {
            listener->events.clear();
            player->play();
            // Half a second of clock would bring out a late start or a second failure.
            kit::RunLoop::main().runFor(0.5);
            EXPECT_EQ(listener->events, c.events);
            const bool plays = c.events == std::vector<std::string>{"started"};
            EXPECT_EQ(player->isPlaying(), plays);
            EXPECT_EQ(bool(player->audioPlayer()), plays) << "a failed player keeps nothing built";
            EXPECT_FALSE(player->isPaused());
            // Without this stop the second play would find the sound already playing and tell
            // nothing, and the expected "started" would be missing.
            if (plays) player->stop();
        }
    }
    EXPECT_TRUE(listener->allOnMain);
}

TEST_F(AudioPlayerTest, RelayModeAndCounterRules) {
    listener->events.clear();
    // A new relay is already in mode 0, so this call is no change and tells nothing.
    relay->setRepeatMode(0);
    relay->setRepeatMode(1);
    relay->setRepeatMode(1);
    // Leaving mode 1 for an unknown number is told once, and the listener writes it down as "mode
    // 0".
    relay->setRepeatMode(5);
    EXPECT_EQ(listener->events, (std::vector<std::string>{"mode 1", "mode 0"}));

    relay->setRepeatMode(1);
    auto player = makePlayer("short.wav");
    player->play();
    // One run passes one end of the sound, although 0.1 seconds would hold two lengths of it; two
    // runs therefore make a count of 2.
    kit::RunLoop::main().runFor(0.1);
    kit::RunLoop::main().runFor(0.1);
    EXPECT_EQ(relay->repeatCounter(), 2);
    player->setRepeatRelay(relay);
    EXPECT_EQ(relay->repeatCounter(), 2) << "the same relay again keeps its count";
    relay->setRepeatMode(0);
    relay->setRepeatMode(1);
    EXPECT_EQ(relay->repeatCounter(), 2) << "a mode change keeps the count";
    // The count falls to 0 as soon as the new player gets the relay, before it has played
    // anything.
    auto next = makePlayer("short.wav");
    EXPECT_EQ(relay->repeatCounter(), 0) << "a new player starts the count again";
}

TEST_F(AudioPlayerTest, InModeZeroTheEndStopsThePlayerThenAsksForTheNextSound) {
    auto player = makePlayer("short.wav");
    player->play();
    // Drops the "started" of the play above, so only what the end causes is compared.
    listener->events.clear();
    kit::RunLoop::main().runFor(0.2);
    EXPECT_EQ(listener->events, (std::vector<std::string>{"stopped", "next"}));
    EXPECT_FALSE(player->audioPlayer());
    EXPECT_TRUE(listener->allOnMain);
}

TEST_F(AudioPlayerTest, ARepeatedSoundIsHeardAtMost999TimesInARow) {
    relay->setRepeatMode(1);
    auto player = makePlayer("short.wav");
    player->play();
    listener->events.clear();
    int advances = 0;
    // The limit of 1200 ends the loop if the repeats never stop; the count check below then fails
    // instead of the test hanging.
    while (player->audioPlayer() && advances < 1200) {
        kit::RunLoop::main().runFor(0.1);
        ++advances;
        if (advances == 500) {
            EXPECT_TRUE(listener->events.empty()) << "repeats seek back without callbacks";
        }
    }
    // Ends 1 to 998 each seek back to the start, and end 999 stops the player and clears the
    // counter. Unlike an end in mode 0, this one does not ask for the next sound.
    EXPECT_EQ(advances, 999) << "one end per advance: the first play and 998 repeats";
    EXPECT_EQ(listener->events, (std::vector<std::string>{"stopped"}));
    EXPECT_EQ(relay->repeatCounter(), 0);
    EXPECT_TRUE(listener->allOnMain);
}

TEST_F(AudioPlayerTest, AnEndThatNoLongerBelongsToThePlayerChangesNothing) {
    auto player = makePlayer("long.wav");
    player->play();
    // Holding the old item keeps its address from being given to the new one, which would make the
    // outdated sender look current.
    auto oldItem = player->audioPlayer()->currentItem();
    player->stop();
    player->play();  // a new player, a new item
    listener->events.clear();
    struct Case {
        const char* name;
        std::function<void()> prepare;
        const void* sender;
    };
    // The second sender is read here, before its case pauses the player; it stays valid because a
    // pause keeps the built player and its item.
    const std::vector<Case> cases = {
        {"the item of a player rebuilt since", [] {}, oldItem.get()},
        {"the current item while paused", [&] { player->pause(); },
         player->audioPlayer()->currentItem().get()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        c.prepare();
        // Cleared again after the preparation, since the pause itself tells "stopped".
        listener->events.clear();
        // The end is posted from another thread, and the loop runs only after the join, so work
        // passed on to the main thread gets its turn before the checks.
        std::thread([&] {
            kit::NotificationCenter::defaultCenter().post(kit::AVPlayerItemDidPlayToEndTimeNotification,
                                                          c.sender);
        }).join();
        kit::RunLoop::main().runFor(0.05);
        EXPECT_TRUE(listener->events.empty());
        // The relay is in mode 0, where an accepted end would have dropped the built player and
        // told "stopped" and "next".
        EXPECT_TRUE(player->audioPlayer());
        EXPECT_EQ(relay->repeatCounter(), 0);
    }

    // A released player's end is dropped as well.
    auto item = player->audioPlayer()->currentItem();
    // The item taken above outlives the player, so the sender's address is still valid when the
    // end is posted.
    player.reset();
    std::thread([&] {
        kit::NotificationCenter::defaultCenter().post(kit::AVPlayerItemDidPlayToEndTimeNotification,
                                                      item.get());
    }).join();
    kit::RunLoop::main().runFor(0.05);
    EXPECT_TRUE(listener->events.empty());
}

TEST_F(AudioPlayerTest, EnteringTheBackgroundPausesAPlayingPlayerOnly) {
    auto player = makePlayer("long.wav");
    player->play();
    listener->events.clear();
    kit::NotificationCenter::defaultCenter().post(kit::UIApplicationDidEnterBackgroundNotification);
    EXPECT_EQ(listener->events, (std::vector<std::string>{"stopped"}));
    EXPECT_TRUE(player->isPaused());
    // The player is already paused, so a second move to the background tells nothing, and the
    // return to the foreground does not resume it.
    kit::NotificationCenter::defaultCenter().post(kit::UIApplicationDidEnterBackgroundNotification);
    kit::NotificationCenter::defaultCenter().post(kit::UIApplicationWillEnterForegroundNotification);
    EXPECT_EQ(listener->events, (std::vector<std::string>{"stopped"}));
    EXPECT_FALSE(player->isPlaying());
}

}  // namespace
