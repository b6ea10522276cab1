#include "kit/media/AudioUnitFilter.h"

#include <rubberband/RubberBandStretcher.h>
#include <sched.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <thread>

#include "kit/base/Log.h"
#include "kit/media/AudioEngine.h"

namespace kit {

namespace {

constexpr uint32_t kMaxFrames = AudioEngine::kMaxSliceFrames;
// Aligned frames the stretcher keeps beyond one call once the output flows, so that the unevenly sized
// pieces it produces never leave a call short.
constexpr uint32_t kFlowMargin = 2048;

constexpr float kMinCents = -AudioUnitFilter::kAllCents;
constexpr float kMaxCents = AudioUnitFilter::kAllCents;

double pitchScale(float cents) {
    return std::pow(2.0, double(cents) / 1200.0);
}

// Rubber Band sizes some of its buffers for the pitch on the first process after a pitch change or a reset,
// and grows them, never shrinks them: the output buffer (longest at the lowest pitch) and, in its resampler,
// two states (the ratio's and the one a ratio change fades out of) each with a filter history (longest at
// the highest pitch) and a phase table (as long as the numerator of the fraction that stands for the
// ratio). A unit prepared for the whole range processes these pitch scales in turn, which take every one
// of them to its largest size: the lowest pitch (2 octaves down); the resampling ratio 96003/24001 (a
// numerator beyond the resampler's own reserve of twice the rate); the highest pitch (2 octaves up; the
// resampler is reset when it changes sides of 1, so this rebuilds the same state); a pitch next to it,
// without a reset, so the other state is built as long; and the large numerator again, for the first
// state. Since the resampler restarts from its other state's history after a reset, its aligned output
// comes a few milliseconds later than from a new stretcher (the priming and the start delay still hold it
// within the renders' tolerance).
//
// What a unit for offline renders alone keeps of that: the highest pitch and the one next to it, the steps
// that leave the resampler's two states as every later start finds them, so that it plays exactly what a
// unit sized for live use plays (measured at pitches over the whole range). The lowest pitch and the large
// numerator only size buffers, at most of the warm-up's cost; an offline render may grow them as it goes.
//
// The history is as long as the highest pitch needs, and every frame the resampler gives moves all of it:
// prepared for 2 octaves up, the unit spends about 1 % more on every second it shifts than prepared for
// half an octave either way, which costs what a new stretcher does. A unit prepared for less than the whole
// range takes its lowest pitch, its highest and the one next to it, for either use (the two render-only steps
// alone would leave other states than these; the three cost a quarter of the whole range's five). Its
// phase tables stay within the resampler's reserve (twice the rate) at the ratios of whole semitones:
// 72,133 at most within half an octave either way. A pitch whose ratio needs a longer fraction may allocate
// once.
std::vector<double> warmUpScales(AudioUnitFilter::Use use, float preparedCents) {
    constexpr double kLargeNumerator = 24001.0 / 96003.0;
    const double highest = pitchScale(preparedCents);
    const double nextToHighest = highest - 0.01;
    const double lowest = pitchScale(-preparedCents);
    if (preparedCents < AudioUnitFilter::kAllCents) return {lowest, highest, nextToHighest};
    if (use == AudioUnitFilter::Use::RenderOnly) return {highest, nextToHighest};
    return {lowest, kLargeNumerator, highest, nextToHighest, kLargeNumerator};
}

// How long a side of the helper's hand-over spins before it sleeps: on a machine with processors to spare
// the other side is a few tens of microseconds away, and a thread put to sleep can wait far longer than
// that to run again; longer spins only burn processor time on a busy machine.
constexpr auto kHandOverSpin = std::chrono::microseconds(100);

// Waits until `value` is no longer `old`, spinning first; returns the new value.
uint32_t awaitChange(const std::atomic<uint32_t>& value, uint32_t old) {
    const auto until = std::chrono::steady_clock::now() + kHandOverSpin;
    for (uint32_t round = 1;; ++round) {
        const uint32_t now = value.load(std::memory_order_acquire);
        if (now != old) return now;
        if (round % 64 == 0 && std::chrono::steady_clock::now() > until) break;
#if defined(__x86_64__) || defined(__i386__)
        __builtin_ia32_pause();
#endif
    }
    value.wait(old, std::memory_order_acquire);
    return value.load(std::memory_order_acquire);
}

int16_t toSample(float value) {
    return int16_t(std::clamp(value * 32768.0f, -32768.0f, 32767.0f));
}

}  // namespace

int usableProcessors() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof(set), &set) != 0) return 1;
    return CPU_COUNT(&set);
}

