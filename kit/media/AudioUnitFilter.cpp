#include "kit/media/AudioUnitFilter.h"

#include <rubberband/RubberBandStretcher.h>

#include <algorithm>
#include <cmath>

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
constexpr uint32_t kWarmUpCallsPerScale = 2;

}  // namespace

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
      m_input(size_t(m_channels) * kMaxFrames),
      m_output(size_t(m_channels) * kMaxFrames) {
    using RB = RubberBand::RubberBandStretcher;
    m_stretcher = std::make_unique<RB>(
        size_t(engine.audioDescription().mSampleRate), m_channels,
        RB::OptionProcessRealTime | RB::OptionEngineFaster | RB::OptionPitchHighQuality, 1.0, 1.0);
    m_stretcher->setMaxProcessSize(kMaxFrames);
    warmUp();
}

// On the creating thread, so that no pitch in the unit's range, and no reset, allocates in the render.
void AudioUnitFilter::warmUp() {
    float* silence[kMaxAudioBuffers] = {};
    float* scratch[kMaxAudioBuffers] = {};
    for (uint32_t c = 0; c < m_channels && c < kMaxAudioBuffers; ++c) {
        silence[c] = &m_input[size_t(c) * kMaxFrames];
        scratch[c] = &m_output[size_t(c) * kMaxFrames];
    }
    for (const double scale : kWarmUpScales) {
        m_stretcher->setPitchScale(scale);
        for (uint32_t call = 0; call < kWarmUpCallsPerScale; ++call) {
            m_stretcher->process(silence, kMaxFrames, false);
            for (int available = m_stretcher->available(); available > 0;
                 available = m_stretcher->available())
                m_stretcher->retrieve(scratch, std::min<size_t>(size_t(available), kMaxFrames));
        }
    }
    m_stretcher->reset();
    m_stretcher->setPitchScale(1.0);
}

AudioUnitFilter::~AudioUnitFilter() = default;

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
    m_stretcher->reset();
    m_stretcher->setPitchScale(pitchScale(cents));
    m_appliedCents = cents;
    float* silence[kMaxAudioBuffers] = {};
    for (uint32_t c = 0; c < m_channels && c < kMaxAudioBuffers; ++c) {
        silence[c] = &m_input[size_t(c) * kMaxFrames];
        std::fill_n(silence[c], kMaxFrames, 0.0f);
    }
    for (size_t left = m_stretcher->getPreferredStartPad(); left > 0;) {
        const size_t n = std::min<size_t>(left, kMaxFrames);
        m_stretcher->process(silence, n, false);
        left -= n;
    }
    m_startDelayLeft = uint32_t(m_stretcher->getStartDelay());
    m_flowing = false;
    m_latency.store(0);
}

// Drops what remains of the stretcher's start delay; returns the aligned frames it holds.
uint32_t AudioUnitFilter::alignedAvailable(float* const* scratch) {
    while (m_startDelayLeft > 0) {
        const int available = m_stretcher->available();
        if (available <= 0) return 0;
        const size_t n = std::min<size_t>({size_t(available), m_startDelayLeft, kMaxFrames});
        m_stretcher->retrieve(scratch, n);
        m_startDelayLeft -= uint32_t(n);
    }
    return uint32_t(std::max(0, m_stretcher->available()));
}

void AudioUnitFilter::process(AudioBufferList& audio, uint32_t frames) {
    frames = std::min(frames, kMaxFrames);
    const uint32_t channels = std::min(m_channels, audio.mNumberBuffers);
    const float cents = m_cents.load(std::memory_order_relaxed);
    if (m_resetRequested.exchange(false)) restart(cents);
    if (!(cents == m_appliedCents)) {
        m_stretcher->setPitchScale(pitchScale(cents));
        m_appliedCents = cents;
    }
    // The stretcher takes and gives all its channels; those the list lacks are fed silence.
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
    m_stretcher->process(in, frames, false);
    const uint32_t available = alignedAvailable(out);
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
    float* retrieveInto[kMaxAudioBuffers] = {};
    for (uint32_t c = 0; c < m_channels && c < kMaxAudioBuffers; ++c) retrieveInto[c] = out[c] + lead;
    if (take > 0) m_stretcher->retrieve(retrieveInto, take);
    for (uint32_t c = 0; c < channels; ++c) {
        auto* samples = static_cast<int16_t*>(audio.mBuffers[c].mData);
        for (uint32_t i = 0; i < lead; ++i) samples[i] = 0;
        for (uint32_t i = lead; i < lead + take; ++i)
            samples[i] = int16_t(std::clamp(out[c][i] * 32768.0f, -32768.0f, 32767.0f));
        for (uint32_t i = lead + take; i < frames; ++i) samples[i] = 0;
    }
}

}  // namespace kit
