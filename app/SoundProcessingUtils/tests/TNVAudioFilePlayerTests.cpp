// The file player's selection arithmetic, its render function (fades, reverse, the end of play) and its
// stop notice, rendered through the engine's offline path on the main thread.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <thread>
#include <vector>

#include "app/SoundProcessingUtils/TNVAudioFilePlayer.h"
#include "app/SoundProcessingUtils/tests/ChainFixture.h"
#include "kit/base/Log.h"

using namespace tunavo;

using chaintest::kRate;

namespace {

class PlayerTest : public chaintest::ChainTest {
protected:
    std::shared_ptr<TNVAudioFilePlayer> load(const std::string& path) {
        auto player = TNVAudioFilePlayer::audioFilePlayerWithURL(path, engine);
        EXPECT_TRUE(player);
        group = engine->createChannelGroup();
        (*player)->setChannelIsPlaying(false);
        engine->addChannels({*player}, group);
        return *player;
    }

    // Renders `frames` frames of the engine's output and lets the main loop take the notices.
    std::vector<int16_t> renderFrames(uint32_t frames, int channel = 0) {
        kit::AudioBufferStorage out(2, frames);
        kit::AudioTimeStamp time;
        engine->renderMainOutput(time, frames, out.list());
        kit::RunLoop::main().runUntil([] { return false; }, 0.01);
        return {out.samples(uint32_t(channel)), out.samples(uint32_t(channel)) + frames};
    }

    kit::AudioChannelGroup group = 0;
};

}  // namespace

TEST_F(PlayerTest, FadeLengthFollowsTheSelection) {
    auto player = load(makeFile("forty.wav", 40.0));
    ASSERT_EQ(player->lengthInFrames(), 40 * kRate);
    EXPECT_EQ(player->fadeFrames(), uint32_t(0.05f * float(40 * kRate)));  // as loaded: 5% of the file
    struct Case {
        const char* name;
        float end;
        float range;  // set before the selection, or -1 to leave it
        uint32_t fade;
    };
    const Case cases[] = {
        {"10 s: the one-second floor wins", 0.25f, -1, 44100},
        {"1 s: the selection over 2.1 wins", 0.025f, -1, 21000},
        {"40 s: 5% of the selection", 1.0f, -1, 88200},
    };
    for (const auto& c : cases) {
        player->setEndOnPercent(c.end);
        EXPECT_EQ(player->fadeFrames(), c.fade) << c.name;
    }
    player->setEndOnPercent(0.025f);
    player->setFadeDistanceRange(0.05f);
    EXPECT_EQ(player->fadeFrames(), 2205u) << "the range alone has no floor or cap";
    player->setStartFromPercent(0.0001f);
    player->setStartFromPercent(0.0f);
    EXPECT_EQ(player->fadeFrames(), 21000u) << "the next fraction change brings both back";
}

TEST_F(PlayerTest, RefusesFractionsOutOfRangeOrOnTheWrongSide) {
    auto player = load(makeFile("two.wav", 2.0));
    player->setStartFromPercent(0.25f);
    player->setEndOnPercent(0.75f);
    const std::pair<const char*, std::function<void()>> refused[] = {
        {"start at 1", [&] { player->setStartFromPercent(1.0f); }},
        {"start past the end", [&] { player->setStartFromPercent(0.8f); }},
        {"start at the end", [&] { player->setStartFromPercent(0.75f); }},
        {"negative start", [&] { player->setStartFromPercent(-0.1f); }},
        {"end at 0", [&] { player->setEndOnPercent(0.0f); }},
        {"end at the start", [&] { player->setEndOnPercent(0.25f); }},
        {"end past 1", [&] { player->setEndOnPercent(1.1f); }},
        {"fade range 0.5", [&] { player->setFadeDistanceRange(0.5f); }},
        {"negative fade range", [&] { player->setFadeDistanceRange(-0.1f); }},
    };
    for (const auto& [name, change] : refused) {
        change();
        EXPECT_EQ(player->startFromPercent(), 0.25f) << name;
        EXPECT_EQ(player->endOnPercent(), 0.75f) << name;
        EXPECT_EQ(player->croppedStartFrame(), 22050u) << name;
        EXPECT_EQ(player->croppedLengthInFrames(), 44100u) << name;
        EXPECT_EQ(player->fadeDistanceRange(), 0.05f) << name;
    }
}

