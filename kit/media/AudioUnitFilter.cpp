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

constexpr float kMinCents = -2400;
constexpr float kMaxCents = 2400;

double pitchScale(float cents) {
    return std::pow(2.0, double(cents) / 1200.0);
}

// Rubber Band sizes some of its buffers for the pitch on the first process after a pitch change or a reset,
// and grows them, never shrinks them: the output buffer (longest at the lowest pitch) and, in its resampler,
// two states (the ratio's and the one a ratio change fades out of) each with a filter history (longest at
// the highest pitch) and a phase table (as long as the numerator of the fraction that stands for the
// ratio, at most about 96000 over this unit's range). These pitch scales, processed in turn, take every one
// of them to its largest size: the lowest pitch (2 octaves down); the resampling ratio 96003/24001 (the
// largest numerator the resampler picks); the highest pitch (2 octaves up; the resampler is reset when it
// changes sides of 1, so this rebuilds the same state); a pitch next to it, without a reset, so the other
// state is built as long; and the large numerator again, for the first state. Since the resampler restarts
// from its other state's history after a reset, its aligned output comes a few milliseconds later than from a
// new stretcher (the priming and the start delay still hold it within the renders' tolerance).
constexpr double kWarmUpScales[] = {0.25, 24001.0 / 96003.0, 4.0, 3.99, 24001.0 / 96003.0};
constexpr uint32_t kWarmUpCallsPerScale = 1;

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

// Processors this process may run on: a helper thread pays only with a second one.
int usableProcessors() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof(set), &set) != 0) return 1;
    return CPU_COUNT(&set);
}

}  // namespace

// A thread that shifts every channel but the first, one process call at a time, while the caller shifts
// the first and then waits for it. Calls are counted: the helper works on each new count and reports it
// done; neither side allocates or locks, and each spins a little before it sleeps.
class AudioUnitFilter::Helper {
public:
    explicit Helper(AudioUnitFilter& filter) : m_filter(filter), m_thread([this] { run(); }) {}
    ~Helper() {
        m_stop.store(true);
        m_posted.fetch_add(1, std::memory_order_release);
        m_posted.notify_one();
        m_thread.join();
    }
    Helper(const Helper&) = delete;
    Helper& operator=(const Helper&) = delete;

    void start(uint32_t frames) {
        m_frames = frames;
        m_posted.fetch_add(1, std::memory_order_release);
        m_posted.notify_one();
    }
    void wait() {
        const uint32_t posted = m_posted.load(std::memory_order_relaxed);
        for (uint32_t done = m_done.load(std::memory_order_acquire); done != posted;)
            done = awaitChange(m_done, done);
    }

private:
    void run() {
        uint32_t seen = 0;
        for (;;) {
            seen = awaitChange(m_posted, seen);
            if (m_stop.load()) return;
            m_filter.shiftChannels(1, m_filter.m_channels, m_frames);
            m_done.store(seen, std::memory_order_release);
            m_done.notify_one();
        }
    }

    AudioUnitFilter& m_filter;
    std::atomic<uint32_t> m_posted{0};
    std::atomic<uint32_t> m_done{0};
    std::atomic<bool> m_stop{false};
    uint32_t m_frames = 0;  // written before a call is posted, read after
    std::thread m_thread;   // last: it starts once the rest is made
};

ErrorOr<std::shared_ptr<AudioUnitFilter>> AudioUnitFilter::create(
    const AudioComponentDescription& description, const AudioEngine& engine) {
    if (description.componentType != kAudioUnitType_FormatConverter ||
        description.componentSubType != kAudioUnitSubType_NewTimePitch ||
        description.componentManufacturer != kAudioUnitManufacturer_Apple)
        return fail(AudioUnitErrorDomain, kAudioComponentErr_NotFound,
                    format("no audio unit %s/%s/%s", statusText(OSStatus(description.componentType)).c_str(),
                           statusText(OSStatus(description.componentSubType)).c_str(),
                           statusText(OSStatus(description.componentManufacturer)).c_str()));
    return std::make_shared<AudioUnitFilter>(engine);
}

AudioUnitFilter::AudioUnitFilter(const AudioEngine& engine)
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
    warmUp();
}

