#include "kit/media/AudioUnitFilter.h"

#include <rubberband/RubberBandStretcher.h>

#include <algorithm>
#include <cmath>

#include "kit/base/Log.h"
#include "kit/media/AudioEngine.h"

namespace kit {

namespace {

constexpr uint32_t kMaxFrames = AudioEngine::kMaxSliceFrames;

double pitchScale(float cents) {
    return std::pow(2.0, double(cents) / 1200.0);
}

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
    m_stretcher = std::make_unique<RB>(size_t(engine.audioDescription().mSampleRate), m_channels,
                                       RB::OptionProcessRealTime | RB::OptionEngineFaster, 1.0, 1.0);
    m_stretcher->setMaxProcessSize(kMaxFrames);
}

AudioUnitFilter::~AudioUnitFilter() = default;

ErrorOr<void> AudioUnitFilter::setParameter(uint32_t parameter, uint32_t scope, uint32_t element,
                                            float value) {
    if (parameter != kNewTimePitchParam_Pitch || scope != kAudioUnitScope_Global || element != 0)
        return fail(AudioUnitErrorDomain, kAudioUnitErr_InvalidParameter,
                    format("no parameter %u in scope %u, element %u", parameter, scope, element));
    m_cents.store(std::clamp(value, -2400.0f, 2400.0f));
    return {};
}

float AudioUnitFilter::parameter(uint32_t parameter) const {
    return parameter == kNewTimePitchParam_Pitch ? m_cents.load() : 0.0f;
}

void AudioUnitFilter::process(AudioBufferList& audio, uint32_t frames) {
    frames = std::min(frames, kMaxFrames);
    const uint32_t channels = std::min(m_channels, audio.mNumberBuffers);
    const float cents = m_cents.load(std::memory_order_relaxed);
    if (m_resetRequested.exchange(false)) {
        m_stretcher->reset();
        m_appliedCents = std::nanf("");
    }
    if (!(cents == m_appliedCents)) {
        m_stretcher->setPitchScale(pitchScale(cents));
        m_appliedCents = cents;
    }
    float* in[kMaxAudioBuffers] = {};
    float* out[kMaxAudioBuffers] = {};
    for (uint32_t c = 0; c < channels; ++c) {
        in[c] = &m_input[size_t(c) * kMaxFrames];
        out[c] = &m_output[size_t(c) * kMaxFrames];
        const auto* samples = static_cast<const int16_t*>(audio.mBuffers[c].mData);
        for (uint32_t i = 0; i < frames; ++i) in[c][i] = float(samples[i]) / 32768.0f;
    }
    m_stretcher->process(in, frames, false);
    const uint32_t available = uint32_t(std::max(0, m_stretcher->available()));
    const uint32_t take = std::min(available, frames);
    // Until the unit has produced a block's worth, the block starts with silence (its latency).
    const uint32_t lead = frames - take;
    float* retrieveInto[kMaxAudioBuffers] = {};
    for (uint32_t c = 0; c < channels; ++c) retrieveInto[c] = out[c] + lead;
    if (take > 0) m_stretcher->retrieve(retrieveInto, take);
    for (uint32_t c = 0; c < channels; ++c) {
        auto* samples = static_cast<int16_t*>(audio.mBuffers[c].mData);
        for (uint32_t i = 0; i < lead; ++i) samples[i] = 0;
        for (uint32_t i = lead; i < frames; ++i)
            samples[i] = int16_t(std::clamp(out[c][i] * 32768.0f, -32768.0f, 32767.0f));
    }
}

}  // namespace kit