TEST_F(PlayerTest, ReversedPlayStartsAtTheLastFrameAndEndsOnTheFirst) {
    const auto path = makeFile("one.wav", 1.0);
    auto player = load(path);
    player->setFadeIn(false);
    player->setFadeOut(false);
    player->setStartFromPercent(0.5f);  // S = 22,050, the selection ends at the file's end
    player->setReverse(true);
    EXPECT_EQ(player->playhead(), int32_t(kRate));
    player->setChannelIsPlaying(true);
    auto out = renderFrames(22050 + 100);
    EXPECT_EQ(out[0], mediatest::tone(kRate - 1, 0));
    EXPECT_EQ(out[22049], mediatest::tone(22050, 0));
    EXPECT_EQ(out[22050], 0);
}

TEST_F(PlayerTest, FadesStartSilentAndRampByOneOverFPerFrame) {
    auto player = load(makeFile("flat.wav", 2.0, [](uint32_t, int) { return int16_t(10000); }));
    player->setEndOnPercent(0.5f);  // 1 s: F = 21,000
    const uint32_t fade = player->fadeFrames();
    ASSERT_EQ(fade, 21000u);
    for (bool reverse : {false, true}) {
        player->setReverse(reverse);
        player->setChannelIsPlaying(true);
        auto out = renderFrames(kRate);
        EXPECT_EQ(out[0], 0) << "fade-in, reverse " << reverse;
        EXPECT_NEAR(out[1], 10000.0 / fade, 1.0) << reverse;
        EXPECT_NEAR(out[fade / 2], 5000, 2) << reverse;
        EXPECT_EQ(out[fade + 10], 10000) << reverse;
        // Fade-out: each frame 1/F lower than the one before, down to near silence at the end.
        const uint32_t last = kRate - 1;
        EXPECT_NEAR(out[last - 1000] - out[last - 999], 10000.0 / fade, 1.0) << reverse;
        EXPECT_LE(out[last], 2) << reverse;
        EXPECT_FALSE(player->channelIsPlaying());
    }
}

TEST_F(PlayerTest, EndInsideABufferLeavesSilencePostsOneNoticeAndRewinds) {
    auto player = load(makeFile("one.wav", 1.0));
    int finished = 0;
    player->setCompletionBlock([&] { ++finished; });
    for (bool reverse : {false, true}) {
        finished = 0;
        player->setReverse(reverse);
        player->setFadeIn(false);
        player->setFadeOut(false);
        player->setStartFromPercent(0.25f);
        player->setEndOnPercent(0.75f);
        player->setChannelIsPlaying(true);
        renderFrames(20000);
        auto out = renderFrames(4096);  // 2,050 frames of selection are left
        EXPECT_NE(out[2049], 0) << reverse;
        EXPECT_EQ(std::count(out.begin() + 2050, out.end(), 0), 4096 - 2050) << reverse;
        renderFrames(2048);
        EXPECT_EQ(finished, 1) << reverse;
        EXPECT_FALSE(player->channelIsPlaying());
        EXPECT_EQ(player->playhead(), reverse ? 33075 : 11025) << reverse;
    }
}

TEST_F(PlayerTest, SetReverseMovesTheStoppedPlayheadAndFlipsAPlayingOne) {
    auto player = load(makeFile("one.wav", 1.0));
    player->setStartFromPercent(0.25f);
    player->setEndOnPercent(0.75f);
    player->setReverse(true);
    EXPECT_EQ(player->playhead(), 33075);
    player->setReverse(false);
    EXPECT_EQ(player->playhead(), 11025);
    player->setChannelIsPlaying(true);
    renderFrames(1000);
    EXPECT_EQ(player->playhead(), 12025);
    player->setReverse(true);
    EXPECT_EQ(player->playhead(), 12025);
    renderFrames(500);
    EXPECT_EQ(player->playhead(), 11525);
}