// An offline render's helper: a thread that shifts every channel but the first, up to kLagBlocks process
// calls behind the caller, which shifts the first. Each side moves the aligned output of its channels into
// queues of its own and notes how much each holds after every call; the caller then chooses, kLagBlocks
// calls late, exactly what the unit without a helper would have played (the same choices from the same
// counts), so the two sides rarely wait for each other. The delay is silence at the start, counted in the
// latency the render drops. Neither side allocates or locks; each spins a little before it sleeps when it
// must wait.
class AudioUnitFilter::Helper {
public:
    // 12 calls of the offline render's 2,048 frames, about half a second: enough that a helper put aside
    // for a while by a busy machine seldom holds the caller up.
    static constexpr uint32_t kLagBlocks = 12;
    static constexpr uint32_t kSlots = kLagBlocks + 2;
    // Frames a queue holds: many times what the lag leaves in it.
    static constexpr uint64_t kQueueFrames = uint64_t(1) << 16;

    Helper(AudioUnitFilter& filter)
        : m_filter(filter),
          m_channels(filter.m_channels),
          m_inputs(size_t(kSlots) * m_channels * kMaxFrames),
          m_counts(size_t(kSlots) * m_channels, 0),
          m_queues(size_t(m_channels) * kQueueFrames),
          m_queued(m_channels),
          m_taken(m_channels),
          m_out(size_t(m_channels) * kQueueFrames),
          m_thread([this] { run(); }) {}
    ~Helper() {
        m_stop.store(true);
        m_posted.fetch_add(1, std::memory_order_release);
        m_posted.notify_one();
        m_thread.join();
    }
    Helper(const Helper&) = delete;
    Helper& operator=(const Helper&) = delete;

    // Caller: waits until the helper has shifted every block handed to it.
    void waitIdle() { waitProcessed(m_posted.load(std::memory_order_relaxed)); }

    // Caller, with the helper idle and the stretchers fresh: what is queued is dropped, and the lag starts
    // again with the next call.
    void restart() {
        for (uint32_t c = 0; c < m_channels; ++c)
            m_taken[c].store(m_queued[c].load(std::memory_order_relaxed), std::memory_order_relaxed);
        m_decided = m_posted.load(std::memory_order_relaxed);
        m_lagStart = m_decided;
        m_outRead = m_outWritten;
    }

