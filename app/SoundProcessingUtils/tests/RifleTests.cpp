// The offline render: block counts and progress, direction, the target file, preview equal to render, and
// the failures (unwritable target, a write failing part-way, the last reference dropped off the main thread).
#include <gtest/gtest.h>

#include <sched.h>
#include <signal.h>
#include <sys/resource.h>

#include <cmath>
#include <filesystem>
#include <fstream>

extern "C" {
#include <libavformat/avformat.h>
}

#include "app/SoundProcessingUtils/tests/ChainFixture.h"
#include "kit/foundation/system/FileManager.h"
#include "kit/media/AudioFileDecoder.h"

using namespace tunavo;

using chaintest::kRate;

namespace {

class RifleTest : public chaintest::ChainTest {
protected:
    std::shared_ptr<SoundPlayer> chainOver(const std::string& path) {
        auto chain = SoundPlayer::initWithSoundURL(path);
        chain->setFadeIn(true);
        chain->setFadeOut(true);
        chain->setFadeDistanceRange(0.05f);
        return chain;
    }

    // The file's duration as a player reads it: the container's, after its edit list has trimmed the
    // encoder's priming and padding. Negative when the file cannot be read.
    static double containerSeconds(const std::string& path) {
        AVFormatContext* format = nullptr;
        if (avformat_open_input(&format, path.c_str(), nullptr, nullptr) < 0) return -1;
        double seconds = -1;
        if (avformat_find_stream_info(format, nullptr) >= 0 && format->duration != AV_NOPTS_VALUE)
            seconds = double(format->duration) / AV_TIME_BASE;
        avformat_close_input(&format);
        return seconds;
    }

    // The names in the folder that start with a dot: temporary files left behind.
    std::vector<std::string> hiddenFiles() const {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(folder.path()))
            if (entry.path().filename().string().rfind(".", 0) == 0) names.push_back(entry.path().string());
        return names;
    }

    // In a child process: renders with a file size limit the encoder passes part-way over an older
    // ringtone; 0 when the render failed, said so once with the write's reason and left the older
    // ringtone as it was, with no temporary file beside it.
    int renderUnderFileSizeLimit(const std::string& source, const std::string& target) {
        signal(SIGXFSZ, SIG_IGN);
        std::ofstream(target) << "an older ringtone";
        rlimit limit{16384, 16384};
        setrlimit(RLIMIT_FSIZE, &limit);
        auto chain = chainOver(source);
        chain->selectPlayableChunkFrom(0.0f, 1.0f);
        render(chain, target);
        const bool failed = recorder->endings == std::vector<std::string>{"rifleFailed"};
        const bool kept = kit::testing::readText(target) == "an older ringtone" && hiddenFiles().empty();
        const bool reason = chain->rifleError() &&
                            chain->rifleError()->description.find("File too large") != std::string::npos;
        std::fprintf(stderr, "failed %d kept %d reason %d blocks %d\n", failed, kept, reason, blocks);
        return failed && kept && reason && blocks > 1 ? 0 : 1;
    }
};

}  // namespace

TEST_F(RifleTest, BlocksAndProgressFollowTheSelectionsLength) {
    const auto source = makeFile("fifty.wav", 50.0);
    auto chain = chainOver(source);
    struct Case {
        const char* name;
        float from, to;
        uint32_t capped;  // frames in the file when the selection is too long; 0: the whole selection
        int blocks;
        std::vector<float> progress;  // empty: only the last one is checked
        float last;
    };
    const Case cases[] = {
        {"10 s", 0.0f, 0.2f, 0, 216, {}, 1.0f},
        {"30 to 40 s", 0.6f, 0.8f, 0, 216, {}, 1.0f},
        {"40 s", 0.0f, 0.8f, 0, 862, {}, 1.0f},
        {"41 s is capped", 0.0f, 0.82f, 1761951, 861, {}, 1.0f},
        {"0.2 s", 0.0f, 0.004f, 0, 5, {0.0f, 0.23f, 0.46f, 0.69f, 0.92f, 1.16f}, 1.16f},
    };
    std::vector<float> tenSeconds;
    for (const auto& c : cases) {
        recorder = std::make_shared<chaintest::RenderRecorder>();
        chain->selectPlayableChunkFrom(c.from, c.to);
        render(chain, folder.file("out.m4r"));
        EXPECT_EQ(recorder->endings, std::vector<std::string>{"fileRifled"}) << c.name;
        EXPECT_EQ(blocks, c.blocks) << c.name;
        ASSERT_FALSE(recorder->progress.empty()) << c.name;
        EXPECT_EQ(recorder->progress.front(), 0.0f) << c.name;
        EXPECT_FLOAT_EQ(recorder->progress.back(), c.last) << c.name;
        if (!c.progress.empty()) {
            EXPECT_EQ(recorder->progress, c.progress) << c.name;
        }
        for (size_t i = 1; i < recorder->progress.size(); ++i)
            ASSERT_GT(recorder->progress[i], recorder->progress[i - 1]) << c.name;
        // The file holds the selection and nothing after it: its duration is the selection's within one
        // AAC frame, and a ringtone is never over 40 seconds.
        const uint32_t frames = c.capped ? c.capped : chain->player()->croppedLengthInFrames();
        EXPECT_EQ(rendered[0].size(), frames) << c.name;
        const double seconds = containerSeconds(folder.file("out.m4r"));
        EXPECT_NEAR(seconds, double(frames) / kRate, 1024.0 / kRate) << c.name;
        EXPECT_LE(seconds, 40.0) << c.name;
        if (std::string(c.name) == "10 s") tenSeconds = recorder->progress;
        if (std::string(c.name) == "30 to 40 s") {
            EXPECT_EQ(recorder->progress, tenSeconds);
        }
    }
    EXPECT_EQ(chain->sourceOutputPath(), folder.file("out.m4r"));
    auto decoded = kit::AudioFileDecoder::loadWhole(folder.file("out.m4r"), kit::engineStreamFormat());
    ASSERT_TRUE(decoded);
    EXPECT_NEAR(double(decoded->frames), 8820.0, 1024.0);
}