TEST_F(PlayerTest, TimeConversionsAndARenderWhileStopped) {
    auto player = load(makeFile("one.wav", 1.0));
    player->setCurrentTime(player->duration());
    EXPECT_EQ(player->playhead(), 0) << "the full duration wraps to frame 0";
    player->setCurrentTime(0.5);
    EXPECT_EQ(player->playhead(), 22050);
    EXPECT_DOUBLE_EQ(player->currentTime(), 0.5);
    player->setStartFromPercent(0.25f);
    player->setCroppedCurrentTime(0.1);
    EXPECT_NEAR(player->playhead(), 11025 + 4410,
                1);  // truncated, so a product just below lands a frame short
    EXPECT_NEAR(player->croppedCurrentTime(), 0.1, 1.0 / kRate);
    const int32_t before = player->playhead();
    auto out = renderFrames(4096);
    EXPECT_EQ(std::count(out.begin(), out.end(), 0), 4096);
    EXPECT_EQ(player->playhead(), before);
}

TEST_F(PlayerTest, AFileThatCannotBeLoadedGivesTheLoadersError) {
    auto player = TNVAudioFilePlayer::audioFilePlayerWithURL(folder.file("missing.wav"), engine);
    ASSERT_FALSE(player);
    EXPECT_EQ(player.error().domain, kit::AudioFileErrorDomain);
}

// The left pin dragged while another thread renders: every call plays inside one published selection and
// inside the file. The loaded buffers end at the file's last frame, so a read past it is an address
// sanitizer report; under the thread sanitizer the selection's publication is checked for races.
TEST_F(PlayerTest, APinDraggedWhileRenderingKeepsEveryReadInsideTheFile) {
    // Each frame holds its own index, so what is played shows where it was read.
    auto player = load(makeFile("ramp.wav", 0.5, [](uint32_t frame, int) { return int16_t(frame); }));
    const uint32_t length = player->lengthInFrames();
    ASSERT_LT(length, 32768u);
    player->setFadeIn(false);
    player->setFadeOut(false);
    player->setLoop(true);
    const float starts[] = {0.0f, 0.95f, 0.5f, 0.99f};
    std::vector<int16_t> selectionStarts;
    for (float start : starts) selectionStarts.push_back(int16_t(uint32_t(start * float(length))));
    player->setChannelIsPlaying(true);

    std::atomic<bool> done{false};
    std::atomic<int> calls{0};
    std::atomic<int> outside{0};
    std::atomic<int> broken{0};
    std::thread renderer([&] {
        constexpr uint32_t kFrames = 512;
        kit::AudioBufferStorage out(2, kFrames);
        kit::AudioTimeStamp time;
        const auto render = player->renderCallback();
        while (!done.load()) {
            out.silence();
            render(player.get(), nullptr, &time, kFrames, &out.list());
            const int16_t* samples = out.samples(0);
            for (uint32_t i = 0; i < kFrames; ++i) {
                if (samples[i] < 0 || uint32_t(samples[i]) >= length) ++outside;
                const bool next = i == 0 || samples[i] == samples[i - 1] + 1 || samples[i] == 0;
                const bool restart = std::find(selectionStarts.begin(), selectionStarts.end(), samples[i]) !=
                                     selectionStarts.end();
                if (!next && !restart) ++broken;
            }
            ++calls;
        }
    });
    // The pins move until the renderer has made its calls. A renderer that gets little of a busy machine's
    // processors makes them slowly while the moves run on, so only a minute and a half without them ends
    // the moves early: the renderer is stuck, and the checks below say so.
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(90);
    for (uint64_t moves = 0; moves < 4000 || calls.load() < 2000; ++moves) {
        player->setStartFromPercent(starts[moves % 4]);
        player->setChannelIsPlaying(true);
        if (moves % 1024 == 0 && std::chrono::steady_clock::now() > giveUp) break;
    }
    done.store(true);
    renderer.join();
    EXPECT_GE(calls.load(), 2000);
    EXPECT_EQ(outside.load(), 0) << "frames read outside the file";
    EXPECT_EQ(broken.load(), 0) << "frames that are neither the next one nor a selection's start";
}