// On the creating thread, so that no pitch in the unit's range, and no reset, allocates in the render.
void AudioUnitFilter::warmUp() {
    float* silence = m_input.data();
    float* scratch = m_output.data();
    for (auto& stretcher : m_stretchers) {
        for (const double scale : kWarmUpScales) {
            stretcher->setPitchScale(scale);
            for (uint32_t call = 0; call < kWarmUpCallsPerScale; ++call) {
                stretcher->process(&silence, kMaxFrames, false);
                for (int available = stretcher->available(); available > 0;
                     available = stretcher->available())
                    stretcher->retrieve(&scratch, std::min<size_t>(size_t(available), kMaxFrames));
            }
        }
        stretcher->reset();
        stretcher->setPitchScale(1.0);
    }
}

AudioUnitFilter::~AudioUnitFilter() = default;

void AudioUnitFilter::setHelperThread(bool on) {
    if (on && !m_helper && m_channels > 1 && usableProcessors() > 1)
        m_helper = std::make_unique<Helper>(*this);
    if (!on) m_helper.reset();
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

void AudioUnitFilter::process(AudioBufferList& audio, uint32_t frames) {
    frames = std::min(frames, kMaxFrames);
    const uint32_t channels = std::min(m_channels, audio.mNumberBuffers);
    const float cents = m_cents.load(std::memory_order_relaxed);
    if (m_resetRequested.exchange(false)) restart(cents);
    if (!(cents == m_appliedCents)) {
        for (auto& stretcher : m_stretchers) stretcher->setPitchScale(pitchScale(cents));
        m_appliedCents = cents;
    }
    // Every stretcher is fed and drained alike; channels the list lacks are fed silence.
    float* in[kMaxAudioBuffers] = {};
    float* out[kMaxAudioBuffers] = {};
    for (uint32_t c = 0; c < m_channels && c < kMaxAudioBuffers; ++c) {
        in[c] = &m_input[size_t(c) * kMaxFrames];
        out[c] = &m_output[size_t(c) * kMaxFrames];
        if (c >= channels) {
            std::fill_n(in[c], frames, 0.0f);
            continue;
        }
        const auto* samples = static_cast<const int16_t*>(audio.mBuffers[c].mData);
        for (uint32_t i = 0; i < frames; ++i) in[c][i] = float(samples[i]) / 32768.0f;
    }
    if (m_helper) {
        m_helper->start(frames);
        shiftChannels(0, 1, frames);
        m_helper->wait();
    } else {
        shiftChannels(0, m_channels, frames);
    }
    // The channels are played in step: as far as the one that holds the least.
    const uint32_t available = m_aligned.empty() ? 0 : *std::min_element(m_aligned.begin(), m_aligned.end());
    // Before the output flows, silence is played until the stretcher holds a margin beyond this call;
    // once it flows it is played without gaps. A shortfall after that (not expected) is silence too, and
    // adds to the latency.
    uint32_t lead = 0;
    uint32_t take = 0;
    if (!m_flowing) {
        take = available > kFlowMargin ? std::min(frames, available - kFlowMargin) : 0;
        m_flowing = take > 0;
        lead = frames - take;
    } else {
        take = std::min(available, frames);
    }
    const uint32_t shortfall = frames - lead - take;
    if (lead + shortfall > 0) m_latency.store(m_latency.load() + lead + shortfall);
    for (uint32_t c = 0; c < m_channels && c < kMaxAudioBuffers && take > 0; ++c) {
        float* into = out[c] + lead;
        m_stretchers[c]->retrieve(&into, take);
    }
    for (uint32_t c = 0; c < channels; ++c) {
        auto* samples = static_cast<int16_t*>(audio.mBuffers[c].mData);
        for (uint32_t i = 0; i < lead; ++i) samples[i] = 0;
        for (uint32_t i = lead; i < lead + take; ++i)
            samples[i] = int16_t(std::clamp(out[c][i] * 32768.0f, -32768.0f, 32767.0f));
        for (uint32_t i = lead + take; i < frames; ++i) samples[i] = 0;
    }
}

}  // namespace kit