// The 40-second cap close to its edge: a whole file selected, a frame or a block's worth either side of
// 40 seconds (1,764,000 frames). Up to the cap the file holds the selection; from one frame past it to a
// block past it, exactly 40 seconds; from a block past it on, a block and one frame less.
TEST_F(RifleTest, TheFortySecondCapHoldsCloseToItsEdge) {
    constexpr uint32_t kCap = 40 * kRate;
    struct Case {
        uint32_t selection;  // frames in the file, all of it selected
        uint32_t written;
    };
    const Case cases[] = {
        {kCap - 1, kCap - 1}, {kCap, kCap},           {kCap + 1, kCap},
        {kCap + 2047, kCap},  {kCap + 2048, 1761951}, {kCap + 2049, 1761951},
    };
    for (const Case& c : cases) {
        const auto source = folder.file("edge.wav");
        mediatest::writeWav(source, c.selection, int(kRate), mediatest::tone);
        auto chain = chainOver(source);
        chain->selectPlayableChunkFrom(0.0f, 1.0f);
        ASSERT_EQ(chain->player()->croppedLengthInFrames(), c.selection);
        recorder = std::make_shared<chaintest::RenderRecorder>();
        render(chain, folder.file("out.m4r"));
        ASSERT_EQ(recorder->endings, std::vector<std::string>{"fileRifled"}) << c.selection;
        EXPECT_EQ(rendered[0].size(), c.written) << c.selection;
        EXPECT_EQ(blocks, int((c.written + 2047) / 2048)) << c.selection;
        EXPECT_FLOAT_EQ(recorder->progress.back(), 1.0f) << c.selection;
        EXPECT_LE(containerSeconds(folder.file("out.m4r")), 40.0 + 1024.0 / kRate) << c.selection;
    }
}

// With the pitch shifted either way the render starts with the selection's first frame and ends with its
// last: a tone inside the selection starts and stops where it does in the source, within 5 ms.
TEST_F(RifleTest, APitchShiftedRenderIsAlignedWithTheSelection) {
    // Three seconds: silence, a steady tone from 1 s to 2 s, silence.
    const auto source = makeFile("burst.wav", 3.0, [](uint32_t frame, int) {
        const bool on = frame >= kRate && frame < 2 * kRate;
        return on ? int16_t(8000.0 * std::sin(2.0 * M_PI * 440.0 * frame / kRate)) : int16_t(0);
    });
    auto chain = chainOver(source);
    chain->setFadeIn(false);
    chain->setFadeOut(false);
    const double tolerance = 0.005 * kRate;
    for (float pitch : {-6.0f, 6.0f}) {  // the editor's range
        recorder = std::make_shared<chaintest::RenderRecorder>();
        chain->setPitchMutation(pitch);
        chain->selectPlayableChunkFrom(0.2f, 0.8f);
        render(chain, folder.file("out.m4r"));
        ASSERT_EQ(recorder->endings, std::vector<std::string>{"fileRifled"}) << pitch;
        ASSERT_EQ(rendered[0].size(), chain->player()->croppedLengthInFrames()) << pitch;
        const auto& left = rendered[0];
        const auto loud = [](int16_t sample) { return std::abs(sample) > 4000; };
        const auto first = std::find_if(left.begin(), left.end(), loud);
        const auto last = std::find_if(left.rbegin(), left.rend(), loud);
        ASSERT_NE(first, left.end()) << pitch;
        const double start = chain->player()->croppedStartFrame();
        EXPECT_NEAR(double(first - left.begin()), kRate - start, tolerance) << "onset, pitch " << pitch;
        EXPECT_NEAR(double(left.rend() - last), 2 * kRate - start, tolerance) << "end, pitch " << pitch;
    }
}