    void process(AudioBufferList& audio, uint32_t frames) {
        const uint32_t channels = std::min(m_channels, audio.mNumberBuffers);
        const uint32_t block = m_posted.load(std::memory_order_relaxed);
        // The block's slot was last used kSlots blocks ago: shifted by the helper, chosen by the caller.
        if (block - m_lagStart >= kSlots) waitProcessed(block + 1 - kSlots);
        const uint32_t slot = block % kSlots;
        m_frames[slot] = frames;
        for (uint32_t c = 0; c < m_channels; ++c) {
            float* in = input(slot, c);
            if (c >= channels) {
                std::fill_n(in, frames, 0.0f);
                continue;
            }
            const auto* samples = static_cast<const int16_t*>(audio.mBuffers[c].mData);
            for (uint32_t i = 0; i < frames; ++i) in[i] = float(samples[i]) / 32768.0f;
        }
        m_posted.store(block + 1, std::memory_order_release);
        m_posted.notify_one();
        shiftQueued(0, slot);
        while (m_decided + kLagBlocks <= block) decideNext();
        uint64_t ready = m_outWritten - m_outRead;
        if (block - m_lagStart >= kLagBlocks) {
            // Only calls of varied sizes leave the queue short: the choices catch up.
            while (ready < frames && m_decided <= block) {
                decideNext();
                ready = m_outWritten - m_outRead;
            }
        } else {
            ready = 0;  // the lag: silence
        }
        const auto played = uint32_t(std::min<uint64_t>(ready, frames));
        for (uint32_t c = 0; c < channels; ++c) {
            auto* samples = static_cast<int16_t*>(audio.mBuffers[c].mData);
            for (uint32_t i = 0; i < played; ++i)
                samples[i] = m_out[c * kQueueFrames + (m_outRead + i) % kQueueFrames];
            for (uint32_t i = played; i < frames; ++i) samples[i] = 0;
        }
        m_outRead += played;
        if (played < frames) m_filter.m_latency.store(m_filter.m_latency.load() + frames - played);
    }

private:
    float* input(uint32_t slot, uint32_t channel) {
        return &m_inputs[(size_t(slot) * m_channels + channel) * kMaxFrames];
    }

    void waitProcessed(uint32_t blocks) {
        for (uint32_t done = m_processed.load(std::memory_order_acquire); int32_t(done - blocks) < 0;)
            done = awaitChange(m_processed, done);
    }

    void run() {
        for (;;) {
            const uint32_t posted = m_posted.load(std::memory_order_acquire);
            if (m_stop.load()) return;
            const uint32_t done = m_processed.load(std::memory_order_relaxed);
            if (posted == done) {
                awaitChange(m_posted, posted);
                continue;
            }
            for (uint32_t c = 1; c < m_channels; ++c) shiftQueued(c, done % kSlots);
            m_processed.store(done + 1, std::memory_order_release);
            m_processed.notify_one();
        }
    }

    // Shifts one channel's input of a slot and queues all its aligned output; notes the queue's count.
    void shiftQueued(uint32_t channel, uint32_t slot) {
        auto& stretcher = *m_filter.m_stretchers[channel];
        const float* in = input(slot, channel);
        stretcher.process(&in, m_frames[slot], false);
        uint32_t available =
            m_filter.alignedAvailable(channel, &m_filter.m_output[size_t(channel) * kMaxFrames]);
        uint64_t queued = m_queued[channel].load(std::memory_order_relaxed);
        const uint64_t taken = m_taken[channel].load(std::memory_order_acquire);
        // A full queue (never reached) leaves the rest in the stretcher.
        available = uint32_t(std::min<uint64_t>(available, kQueueFrames - (queued - taken)));
        while (available > 0) {
            const uint64_t at = queued % kQueueFrames;
            const auto n = uint32_t(std::min<uint64_t>({available, kQueueFrames - at, kMaxFrames}));
            float* into = &m_queues[channel * kQueueFrames + at];
            stretcher.retrieve(&into, n);
            queued += n;
            available -= n;
        }
        m_counts[size_t(slot) * m_channels + channel] = queued;
        m_queued[channel].store(queued, std::memory_order_release);
    }

