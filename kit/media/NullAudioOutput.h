// The output used when there is no sound card: renders the engine's main output in blocks paced by the
// kit's clock and throws the sound away (or hands it to a test's capture). On the real clock it runs its
// own render thread; on the manual clock each advance of the clock renders the blocks that time covers, on
// the advancing thread. Owned by the engine; start and stop from any thread, stop is synchronous.
#pragma once

#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

#include "kit/media/AudioOutput.h"
#include "kit/media/AudioTypes.h"

namespace kit {

class AudioEngine;

class NullAudioOutput : public AudioOutput {
public:
    explicit NullAudioOutput(AudioEngine& engine);
    ~NullAudioOutput() override;

    ErrorOr<void> start() override;
    void stop() override;
    bool isRunning() const override { return m_running.load(); }

    // Frames per render call (512 unless set); set while stopped.
    void setBlockFrames(uint32_t frames);
    uint32_t blockFrames() const { return m_blockFrames; }

    // Tests: sees every rendered block on the rendering thread, after the render.
    using Capture = std::function<void(const AudioBufferList& audio, uint32_t frames)>;
    void setCapture(Capture capture);

private:
    void renderOne();
    void runThread();
    void onClockAdvance(double to);

    AudioEngine& m_engine;
    uint32_t m_blockFrames = 512;
    AudioBufferStorage m_block;
    std::atomic<bool> m_running{false};
    std::atomic<int> m_inRender{0};
    double m_startTime = 0;
    uint64_t m_framesRendered = 0;
    std::shared_ptr<void> m_clockObserver;
    std::thread m_thread;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::mutex m_captureMutex;
    Capture m_capture;
};

}  // namespace kit
