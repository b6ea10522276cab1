/*
 * Plays the engine's output on the default sound device. PortAudio calls renderCallback() on its
 * own thread, which goes through callback() to have the engine fill the device's buffers. A second
 * thread, started with the stream, calls the engine's renderDidFinish() about every 10 ms, which
 * keeps that work out of the callback. A non-null m_stream marks the output as started and stands
 * for one PortAudio initialisation, which stop() gives back.
 */
#include "kit/media/PortAudioOutput.h"

#include <portaudio.h>

#include <chrono>

#include "kit/base/Log.h"
#include "kit/media/AudioEngine.h"

namespace kit {

namespace {

Error portAudioError(PaError code, const char* what) {
    return Error{"PortAudio", code, format("%s: %s", what, Pa_GetErrorText(code))};
}

}  // namespace

bool PortAudioOutput::defaultDeviceExists() {
    // PortAudio counts initialisations, so this pair of calls does not shut down a stream that is
    // already open.
    if (Pa_Initialize() != paNoError) return false;
    const bool exists = Pa_GetDefaultOutputDevice() != paNoDevice;
    Pa_Terminate();
    return exists;
}

PortAudioOutput::PortAudioOutput(AudioEngine& engine) : m_engine(engine) {}

PortAudioOutput::~PortAudioOutput() {
    stop();
}

namespace {
int renderCallback(const void*, void* output, unsigned long frames, const PaStreamCallbackTimeInfo*,
                   PaStreamCallbackFlags, void* self) {
    return PortAudioOutput::callback(output, frames, self);
}
}  // namespace

int PortAudioOutput::callback(void* output, unsigned long frames, void* self) {
    auto& out = *static_cast<PortAudioOutput*>(self);
    auto** planes = static_cast<int16_t**>(output);
    // The list only points at PortAudio's channel planes, so the engine writes straight into them;
    // 256 frames make 512 bytes per plane.
    AudioBufferList list;
    list.mNumberBuffers = out.m_engine.audioDescription().mChannelsPerFrame;
    for (uint32_t c = 0; c < list.mNumberBuffers; ++c)
        list.mBuffers[c] = AudioBuffer{1, uint32_t(frames * sizeof(int16_t)), planes[c]};
    AudioTimeStamp time;
    time.mSampleTime = out.m_sampleTime;
    time.mFlags = kAudioTimeStampSampleTimeValid;
    out.m_engine.renderBlock(time, uint32_t(frames), list);
    // start() does not reset this, so the sample time runs on across a stop and restart.
    out.m_sampleTime += double(frames);
    return paContinue;
}

ErrorOr<void> PortAudioOutput::start() {
    if (m_stream) return {};
    PaError rc = Pa_Initialize();
    if (rc != paNoError) return fail(portAudioError(rc, "initialise"));
    const auto& format = m_engine.audioDescription();
    PaStream* stream = nullptr;
    rc = Pa_OpenDefaultStream(&stream, 0, int(format.mChannelsPerFrame), paInt16 | paNonInterleaved,
                              format.mSampleRate, paFramesPerBufferUnspecified, &renderCallback, this);
    if (rc == paNoError) rc = Pa_StartStream(stream);
    if (rc != paNoError) {
        // The stream is set here when opening worked but starting did not.
        if (stream) Pa_CloseStream(stream);
        Pa_Terminate();
        return fail(portAudioError(rc, "open the default output"));
    }
    m_stream = stream;
    m_wakeRunning.store(true);
    m_waker = std::thread([this] {
        while (m_wakeRunning.load()) {
            m_engine.renderDidFinish();
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    });
    return {};
}

void PortAudioOutput::stop() {
    if (!m_stream) return;
    Pa_StopStream(static_cast<PaStream*>(m_stream));  // returns once the callback has finished
    Pa_CloseStream(static_cast<PaStream*>(m_stream));
    Pa_Terminate();
    m_stream = nullptr;
    // The join can last as long as the waker's current sleep.
    m_wakeRunning.store(false);
    if (m_waker.joinable()) m_waker.join();
}

}  // namespace kit