    // Chooses what the next block plays, as the unit without a helper does, and queues it.
    void decideNext() {
        const uint32_t block = m_decided;
        const uint32_t slot = block % kSlots;
        waitProcessed(block + 1);
        const uint32_t frames = m_frames[slot];
        uint64_t available = UINT64_MAX;
        for (uint32_t c = 0; c < m_channels; ++c)
            available = std::min(available, m_counts[size_t(slot) * m_channels + c] -
                                                m_taken[c].load(std::memory_order_relaxed));
        if (m_channels == 0) available = 0;
        const auto [lead, take] = m_filter.choose(available, frames);
        for (uint32_t c = 0; c < m_channels; ++c) {
            int16_t* out = &m_out[c * kQueueFrames];
            uint64_t at = m_outWritten;
            for (uint32_t i = 0; i < lead; ++i) out[at++ % kQueueFrames] = 0;
            const uint64_t from = m_taken[c].load(std::memory_order_relaxed);
            const float* queue = &m_queues[c * kQueueFrames];
            for (uint32_t i = 0; i < take; ++i)
                out[at++ % kQueueFrames] = toSample(queue[(from + i) % kQueueFrames]);
            for (uint32_t i = lead + take; i < frames; ++i) out[at++ % kQueueFrames] = 0;
            m_taken[c].store(from + take, std::memory_order_release);
        }
        m_outWritten += frames;
        ++m_decided;
    }

    AudioUnitFilter& m_filter;
    const uint32_t m_channels;
    std::vector<float> m_inputs;     // [slot][channel][frame]
    uint32_t m_frames[kSlots] = {};  // each slot's frame count, written before the block is posted
    std::vector<uint64_t> m_counts;  // [slot][channel]: the channel's queue count after the slot's block
    std::vector<float> m_queues;     // [channel][frame]: aligned output, a ring of kQueueFrames
    std::vector<std::atomic<uint64_t>> m_queued;  // per channel: frames ever queued (its shifting side)
    std::vector<std::atomic<uint64_t>> m_taken;   // per channel: frames ever taken (the caller)
    std::vector<int16_t> m_out;  // [channel][frame]: what the caller plays, a ring of kQueueFrames
    uint64_t m_outWritten = 0;
    uint64_t m_outRead = 0;
    uint32_t m_decided = 0;   // blocks whose output is chosen
    uint32_t m_lagStart = 0;  // the block the lag started from
    std::atomic<uint32_t> m_posted{0};
    std::atomic<uint32_t> m_processed{0};
    std::atomic<bool> m_stop{false};
    std::thread m_thread;  // last: it starts once the rest is made
};

ErrorOr<std::shared_ptr<AudioUnitFilter>> AudioUnitFilter::create(
    const AudioComponentDescription& description, const AudioEngine& engine, Use use, float preparedCents) {
    if (description.componentType != kAudioUnitType_FormatConverter ||
        description.componentSubType != kAudioUnitSubType_NewTimePitch ||
        description.componentManufacturer != kAudioUnitManufacturer_Apple)
        return fail(AudioUnitErrorDomain, kAudioComponentErr_NotFound,
                    format("no audio unit %s/%s/%s", statusText(OSStatus(description.componentType)).c_str(),
                           statusText(OSStatus(description.componentSubType)).c_str(),
                           statusText(OSStatus(description.componentManufacturer)).c_str()));
    return std::make_shared<AudioUnitFilter>(engine, use, preparedCents);
}

AudioUnitFilter::AudioUnitFilter(const AudioEngine& engine, Use use, float preparedCents)
    : m_channels(engine.audioDescription().mChannelsPerFrame),
      m_startDelayLeft(m_channels, 0),
      m_aligned(m_channels, 0),
      m_input(size_t(m_channels) * kMaxFrames),
      m_output(size_t(m_channels) * kMaxFrames) {
    using RB = RubberBand::RubberBandStretcher;
    for (uint32_t c = 0; c < m_channels; ++c) {
        m_stretchers.push_back(std::make_unique<RB>(
            size_t(engine.audioDescription().mSampleRate), 1,
            RB::OptionProcessRealTime | RB::OptionEngineFaster | RB::OptionPitchHighQuality, 1.0, 1.0));
        m_stretchers.back()->setMaxProcessSize(kMaxFrames);
    }
    warmUp(use, std::clamp(preparedCents, 0.0f, kMaxCents));
}

