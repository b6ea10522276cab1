/*
 * Decodes a sound file into an immutable block of samples and plays it to captures as if it were
 * live input. The mutex guards the current block and its path; a capture shares ownership of the
 * block it started with, so it reads without the lock and outlives a change of input.
 */
#include "kit/media/Microphone.h"

#include <algorithm>
#include <cstring>

#include "kit/media/AudioFileDecoder.h"
#include "kit/media/AudioTypes.h"

namespace kit {

namespace {

AudioStreamBasicDescription recordingFormat() {
    auto format = engineStreamFormat();
    format.mSampleRate = Microphone::SampleRate;
    format.mChannelsPerFrame = 1;
    return format;
}

}  // namespace

Microphone& Microphone::shared() {
    static Microphone microphone;
    return microphone;
}

ErrorOr<void> Microphone::setInputFile(const std::string& path) {
    // Decoding comes before the lock, so other callers never wait for it and a failure leaves both
    // members untouched.
    KIT_TRY(auto loaded, AudioFileDecoder::loadWhole(path, recordingFormat()));
    const int16_t* first = loaded.buffers.samples(0);
    auto samples = std::make_shared<const std::vector<int16_t>>(first, first + loaded.frames);
    std::lock_guard lock(m_mutex);
    m_samples = std::move(samples);
    m_path = path;
    return {};
}

void Microphone::clearInput() {
    std::lock_guard lock(m_mutex);
    m_samples.reset();
    m_path.reset();
}

std::optional<std::string> Microphone::inputFile() const {
    std::lock_guard lock(m_mutex);
    return m_path;
}

double Microphone::inputDuration() const {
    std::lock_guard lock(m_mutex);
    return m_samples ? double(m_samples->size()) / SampleRate : 0;
}

Microphone::Capture Microphone::startCapture() const {
    std::lock_guard lock(m_mutex);
    return Capture(m_samples);
}

uint32_t Microphone::Capture::read(int16_t* samples, uint32_t frames) {
    const uint64_t available = m_input ? m_input->size() : 0;
    // The inner min keeps the unsigned subtraction from wrapping once the position has passed the
    // end. With 100 samples, position 90 and 30 frames, 10 are copied and 20 zeroed; the position
    // becomes 120 and the next call copies 0.
    const auto fromInput = uint32_t(std::min<uint64_t>(frames, available - std::min(available, m_position)));
    if (fromInput > 0) std::memcpy(samples, m_input->data() + m_position, fromInput * sizeof(int16_t));
    std::fill(samples + fromInput, samples + frames, int16_t(0));
    m_position += frames;
    return fromInput;
}

bool Microphone::Capture::reachedEndOfInput() const {
    return !m_input || m_position >= m_input->size();
}

}  // namespace kit
