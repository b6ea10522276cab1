// The engine on the null output under the manual clock: mixing, filters changed while output runs, the
// render-to-main messages, the time-pitch unit and a synchronous stop.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <thread>

#include "kit/base/NoAllocationGuard.h"
#include "kit/base/Thread.h"
#include "kit/foundation/loop/Clock.h"
#include "kit/foundation/loop/RunLoop.h"
#include "kit/media/AudioEngine.h"
#include "kit/media/AudioUnitFilter.h"
#include "kit/media/NullAudioOutput.h"

namespace kit {

namespace {

// A channel that writes constant samples, or a sine of a given period, and counts its render calls.
class TestChannel : public AudioChannel {
public:
    // The settings are atomic because a test may change or read them while a render runs on
    // another thread, as the real-clock test at the end does with the render count.
    std::atomic<int16_t> left{0}, right{0};
    std::atomic<float> vol{1.0f}, panValue{0.0f};
    std::atomic<bool> playing{true}, muted{false};
    std::atomic<double> sinePeriod{0};
    std::atomic<int> renders{0};
    // Only the render touches this, so it needs no atomic. It carries on from one callback to the
    // next, which keeps a sine continuous across blocks.
    uint64_t position = 0;

    RenderCallback renderCallback() const override { return &render; }
    float volume() const override { return vol; }
    float pan() const override { return panValue; }
    bool channelIsPlaying() const override { return playing; }
    bool channelIsMuted() const override { return muted; }

    static OSStatus render(AudioChannel* channel, AudioEngine*, const AudioTimeStamp*, uint32_t frames,
                           AudioBufferList* audio) {
        // The callback is a plain function pointer with no context of its own, so the channel
        // passed in is the only way back to the object. The cast holds because only a TestChannel
        // returns this callback.
        auto& self = static_cast<TestChannel&>(*channel);
        ++self.renders;
        // The engine format gives each channel its own buffer of 16-bit samples: buffer 0 is left,
        // buffer 1 right.
        auto* l = static_cast<int16_t*>(audio->mBuffers[0].mData);
        auto* r = static_cast<int16_t*>(audio->mBuffers[1].mData);
        for (uint32_t i = 0; i < frames; ++i, ++self.position) {
            const double period = self.sinePeriod;
            // A period above 0 overrides the constants and puts the same sine on both sides. Its
            // peak of 10000 stays far from the 16-bit limit, so a shifted copy has headroom.
            const auto s = period > 0 ? int16_t(10000 * std::sin(2 * M_PI * double(self.position) / period))
                                      : int16_t(0);
            l[i] = period > 0 ? s : self.left.load();
            r[i] = period > 0 ? s : self.right.load();
        }
        return 0;
    }
};

class EngineTest : public ::testing::Test {
protected:
    // The manual clock comes first and the real one returns only after the engine is gone, so the
    // engine spends its whole life under the manual clock.
    void SetUp() override {
        Clock::useManual(1.0e9);
        engine = AudioEngine::create(engineStreamFormat(), false);
        output = engine->nullOutput();
        // A fatal failure here makes gtest skip the test body, so no test runs with a null output.
        ASSERT_NE(output, nullptr);
        output->setBlockFrames(2048);
        // The vectors have no lock. Tests clear and read them between calls to runFor, which
        // relies on blocks being rendered only inside those calls.
        output->setCapture([this](const AudioBufferList& audio, uint32_t frames) {
            for (uint32_t i = 0; i < frames; ++i) {
                left.push_back(static_cast<const int16_t*>(audio.mBuffers[0].mData)[i]);
                right.push_back(static_cast<const int16_t*>(audio.mBuffers[1].mData)[i]);
            }
        });
        group = engine->createChannelGroup();
    }
    void TearDown() override {
        // The capture holds a pointer to this fixture, so the engine is stopped and released while
        // the vectors it fills still exist. The main loop and the clock are shared by the whole
        // process and are put back for the next test.
        engine->stop();
        engine.reset();
        RunLoop::main().reset();
        Clock::useReal();
    }