// Before the unit is used, so that no pitch in the unit's range, and no reset, allocates in the render.
// Each channel has a stretcher and buffers of its own: with processors to spare, every channel but the
// first is made ready on a thread of its own meanwhile.
void AudioUnitFilter::warmUp(Use use, float preparedCents) {
    const bool sideBySide = usableProcessors() > 1;
    std::vector<std::thread> others;
    for (uint32_t c = 1; sideBySide && c < m_channels; ++c)
        others.emplace_back([this, c, use, preparedCents] { warmUpChannel(c, use, preparedCents); });
    for (uint32_t c = 0; c < (sideBySide ? std::min(m_channels, 1u) : m_channels); ++c)
        warmUpChannel(c, use, preparedCents);
    for (auto& thread : others) thread.join();
}

void AudioUnitFilter::warmUpChannel(uint32_t channel, Use use, float preparedCents) {
    auto& stretcher = *m_stretchers[channel];
    float* silence = &m_input[size_t(channel) * kMaxFrames];
    float* scratch = &m_output[size_t(channel) * kMaxFrames];
    for (const double scale : warmUpScales(use, preparedCents)) {
        stretcher.setPitchScale(scale);
        stretcher.process(&silence, kMaxFrames, false);
        for (int available = stretcher.available(); available > 0; available = stretcher.available())
            stretcher.retrieve(&scratch, std::min<size_t>(size_t(available), kMaxFrames));
    }
    stretcher.reset();
    stretcher.setPitchScale(1.0);
}

AudioUnitFilter::~AudioUnitFilter() = default;

void AudioUnitFilter::setHelperThread(bool on) {
    if (on && !m_helper && m_channels > 1 && usableProcessors() > 1)
        m_helper = std::make_unique<Helper>(*this);
    if (!on && m_helper) {
        // What the helper has queued goes with it: the unit starts afresh at its next call.
        m_helper.reset();
        m_resetRequested.store(true);
    }
}

ErrorOr<void> AudioUnitFilter::setParameter(uint32_t parameter, uint32_t scope, uint32_t element,
                                            float value) {
    if (parameter != kNewTimePitchParam_Pitch || scope != kAudioUnitScope_Global || element != 0)
        return fail(AudioUnitErrorDomain, kAudioUnitErr_InvalidParameter,
                    format("no parameter %u in scope %u, element %u", parameter, scope, element));
    m_cents.store(std::clamp(value, kMinCents, kMaxCents));
    return {};
}

float AudioUnitFilter::parameter(uint32_t parameter) const {
    return parameter == kNewTimePitchParam_Pitch ? m_cents.load() : 0.0f;
}

// Starts the stretcher from a fresh state at the pitch: primed with its preferred padding of silence,
// with its start delay still to drop.
void AudioUnitFilter::restart(float cents) {
    m_appliedCents = cents;
    float* silence = m_input.data();
    std::fill_n(silence, kMaxFrames, 0.0f);
    for (uint32_t c = 0; c < m_channels; ++c) {
        auto& stretcher = *m_stretchers[c];
        stretcher.reset();
        stretcher.setPitchScale(pitchScale(cents));
        for (size_t left = stretcher.getPreferredStartPad(); left > 0;) {
            const size_t n = std::min<size_t>(left, kMaxFrames);
            stretcher.process(&silence, n, false);
            left -= n;
        }
        m_startDelayLeft[c] = uint32_t(stretcher.getStartDelay());
    }
    m_flowing = false;
    m_latency.store(0);
}

// Drops what remains of a channel's start delay; returns the aligned frames its stretcher holds.
uint32_t AudioUnitFilter::alignedAvailable(uint32_t channel, float* scratch) {
    auto& stretcher = *m_stretchers[channel];
    uint32_t& left = m_startDelayLeft[channel];
    while (left > 0) {
        const int available = stretcher.available();
        if (available <= 0) return 0;
        const size_t n = std::min<size_t>({size_t(available), left, kMaxFrames});
        stretcher.retrieve(&scratch, n);
        left -= uint32_t(n);
    }
    return uint32_t(std::max(0, stretcher.available()));
}

