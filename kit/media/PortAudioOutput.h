// The sound card output through PortAudio (16-bit, non-interleaved, the engine's rate and channels), used
// only when sound is wanted and PortAudio reports a default output device. Owned by the engine; start and
// stop from any thread, stop is synchronous.
#pragma once

#include <atomic>
#include <thread>

#include "kit/media/AudioOutput.h"

namespace kit {

class AudioEngine;

class PortAudioOutput : public AudioOutput {
public:
    static bool defaultDeviceExists();

    explicit PortAudioOutput(AudioEngine& engine);
    ~PortAudioOutput() override;

    ErrorOr<void> start() override;
    void stop() override;
    bool isRunning() const override { return m_stream != nullptr; }

    // The sound card's real-time thread.
    static int callback(void* output, unsigned long frames, void* self);

private:
    AudioEngine& m_engine;
    void* m_stream = nullptr;
    double m_sampleTime = 0;
    std::atomic<bool> m_wakeRunning{false};
    std::thread m_waker;  // hands the render side's messages to the main loop outside the real-time thread
};

}  // namespace kit