    std::shared_ptr<AudioEngine> engine;
    NullAudioOutput* output = nullptr;
    AudioChannelGroup group = 0;
    std::vector<int16_t> left, right;
};

}  // namespace

TEST_F(EngineTest, MixesChannelsWithVolumePanMuteAndSaturation) {
    // The defaults let a row name only the leading fields it changes; a row that needs a later
    // one, such as the group, must spell out everything before it.
    struct Channel {
        int16_t left, right;
        float volume = 1.0f, pan = 0.0f;
        bool muted = false, playing = true;
        int group = 0;  // 0: the fixture's group; 1: a second group
    };
    struct Case {
        const char* name;
        std::vector<Channel> channels;
        int16_t left, right;
    };
    // The expected values are the last sample on each side. 30000 + 30000 = 60000 is held to
    // 32767, and -60000 to -32768. A pan of 0.5 halves the left, 10000 to 5000, and leaves the
    // right alone. 1000 + 10000 * 0.5 = 6000 must come out whichever channel is mixed first, so
    // both orders have a row.
    const Case cases[] = {
        {"unity passes samples unchanged", {{1234, -4321}}, 1234, -4321},
        {"two channels add", {{1000, 2000}, {3000, -500}}, 4000, 1500},
        {"three channels add", {{1000, 2000}, {3000, -500}, {-100, 7}}, 3900, 1507},
        {"the mix saturates", {{30000, -30000}, {30000, -30000}}, 32767, -32768},
        {"volume scales", {{10000, 10000, 0.5f}}, 5000, 5000},
        {"pan right lowers the left", {{10000, 10000, 1.0f, 0.5f}}, 5000, 10000},
        {"a muted channel is not heard", {{10000, 10000, 1.0f, 0.0f, true}}, 0, 0},
        {"a muted channel after a heard one leaves it heard",
         {{1000, 2000}, {5000, 5000, 1.0f, 0.0f, true}},
         1000,
         2000},
        {"a quieter channel after one at unit gain", {{1000, 1000}, {10000, 10000, 0.5f}}, 6000, 6000},
        {"a channel at unit gain after a quieter one", {{10000, 10000, 0.5f}, {1000, 1000}}, 6000, 6000},
        {"a channel that does not play adds nothing",
         {{1000, 2000}, {5000, 5000, 1.0f, 0.0f, false, false}},
         1000,
         2000},
        {"two groups add", {{1000, 2000}, {3000, -500, 1.0f, 0.0f, false, true, 1}}, 4000, 1500},
        {"groups saturate together",
         {{30000, -30000}, {30000, -30000, 1.0f, 0.0f, false, true, 1}},
         32767,
         -32768},
        {"a group with nothing playing beside one that plays",
         {{5000, 5000, 1.0f, 0.0f, false, false}, {1234, -4321, 1.0f, 0.0f, false, true, 1}},
         1234,
         -4321},
        {"a lone group with nothing playing is silent", {{5000, 5000, 1.0f, 0.0f, false, false}}, 0, 0},
    };
    // The engine starts once and keeps running through all the rows, so channels and groups are
    // also added and removed under a live output.
    ASSERT_TRUE(engine->start());
    for (const auto& c : cases) {
        // The second group is made only for rows that use it, so the other rows are mixed with the
        // fixture's group alone.
        const bool twoGroups = std::any_of(c.channels.begin(), c.channels.end(),
                                           [](const Channel& channel) { return channel.group == 1; });
        const AudioChannelGroup second = twoGroups ? engine->createChannelGroup() : 0;
        std::vector<std::shared_ptr<TestChannel>> channels;
        for (const Channel& spec : c.channels) {
            auto channel = std::make_shared<TestChannel>();
            // Everything is set before the channel is added, so its first render already sees the
            // row's values.
            channel->left = spec.left, channel->right = spec.right, channel->vol = spec.volume,
            channel->panValue = spec.pan, channel->muted = spec.muted, channel->playing = spec.playing;
            channels.push_back(channel);
            engine->addChannels({channel}, spec.group == 1 ? second : group);
        }
        // Samples of the row before are dropped here. 0.1 s is 4,410 frames, room for two whole
        // blocks of 2,048.
        left.clear(), right.clear();
        RunLoop::main().runFor(0.1);
        // back() on an empty vector is undefined, so a row that rendered nothing must end the test
        // here.
        ASSERT_FALSE(left.empty()) << c.name;
        EXPECT_EQ(left.back(), c.left) << c.name;
        EXPECT_EQ(right.back(), c.right) << c.name;
        // The fixture's group has to be empty again, or this row's channels would add to the next
        // row's sum.
        engine->removeChannels({channels.begin(), channels.end()});
        if (twoGroups) engine->removeChannelGroup(second);
    }
}

TEST_F(EngineTest, NullOutputRendersWhatTheManualClockCoversAndNothingWhileStopped) {
    auto channel = std::make_shared<TestChannel>();
    engine->addChannels({channel}, group);
    ASSERT_TRUE(engine->start());
    RunLoop::main().runFor(1.0);
    // A 22nd block would need 45,056 frames, more than one second covers.
    EXPECT_EQ(left.size(), 21u * 2048u);  // whole blocks only: 43,008 of 44,100 frames
    engine->stopProcessingGraph();
    RunLoop::main().runFor(1.0);
    EXPECT_EQ(left.size(), 21u * 2048u);
    engine->startProcessingGraph();
    RunLoop::main().runFor(0.1);
    // One block at least is due, since 0.1 s covers 4,410 frames. The exact count is left open
    // because it depends on what becomes of the 1,092 frames left over from the first second.
    EXPECT_GT(left.size(), 21u * 2048u);
    engine->stop();
    // Taken after the stop, so the last check is against what had been heard when the engine ended
    // and not against a block count.
    const auto heard = left.size();
    engine->startProcessingGraph();  // the graph resumes only an engine that was started
    RunLoop::main().runFor(1.0);
    EXPECT_EQ(left.size(), heard);
}

TEST_F(EngineTest, FiltersComeAndGoWhileOutputRunsWithoutAllocatingInTheRender) {
    auto channel = std::make_shared<TestChannel>();
    channel->sinePeriod = 100;
    engine->addChannels({channel}, group);
    auto filter = AudioUnitFilter::create(
        {kAudioUnitType_FormatConverter, kAudioUnitSubType_NewTimePitch, kAudioUnitManufacturer_Apple},
        *engine);
    ASSERT_TRUE(filter);
    // 600 cents is half an octave, a ratio of about 1.414, so the unit has real work to do when it
    // is in the chain.
    ASSERT_TRUE((*filter)->setParameter(kNewTimePitchParam_Pitch, kAudioUnitScope_Global, 0, 600));
    // Counting is switched on before the start so that the first render is covered too.
    engine->setCountRenderAllocations(true);
    ASSERT_TRUE(engine->start());
    // Each round plays 0.2 s with the filter and 0.2 s without. Five rounds make 2 s, or 88,200
    // frames, which is 43 whole blocks; the bound of 40 renders below shows that output kept
    // running through the changes.
    for (int round = 0; round < 5; ++round) {
        engine->addFilter(*filter, group);
        RunLoop::main().runFor(0.2);
        engine->removeFilter(*filter, group);
        RunLoop::main().runFor(0.2);
    }
    EXPECT_EQ(engine->renderAllocations(), 0u);
    EXPECT_GT(channel->renders.load(), 40);
    EXPECT_TRUE(engine->filters(group).empty());
}

namespace {

// The period, in frames, of the last `frames` frames: the shortest lag between a third and three times
// `expected` at which they match themselves nearly as well as at any (so a multiple of the period does not
// pass for it). Unlike a count of zero crossings, the short phase jumps a phase vocoder leaves in a shifted
// sine do not move it.
double periodOf(const std::vector<int16_t>& samples, size_t frames, double expected) {
    const auto shortest = size_t(expected / 3);
    const auto longest = size_t(expected * 3);
    const size_t begin = samples.size() - frames;
    // Two extra slots, because the climb below reads match[lag + 1] with lag as high as `longest`.
    std::vector<double> match(longest + 2, 0.0);
    // Each lag sums over the same range of i, so the sums can be compared without scaling. With
    // 20,000 frames and an expected period of 400, `longest` is 1,200 and each sum has 18,799
    // products.
    for (size_t lag = shortest; lag <= longest + 1; ++lag)
        for (size_t i = begin; i + longest + 1 < samples.size(); ++i)
            match[lag] += double(samples[i]) * double(samples[i + lag]);
    const double best = *std::max_element(match.begin(), match.end());
    // The first loop stops on the slope of the first strong peak and the second climbs to its top.
    // A pure sine of period 200 matches about equally well at 200, 400 and 600; the search starts
    // at 66, reaches 90% of the best near lag 186 and climbs to 200. Taking the highest match
    // instead could return 400.
    size_t lag = shortest;
    while (match[lag] < 0.9 * best) ++lag;
    while (lag <= longest && match[lag + 1] > match[lag]) ++lag;
    return double(lag);
}

}  // namespace

TEST_F(EngineTest, TimePitchShiftsByCentsAndOnlyThatUnitExists) {
    auto channel = std::make_shared<TestChannel>();
    channel->sinePeriod = 200;
    engine->addChannels({channel}, group);
    auto filter = AudioUnitFilter::create(
        {kAudioUnitType_FormatConverter, kAudioUnitSubType_NewTimePitch, kAudioUnitManufacturer_Apple},
        *engine);
    ASSERT_TRUE(filter);
    engine->addFilter(*filter, group);
    ASSERT_TRUE(engine->start());
    struct Case {
        float cents;
        double ratio;
    };
    // The ratio is 2^(cents / 1200): 700 cents gives about 1.498, so a period of 200 frames should
    // shrink to about 133.5.
    for (const Case c :
         {Case{0, 1.0}, Case{1200, 2.0}, Case{-1200, 0.5}, Case{700, std::pow(2.0, 7.0 / 12.0)}}) {
        ASSERT_TRUE((*filter)->setParameter(kNewTimePitchParam_Pitch, kAudioUnitScope_Global, 0, c.cents));
        // One second renders over 40,000 frames and only the last 20,000 are measured, so the
        // sound of the pitch before has left the measured stretch.
        RunLoop::main().runFor(1.0);
        // The 3% tolerance is about half a semitone. It also absorbs the rounding of the period to
        // a whole frame, such as 133 for 133.5.
        EXPECT_NEAR(200.0 / periodOf(left, 20000, 200.0 / c.ratio), c.ratio, 0.03 * c.ratio) << c.cents;
    }
    EXPECT_FALSE((*filter)->setParameter(0, kAudioUnitScope_Global, 0, 1.0f));
    auto other = AudioUnitFilter::create(
        {kAudioUnitType_FormatConverter, fourCharCode("varp"), kAudioUnitManufacturer_Apple}, *engine);
    ASSERT_FALSE(other);
    EXPECT_NE(other.error().code, 0);
}

namespace {
// A message carries a plain function pointer, so the handler can only report through globals. They
// outlive a test, so each test that uses the count sets it to 0 first.
std::atomic<int> g_handled{0};
std::thread::id g_handlerThread;
void countHandled(AudioEngine&, AudioChannel&) {
    // The id is stored before the atomic count goes up, so whoever sees a raised count also sees
    // the id that belongs to it.
    g_handlerThread = std::this_thread::get_id();
    ++g_handled;
}
}  // namespace

// The unit sizes its stretcher for every pitch in the range it is prepared for when it is made: a pitch
// changed while it plays, or set after a reset, allocates nothing in the render. Over the whole range the
// steps cover both ends, crossing no shift each way, and pitches whose resampling ratios are long
// fractions; over the editor's half octave, every whole semitone, up and down, with and without resets.
TEST_F(EngineTest, TimePitchProcessesAnyPitchAfterAChangeOrAResetWithoutAllocating) {
    struct Step {
        float cents;
        bool reset;
    };
    // One filter goes through the steps in order, so each pitch also meets the state the step
    // before left behind, and the order is part of the test.
    const std::vector<Step> wholeRange = {
        {600, true},   {600, true},   {-600, false},    {700, false},      {600, true},    {2400, false},
        {-2400, true}, {2350, false}, {-2319.7f, true}, {-2129.9f, false}, {-2035, true},  {-1962, false},
        {16.3f, true}, {-1, false},   {0, true},        {1, false},        {-2400, false}, {2400, true}};
    std::vector<Step> halfOctave;
    // Upwards, the even semitones are reset and the odd ones are not. The way back down in steps
    // of three does the opposite, so 6, 0 and -6 are met both with and without a reset.
    for (int semitones = -6; semitones <= 6; ++semitones)
        halfOctave.push_back({float(semitones * 100), semitones % 2 == 0});
    // The remainder of a negative odd number is -1 in C++, so it is compared with 0; a test for 1
    // would miss -3.
    for (int semitones = 6; semitones >= -6; semitones -= 3)
        halfOctave.push_back({float(semitones * 100), semitones % 2 != 0});
    const std::pair<float, const std::vector<Step>*> ranges[] = {{AudioUnitFilter::kAllCents, &wholeRange},
                                                                 {600, &halfOctave}};
    for (const auto& [prepared, steps] : ranges) {
        // The engine is never started here. The filter is driven by hand on the test's thread,
        // where the guard can surround the calls exactly.
        auto filter = AudioUnitFilter::create(
            {kAudioUnitType_FormatConverter, kAudioUnitSubType_NewTimePitch, kAudioUnitManufacturer_Apple},
            *engine, AudioUnitFilter::Use::LiveAndRender, prepared);
        ASSERT_TRUE(filter);
        constexpr uint32_t kFrames = 1024;
        AudioBufferStorage block(2, kFrames);
        // The position runs on across steps, so the input has no jump where the pitch changes.
        uint64_t position = 0;
        for (const Step& step : *steps) {
            ASSERT_TRUE(
                (*filter)->setParameter(kNewTimePitchParam_Pitch, kAudioUnitScope_Global, 0, step.cents));
            if (step.reset) (*filter)->reset();
            // Declared outside the guard's block so the count can be copied out before the guard
            // ends. The block's own storage is made earlier, and the failure text is built later,
            // so neither is counted.
            size_t allocations = 0;
            {
                NoAllocationGuard guard;
                for (int call = 0; call < 16; ++call) {
                    // The filter works in place and leaves its output in the block, so the input
                    // has to be written afresh for each call.
                    for (uint32_t i = 0; i < kFrames; ++i, ++position) {
                        const auto sample = int16_t(10000 * std::sin(2 * M_PI * double(position) / 200.0));
                        block.samples(0)[i] = sample;
                        block.samples(1)[i] = sample;
                    }
                    (*filter)->process(block.list(), kFrames);
                }
                allocations = guard.allocations();
            }
            EXPECT_EQ(allocations, 0u) << "prepared for " << prepared << " cents: " << step.cents << " cents"
                                       << (step.reset ? " after a reset" : "");
        }
    }
}

// Neither the helper thread an offline render gives the unit nor a unit made for offline renders alone
// changes anything in what it plays once its latency (which the helper's lag lengthens) is dropped: two
// channels that differ, shifted either way, come out the same in every configuration (as a render on one
// processor and on several does), and a unit for live use allocates nothing in its calls. A reset with the
// helper at work starts afresh just as without.
TEST_F(EngineTest, TimePitchSoundsTheSameWithItsHelperThreadAndForRendersAlone) {
    constexpr uint32_t kFrames = 2048;
    constexpr int kCalls = 36;
    struct Configuration {
        const char* name;
        AudioUnitFilter::Use use;
        bool helper;
    };
    // The live unit without a helper must stay first: the loop recognises the reference by the
    // address of this element.
    const Configuration configurations[] = {
        {"live use", AudioUnitFilter::Use::LiveAndRender, false},  // what the others are compared with
        {"live use with the helper", AudioUnitFilter::Use::LiveAndRender, true},
        {"renders alone", AudioUnitFilter::Use::RenderOnly, false},
        {"renders alone with the helper", AudioUnitFilter::Use::RenderOnly, true},
    };
    // Units prepared alike sound alike: over the whole range, and over the editor's half octave.
    const std::pair<float, float> preparedAndShifted[] = {{AudioUnitFilter::kAllCents, 600},
                                                          {AudioUnitFilter::kAllCents, -600},
                                                          {AudioUnitFilter::kAllCents, -2400},
                                                          {AudioUnitFilter::kAllCents, 2400},
                                                          {600, 600},
                                                          {600, -600}};
    for (const auto& [prepared, cents] : preparedAndShifted) {
        std::vector<int16_t> reference[2];
        uint32_t referenceLatency = 0;
        for (const auto& configuration : configurations) {
            SCOPED_TRACE(std::string(configuration.name) + ", prepared for " + std::to_string(prepared) +
                         " cents, " + std::to_string(cents) + " cents");
            auto filter =
                AudioUnitFilter::create({kAudioUnitType_FormatConverter, kAudioUnitSubType_NewTimePitch,
                                         kAudioUnitManufacturer_Apple},
                                        *engine, configuration.use, prepared);
            ASSERT_TRUE(filter);
            ASSERT_TRUE((*filter)->setParameter(kNewTimePitchParam_Pitch, kAudioUnitScope_Global, 0, cents));
            (*filter)->setHelperThread(configuration.helper);
            AudioBufferStorage block(2, kFrames);
            size_t allocations = 0;
            std::vector<int16_t> heard[2];
            // The samples are cleared at the start of each round, so only the second round is
            // compared: a unit that has already worked and then been reset. The allocations add up
            // over both rounds.
            for (int round = 0; round < 2; ++round) {  // the second after a reset
                (*filter)->reset();
                heard[0].clear(), heard[1].clear();
                for (int call = 0; call < kCalls; ++call) {
                    for (uint32_t i = 0; i < kFrames; ++i) {
                        // Counted from 0 in each round, so the input is identical for every
                        // configuration, and exact comparison of the output makes sense.
                        const uint32_t position = uint32_t(call) * kFrames + i;
                        block.samples(0)[i] = int16_t(9000 * std::sin(2 * M_PI * double(position) / 200.0));
                        // The remainder lies in 0 to 16000, so samples stay within -8000 to 8000.
                        // Positions 1, 2 and 3 give -81, 7838 and -244. The largest product,
                        // 73,727 * 7919, still fits in 32 bits.
                        block.samples(1)[i] = int16_t((position * 7919) % 16001) - 8000;  // noise-like
                    }
                    {
                        // The guard covers the call alone; appending to `heard` below allocates
                        // and must stay outside it.
                        NoAllocationGuard guard;
                        (*filter)->process(block.list(), kFrames);
                        allocations += guard.allocations();
                    }
                    for (int c = 0; c < 2; ++c)
                        heard[c].insert(heard[c].end(), block.samples(uint32_t(c)),
                                        block.samples(uint32_t(c)) + kFrames);
                }
            }
            (*filter)->setHelperThread(false);
            if (configuration.use == AudioUnitFilter::Use::LiveAndRender) {
                EXPECT_EQ(allocations, 0u);
            }
            // Read after the helper has been switched off, while the check below still expects the
            // helper's lag in it: the figure has to match the samples already collected.
            const uint32_t latency = (*filter)->latencyFrames();
            std::vector<int16_t> played[2];
            // Dropping each unit's own latency lines the outputs up at the same input frame, which
            // is what allows a sample-by-sample comparison.
            for (int c = 0; c < 2; ++c) played[c].assign(heard[c].begin() + latency, heard[c].end());
            if (&configuration == &configurations[0]) {
                referenceLatency = latency;
                for (int c = 0; c < 2; ++c) reference[c] = played[c];
                continue;
            }
            // Only with processors to spare does the unit take a helper (the tests may run on one).
            if (configuration.helper && usableProcessors() > 1) {
                EXPECT_GT(latency, referenceLatency) << "the helper's lag";
            } else {
                EXPECT_EQ(latency, referenceLatency);
            }
            for (int c = 0; c < 2; ++c) {
                // A longer latency leaves fewer samples out of the 73,728 heard, so only the
                // shared length is compared.
                const size_t common = std::min(played[c].size(), reference[c].size());
                ASSERT_GT(common, size_t(kFrames) * 8);  // what is left past the helper's lag
                EXPECT_TRUE(
                    std::equal(reference[c].begin(), reference[c].begin() + long(common), played[c].begin()))
                    << "channel " << c;
                // Two silent outputs would also be equal, so more than half of the compared
                // samples must be non-zero.
                EXPECT_GT(std::count_if(played[c].begin(), played[c].begin() + long(common),
                                        [](int16_t s) { return s != 0; }),
                          long(common / 2))
                    << "channel " << c;
            }
        }
    }
}

// The prepared range is held to the unit's own: beyond 2 octaves (or below nothing) the unit is the one at
// the edge, and just inside the whole range it is a unit prepared for less, which plays other samples.
TEST_F(EngineTest, TimePitchPreparedRangeIsHeldToTheUnitsRange) {
    constexpr uint32_t kFrames = 2048;
    // Returns the left channel of 24,576 frames shifted by 600 cents. gtest's ASSERT macros cannot
    // be used in a function that returns a value, so a unit that cannot be made is reported with
    // EXPECT and yields an empty vector, which the caller's count of non-zero samples then fails
    // as well.
    const auto playedBy = [&](float prepared) {
        auto filter = AudioUnitFilter::create(
            {kAudioUnitType_FormatConverter, kAudioUnitSubType_NewTimePitch, kAudioUnitManufacturer_Apple},
            *engine, AudioUnitFilter::Use::RenderOnly, prepared);
        EXPECT_TRUE(filter);
        std::vector<int16_t> heard;
        if (!filter) return heard;
        EXPECT_TRUE((*filter)->setParameter(kNewTimePitchParam_Pitch, kAudioUnitScope_Global, 0, 600));
        AudioBufferStorage block(2, kFrames);
        for (uint32_t call = 0; call < 12; ++call) {
            for (uint32_t i = 0; i < kFrames; ++i) {
                const auto sample = int16_t(9000 * std::sin(2 * M_PI * double(call * kFrames + i) / 200.0));
                block.samples(0)[i] = sample;
                block.samples(1)[i] = sample;
            }
            (*filter)->process(block.list(), kFrames);
            heard.insert(heard.end(), block.samples(0), block.samples(0) + kFrames);
        }
        return heard;
    };
    struct Case {
        float prepared;
        float like;
        bool same;
    };
    // All rows play at 600 cents, even the last, which prepares for nothing; the pitch must still
    // be accepted there. The middle row shows that the comparison can tell two preparations apart,
    // without which the equal rows would prove little.
    const Case cases[] = {
        {AudioUnitFilter::kAllCents + 1, AudioUnitFilter::kAllCents, true},
        {AudioUnitFilter::kAllCents - 1, AudioUnitFilter::kAllCents, false},
        {-1, 0, true},
    };
    for (const Case& c : cases) {
        const auto played = playedBy(c.prepared);
        EXPECT_EQ(played == playedBy(c.like), c.same)
            << "prepared for " << c.prepared << " cents, against " << c.like;
        EXPECT_GT(std::count_if(played.begin(), played.end(), [](int16_t s) { return s != 0; }),
                  long(played.size() / 2));
    }
}

TEST_F(EngineTest, MessagesReachTheMainThreadOnlyForChannelsStillInTheEngine) {
    auto kept = std::make_shared<TestChannel>();
    auto removed = std::make_shared<TestChannel>();
    engine->addChannels({kept, removed}, group);
    g_handled = 0;
    // The posts come from a second thread, as they would from a render, so that the thread check
    // below means something.
    std::thread poster([&] {
        EXPECT_TRUE(engine->postMainThreadMessage(&countHandled, kept.get()));
        EXPECT_TRUE(engine->postMainThreadMessage(&countHandled, removed.get()));
        engine->renderDidFinish();
    });
    // Joining first fixes the order: both messages are accepted while both channels are in the
    // engine, and one channel leaves before anything is delivered.
    poster.join();
    engine->removeChannels({removed});
    RunLoop::main().runUntil([] { return g_handled.load() > 0; }, 5.0);
    // The wait above ends at the first message, so the loop runs a little longer to let a wrongly
    // delivered second one show up in the count.
    RunLoop::main().runFor(0.05);
    EXPECT_EQ(g_handled.load(), 1);
    EXPECT_EQ(g_handlerThread, std::this_thread::get_id());
    EXPECT_FALSE(engine->postMainThreadMessage(&countHandled, removed.get()));
}

TEST_F(EngineTest, AFullMessageQueueDropsAndCountsWithoutBlocking) {
    auto channel = std::make_shared<TestChannel>();
    engine->addChannels({channel}, group);
    int accepted = 0;
    // Nothing drains the queue during the loop, so it fills at 256 and the other 44 of the 300
    // posts are refused and counted.
    for (int i = 0; i < 300; ++i)
        accepted += engine->postMainThreadMessage(&countHandled, channel.get()) ? 1 : 0;
    EXPECT_EQ(accepted, 256);
    EXPECT_EQ(engine->droppedMessages(), 44u);
    // Zeroed just before the drain, so the count covers this drain alone: each accepted message
    // runs its handler once.
    g_handled = 0;
    engine->drainMainThreadMessages();
    EXPECT_EQ(g_handled.load(), 256);
}

TEST(AudioEngineRealClock, StopIsSynchronous) {
    auto engine = AudioEngine::create(engineStreamFormat(), false);
    auto channel = std::make_shared<TestChannel>();
    auto group = engine->createChannelGroup();
    engine->addChannels({channel}, group);
    ASSERT_TRUE(engine->start());
    const auto begin = std::chrono::steady_clock::now();
    // The loop only sleeps and never runs the main loop, so the renders it waits for must come
    // from another thread. The 60 s limit is for a heavily loaded machine; normally three renders
    // arrive long before.
    while (channel->renders.load() < 3 && std::chrono::steady_clock::now() - begin < std::chrono::seconds(60))
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_GE(channel->renders.load(), 3);
    engine->stop();
    // Read as soon as stop() returns. A render still in flight, or one begun afterwards, would
    // raise the count during the 50 ms wait.
    const int after = channel->renders.load();
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(channel->renders.load(), after);
    engine->removeChannelGroup(group);
}

}  // namespace kit