TEST_F(RifleTest, AReversedRenderStartsWithTheLastFrameAndReplacesTheTarget) {
    auto chain = chainOver(makeFile("one.wav", 1.0));
    const auto target = folder.file("out.m4r");
    std::ofstream(target) << "an older ringtone";
    chain->setFadeIn(false);
    chain->setFadeOut(false);
    chain->setIsReverse(true);
    chain->selectPlayableChunkFrom(0.5f, 1.0f);
    render(chain, target);
    ASSERT_EQ(recorder->endings, std::vector<std::string>{"fileRifled"});
    EXPECT_EQ(rendered[0][0], mediatest::tone(kRate - 1, 0));
    EXPECT_EQ(rendered[1][0], mediatest::tone(kRate - 1, 1));
    EXPECT_EQ(rendered[0][22049], mediatest::tone(22050, 0));
    EXPECT_TRUE(kit::AudioFileDecoder::loadWhole(target, kit::engineStreamFormat()));
}

// Only a regular file is replaced: a folder in the target's place fails the render (with a reason) and
// keeps what it holds, and nothing is left beside it.
TEST_F(RifleTest, ATargetThatIsAFolderFailsAndKeepsWhatItHolds) {
    auto chain = chainOver(makeFile("one.wav", 1.0));
    const auto target = folder.file("Ringtones");
    kit::testing::writeText(target + "/keep.m4r", "kept");
    render(chain, target);
    EXPECT_EQ(recorder->endings, std::vector<std::string>{"rifleFailed"});
    ASSERT_TRUE(chain->rifleError());
    EXPECT_NE(chain->rifleError()->description.find("a folder"), std::string::npos)
        << chain->rifleError()->toString();
    EXPECT_EQ(kit::testing::readText(target + "/keep.m4r"), "kept");
    EXPECT_EQ(hiddenFiles(), std::vector<std::string>{});
}

TEST_F(RifleTest, ATargetInAMissingFolderFailsAndPreviewGoesOn) {
    auto chain = chainOver(makeFile("one.wav", 1.0));
    engine->start();
    render(chain, folder.file("missing/out.m4r"));
    EXPECT_EQ(recorder->progress, std::vector<float>{0.0f});
    EXPECT_EQ(recorder->endings, std::vector<std::string>{"rifleFailed"});
    EXPECT_TRUE(engine->running());
    chain->selectPlayableChunkFrom(0.0f, 1.0f);
    chain->play();
    const size_t start = heardFrames();
    kit::RunLoop::main().runFor(0.5);
    EXPECT_GT(std::count_if(heard[0].begin() + long(start), heard[0].end(), [](int16_t s) { return s != 0; }),
              10000);
}

// The preview's output and the render's blocks carry the same samples for the same chain, once the pitch
// unit's latency (the silence the live preview plays before the selection) is taken out of the preview.
namespace {

// Every thread of the process made to run on the processors of `set` (threads made later inherit it from
// the thread that makes them).
bool pinProcess(const cpu_set_t& set) {
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/task"))
        if (sched_setaffinity(pid_t(std::stoi(entry.path().filename().string())), sizeof(set), &set) != 0)
            return false;
    return true;
}

}  // namespace