void AudioUnitFilter::shiftChannels(uint32_t first, uint32_t end, uint32_t frames) {
    for (uint32_t c = first; c < end; ++c) {
        const float* in = &m_input[size_t(c) * kMaxFrames];
        m_stretchers[c]->process(&in, frames, false);
        m_aligned[c] = alignedAvailable(c, &m_output[size_t(c) * kMaxFrames]);
    }
}

// Before the output flows, silence is played until the stretchers hold a margin beyond this call; once it
// flows it is played without gaps. A shortfall after that (not expected) is silence too, and adds to the
// latency. Returns the leading silence and the frames to play after it; the rest of the call is silence.
std::pair<uint32_t, uint32_t> AudioUnitFilter::choose(uint64_t available, uint32_t frames) {
    uint32_t lead = 0;
    uint32_t take = 0;
    if (!m_flowing) {
        take = available > kFlowMargin ? uint32_t(std::min<uint64_t>(frames, available - kFlowMargin)) : 0;
        m_flowing = take > 0;
        lead = frames - take;
    } else {
        take = uint32_t(std::min<uint64_t>(available, frames));
    }
    const uint32_t shortfall = frames - lead - take;
    if (lead + shortfall > 0) m_latency.store(m_latency.load() + lead + shortfall);
    return {lead, take};
}

void AudioUnitFilter::process(AudioBufferList& audio, uint32_t frames) {
    frames = std::min(frames, kMaxFrames);
    const uint32_t channels = std::min(m_channels, audio.mNumberBuffers);
    const float cents = m_cents.load(std::memory_order_relaxed);
    const bool fresh = m_resetRequested.exchange(false);
    if (m_helper && (fresh || !(cents == m_appliedCents))) m_helper->waitIdle();
    if (fresh) {
        restart(cents);
        if (m_helper) m_helper->restart();
    }
    if (!(cents == m_appliedCents)) {
        for (auto& stretcher : m_stretchers) stretcher->setPitchScale(pitchScale(cents));
        m_appliedCents = cents;
    }
    if (m_helper) {
        m_helper->process(audio, frames);
        return;
    }
    // Every stretcher is fed and drained alike; channels the list lacks are fed silence.
    float* out[kMaxAudioBuffers] = {};
    for (uint32_t c = 0; c < m_channels && c < kMaxAudioBuffers; ++c) {
        float* in = &m_input[size_t(c) * kMaxFrames];
        out[c] = &m_output[size_t(c) * kMaxFrames];
        if (c >= channels) {
            std::fill_n(in, frames, 0.0f);
            continue;
        }
        const auto* samples = static_cast<const int16_t*>(audio.mBuffers[c].mData);
        for (uint32_t i = 0; i < frames; ++i) in[i] = float(samples[i]) / 32768.0f;
    }
    shiftChannels(0, m_channels, frames);
    // The channels are played in step: as far as the one that holds the least.
    const uint32_t available = m_aligned.empty() ? 0 : *std::min_element(m_aligned.begin(), m_aligned.end());
    const auto [lead, take] = choose(available, frames);
    for (uint32_t c = 0; c < m_channels && c < kMaxAudioBuffers && take > 0; ++c) {
        float* into = out[c] + lead;
        m_stretchers[c]->retrieve(&into, take);
    }
    for (uint32_t c = 0; c < channels; ++c) {
        auto* samples = static_cast<int16_t*>(audio.mBuffers[c].mData);
        for (uint32_t i = 0; i < lead; ++i) samples[i] = 0;
        for (uint32_t i = lead; i < lead + take; ++i) samples[i] = toSample(out[c][i]);
        for (uint32_t i = lead + take; i < frames; ++i) samples[i] = 0;
    }
}

}  // namespace kit
