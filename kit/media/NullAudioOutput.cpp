/*
 * Renders the engine's main output without a sound card. start() notes the clock's time and picks
 * a driver: an observer of the manual clock, or a thread that sleeps on the real one. Both compare
 * the frames rendered so far with the time since the start and call renderOne() for each block
 * that is due. stop() clears the running flag first, because both drivers' loops test it, and then
 * waits for a render under way.
 */
#include "kit/media/NullAudioOutput.h"

#include <chrono>

#include "kit/foundation/loop/Clock.h"
#include "kit/media/AudioEngine.h"

namespace kit {

NullAudioOutput::NullAudioOutput(AudioEngine& engine)
    : m_engine(engine), m_block(engine.audioDescription().mChannelsPerFrame, m_blockFrames) {}

NullAudioOutput::~NullAudioOutput() {
    stop();
}

void NullAudioOutput::setBlockFrames(uint32_t frames) {
    if (m_running.load() || frames == 0) return;
    m_blockFrames = frames;
    m_block = AudioBufferStorage(m_engine.audioDescription().mChannelsPerFrame, frames);
}

void NullAudioOutput::setCapture(Capture capture) {
    std::lock_guard lock(m_captureMutex);
    m_capture = std::move(capture);
}

ErrorOr<void> NullAudioOutput::start() {
    if (m_running.load()) return {};
    m_startTime = Clock::monotonicNow();
    m_framesRendered = 0;
    m_running.store(true);
    if (Clock::isManual()) {
        m_clockObserver = Clock::observeAdvance([this](double, double to) { onClockAdvance(to); });
    } else {
        m_thread = std::thread([this] { runThread(); });
    }
    return {};
}

void NullAudioOutput::stop() {
    if (!m_running.exchange(false)) return;
    m_clockObserver.reset();
    {
        // With the mutex held here, the thread is either waiting, and gets the notification, or
        // has yet to test the cleared flag.
        std::lock_guard lock(m_mutex);
        m_wake.notify_all();
    }
    if (m_thread.joinable()) m_thread.join();
    // A render started on another thread before the flag fell finishes before stop returns.
    while (m_inRender.load() > 0) std::this_thread::yield();
}

void NullAudioOutput::renderOne() {
    AudioTimeStamp time;
    time.mSampleTime = double(m_framesRendered);
    time.mFlags = kAudioTimeStampSampleTimeValid;
    m_engine.renderBlock(time, m_blockFrames, m_block.list());
    m_framesRendered += m_blockFrames;
    {
        std::lock_guard lock(m_captureMutex);
        if (m_capture) m_capture(m_block.list(), m_blockFrames);
    }
    m_engine.renderDidFinish();
}

// Manual clock: the blocks whose end the clock has passed are rendered now.
void NullAudioOutput::onClockAdvance(double to) {
    m_inRender.fetch_add(1);
    const double rate = m_engine.audioDescription().mSampleRate;
    while (m_running.load()) {
        // At 44100 Hz, 0.02 s gives 882 frames: the first 512-frame block is rendered, the second,
        // ending at 1024, is not yet due. The small addend keeps rounding from holding back a
        // block that ends exactly now.
        const double due = (to - m_startTime) * rate + 1e-6;
        if (double(m_framesRendered + m_blockFrames) > due) break;
        renderOne();
    }
    m_inRender.fetch_sub(1);
}

void NullAudioOutput::runThread() {
    const double rate = m_engine.audioDescription().mSampleRate;
    std::unique_lock lock(m_mutex);
    while (m_running.load()) {
        // Due times come from the total frame count, so sleep errors do not add up, and a late
        // thread renders without waiting until it has caught up.
        const double due = m_startTime + double(m_framesRendered + m_blockFrames) / rate;
        const double wait = due - Clock::monotonicNow();
        if (wait > 0) {
            m_wake.wait_for(lock, std::chrono::duration<double>(wait));
            continue;
        }
        // Unlocked so that stop() can take the mutex during a render.
        lock.unlock();
        renderOne();
        lock.lock();
    }
}

}  // namespace kit