// A render on one processor (no helper thread, no writer thread) gives the samples of a render on several,
// shifted either way and reversed.
TEST_F(RifleTest, ARenderOnOneProcessorGivesTheSamplesOfOneOnSeveral) {
    cpu_set_t all;
    CPU_ZERO(&all);
    ASSERT_EQ(sched_getaffinity(0, sizeof(all), &all), 0);
    if (CPU_COUNT(&all) < 2) GTEST_SKIP() << "one processor only: there is no other render to compare";
    cpu_set_t one;
    CPU_ZERO(&one);
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu)
        if (CPU_ISSET(cpu, &all)) {
            CPU_SET(cpu, &one);
            break;
        }
    auto chain = chainOver(makeFile("three.wav", 3.0));
    chain->selectPlayableChunkFrom(0.1f, 0.9f);
    struct Case {
        float pitch;
        bool reverse;
    };
    for (const Case c : {Case{6, false}, Case{-6, true}}) {
        SCOPED_TRACE(std::to_string(c.pitch) + (c.reverse ? " semitones, reversed" : " semitones"));
        chain->setPitchMutation(c.pitch);
        chain->setIsReverse(c.reverse);
        std::vector<int16_t> got[2][2];  // [on one processor][channel]
        uint32_t latency[2] = {};
        for (const bool alone : {false, true}) {
            ASSERT_TRUE(pinProcess(alone ? one : all));
            recorder = std::make_shared<chaintest::RenderRecorder>();
            render(chain, folder.file("out.m4r"));
            ASSERT_TRUE(pinProcess(all));
            ASSERT_EQ(recorder->endings, std::vector<std::string>{"fileRifled"});
            latency[alone] = chain->pitchFilter()->latencyFrames();
            for (int ch = 0; ch < 2; ++ch) got[alone][ch] = rendered[ch];
        }
        EXPECT_LT(latency[1], latency[0]) << "on one processor the unit has no helper and its lag";
        for (int ch = 0; ch < 2; ++ch) {
            ASSERT_EQ(got[1][ch].size(), chain->player()->croppedLengthInFrames());
            EXPECT_TRUE(got[1][ch] == got[0][ch]) << "channel " << ch;
        }
    }
}

TEST_F(RifleTest, PreviewSoundsExactlyAsTheRender) {
    auto chain = chainOver(makeFile("three.wav", 3.0));
    struct Case {
        float pitch;
        bool reverse;
    };
    for (const Case c : {Case{0, false}, Case{0, true}, Case{6, false}, Case{-6, true}}) {
        chain->setPitchMutation(c.pitch);
        chain->setIsReverse(c.reverse);
        chain->selectPlayableChunkFrom(0.2f, 0.6f);
        const size_t start = heardFrames();
        chain->play();
        kit::RunLoop::main().runFor(2.0);
        ASSERT_FALSE(chain->playing());
        const size_t latency = c.pitch != 0 ? chain->pitchFilter()->latencyFrames() : 0;
        if (c.pitch != 0) {
            EXPECT_GT(latency, 0u);
        }
        recorder = std::make_shared<chaintest::RenderRecorder>();
        render(chain, folder.file("out.m4r"));
        ASSERT_EQ(recorder->endings, std::vector<std::string>{"fileRifled"});
        ASSERT_EQ(rendered[0].size(), chain->player()->croppedLengthInFrames()) << "exactly the selection";
        ASSERT_GE(heardFrames() - start, latency + rendered[0].size());
        for (int ch = 0; ch < 2; ++ch) {
            const auto from = heard[ch].begin() + long(start + latency);
            const std::vector<int16_t> preview(from, from + long(rendered[ch].size()));
            ASSERT_EQ(preview, rendered[ch])
                << "pitch " << c.pitch << " reverse " << c.reverse << " channel " << ch;
        }
        EXPECT_GT(std::count_if(rendered[0].begin(), rendered[0].end(), [](int16_t s) { return s != 0; }),
                  30000);
    }
}

// A write failing part-way (the file size limit reached) must not pass for a finished ringtone.
TEST_F(RifleTest, AWriteFailingPartWayEndsTheRenderWithoutAFile) {
    const auto source = makeFile("ten.wav", 10.0);
    const auto target = folder.file("out.m4r");
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The child runs this test's set-up again and ends with _Exit, past the tear-down: it removes its own
    // folder before it goes.
    EXPECT_EXIT(
        {
            const int code = renderUnderFileSizeLimit(source, target);
            std::error_code ignored;
            std::filesystem::remove_all(folder.path(), ignored);
            std::_Exit(code);
        },
        ::testing::ExitedWithCode(0), "failed 1 kept 1 reason 1");
}

// The render task may hold the last reference to the chain; its teardown still runs on the main thread
// (the engine asserts it).
TEST_F(RifleTest, TheLastReferenceDroppedByTheRenderTearsDownOnTheMainThread) {
    auto chain = chainOver(makeFile("one.wav", 1.0));
    const auto group = chain->samplerCroup();
    std::weak_ptr<SoundPlayer> weak = chain;
    chain->setDelegate(recorder);
    chain->rifleSoundToPath(folder.file("out.m4r"));
    chain.reset();
    ASSERT_TRUE(
        kit::RunLoop::main().runUntil([&] { return weak.expired() && !recorder->endings.empty(); }, 60));
    kit::RunLoop::main().runUntil([] { return false; }, 0.05);
    EXPECT_EQ(recorder->endings, std::vector<std::string>{"fileRifled"});
    EXPECT_FALSE(engine->hasGroup(group));
}
