/*
 * Records the microphone into a 16-bit PCM CAF file, paced by the clock rather than by the arrival
 * of samples. A repeating timer calls pull, which works out how many frames are due since the
 * start, reads them from the capture and hands them to the encoder. Reaching the duration, an
 * early stop or a failed write all lead to finish, which ends the capture, closes the file and
 * drops the encoder. Delegate calls are queued on the main queue, so they don't run inside the
 * call that caused them.
 */
#include "kit/media/AudioRecorder.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <vector>

#include "kit/base/Log.h"
#include "kit/foundation/loop/Clock.h"
#include "kit/foundation/loop/Queues.h"
#include "kit/foundation/loop/RunLoop.h"
#include "kit/media/AudioFileEncoder.h"
#include "kit/runtime/Class.h"

namespace kit {

namespace {

constexpr const char* kDomain = "NSOSStatusErrorDomain";
constexpr int64_t kFormatUnsupported = 0x666d743f;  // 'fmt?'

}  // namespace

// Binds the two runtime methods to their Body functions. The lambdas must call the Body versions:
// writeSamples itself goes through runtime::invoke, so calling it here would come straight back.
void registerAudioRecorder(const runtime::Class& cls) {
    runtime::addMethod<AudioRecorderWriteSamples>(
        cls, [](AudioRecorder& recorder, const int16_t* const* channels, uint32_t frames) {
            return recorder.writeSamplesBody(channels, frames);
        });
    runtime::addMethod<AudioRecorderFinishFile>(
        cls, [](AudioRecorder& recorder) { return recorder.finishFileBody(); });
}

KIT_DEFINE_CLASS_WITH_METHODS(AudioRecorder, "AVAudioRecorder", registerAudioRecorder)

ErrorOr<std::shared_ptr<AudioRecorder>> AudioRecorder::create(const Url& url,
                                                              const AudioRecorderSettings& settings) {
    // Settings are checked before a recorder is made, so a refused format never gets as far as
    // opening a file.
    if (settings.formatID != kAudioFormatLinearPCM || settings.linearPCMBitDepth != 16)
        return fail(kDomain, kFormatUnsupported, "the recorder writes 16-bit linear PCM only");
    if (settings.sampleRate != Microphone::SampleRate)
        return fail(
            kDomain, kFormatUnsupported,
            format("the microphone records at %.0f Hz, not %g", Microphone::SampleRate, settings.sampleRate));
    if (settings.numberOfChannels != 1 && settings.numberOfChannels != 2)
        return fail(kDomain, kFormatUnsupported,
                    format("unusable channel count %d", settings.numberOfChannels));
    if (!url.isFileUrl()) return fail(kDomain, kFormatUnsupported, "the recorder writes to file URLs only");
    auto recorder = create(Checked{}, url, settings);
    KIT_TRY_VOID(recorder->open());
    return recorder;
}

AudioRecorder::AudioRecorder(Checked, Url url, AudioRecorderSettings settings)
    : m_url(std::move(url)), m_settings(settings) {}

// Closes the file without going through finish, which calls shared_from_this; that throws once the
// last owner is gone. The delegate hears nothing of a recording ended this way.
AudioRecorder::~AudioRecorder() {
    if (m_pullTimer) m_pullTimer->invalidate();
    if (m_encoder) (void)m_encoder->finish();
}

ErrorOr<void> AudioRecorder::open() {
    AudioEncoderSettings encoding;
    encoding.muxer = "caf";
    encoding.codec = "pcm_s16le";
    encoding.sampleRate = int(m_settings.sampleRate);
    encoding.channels = m_settings.numberOfChannels;
    KIT_TRY(m_encoder, AudioFileEncoder::create(m_url.path().value_or(""), encoding));
    // The count belongs to the newly opened file; pull compares it with the frames due since the
    // start.
    m_framesWritten = 0;
    return {};
}

bool AudioRecorder::prepareToRecord() {
    if (m_recording) return true;
    // create has already opened the file for the first recording. finish drops the encoder, so a
    // later recording opens the same URL again here.
    if (m_encoder) return true;
    auto opened = open();
    if (!opened) logf("AudioRecorder: %s", opened.error().description.c_str());
    return bool(opened);
}

bool AudioRecorder::recordForDuration(double seconds) {
    // Written as a negation so that NaN is refused along with zero and negative durations.
    if (m_recording || !(seconds > 0) || !prepareToRecord()) return false;
    m_capture = std::make_unique<Microphone::Capture>(Microphone::shared().startCapture());
    m_startDate = Clock::now();
    m_duration = seconds;
    m_recording = true;
    // The recorder owns the timer, so a strong reference in its callback could keep both alive.
    std::weak_ptr<AudioRecorder> weak = std::static_pointer_cast<AudioRecorder>(shared_from_this());
    m_pullTimer = Timer::scheduled(PullInterval, true, [weak](Timer&) {
        if (auto self = weak.lock()) self->pull();
    });
    return true;
}

double AudioRecorder::currentTime() const {
    if (!m_recording) return 0;
    return std::clamp(Clock::now() - m_startDate, 0.0, m_duration);
}

void AudioRecorder::pull() {
    if (!m_recording || !m_encoder) return;
    const double elapsed = std::min(Clock::now() - m_startDate, m_duration);
    // Due frames are a total since the start, not a step per tick, so late ticks are caught up and
    // rounding does not build up. At 10,000 Hz, after 1 s with 4,000 frames written, 6,000 remain
    // and go out as 4,096 and then 1,904.
    const auto due = uint64_t(std::llround(elapsed * m_settings.sampleRate));
    std::vector<int16_t> mono;
    std::vector<int16_t> right;
    while (m_framesWritten < due) {
        const auto frames = uint32_t(std::min<uint64_t>(due - m_framesWritten, 4096));
        // Zeroed first, so that samples the read does not fill are written as silence.
        mono.assign(frames, 0);
        m_capture->read(mono.data(), frames);
        // Both channels point at the same samples, so a stereo file carries the mono signal twice.
        const int16_t* channels[2] = {mono.data(), mono.data()};
        const ErrorOr<void> written = writeSamples(channels, frames);
        if (!written) {
            reportEncodeError(written.error());
            // The capture and the encoder are already released by now, so the loop must not go
            // round again.
            return;
        }
        m_framesWritten += frames;
    }
    if (elapsed >= m_duration) (void)finish(true);
}

void AudioRecorder::stop() {
    if (!m_recording) return;
    // Writes the frames that came due since the last tick. This may itself end the recording, at
    // the full duration or on an error, hence the second check, without which the delegate would
    // be told twice.
    pull();
    if (m_recording) (void)finish(true);
}

// The file is complete only once the encoder has written its last bytes and closed it: a disk found full
// then fails the recording like a write during it, and the delegate hears the encoder's own error.
ErrorOr<void> AudioRecorder::finish(bool notify) {
    // Cleared first, so pull and stop do nothing from here on.
    m_recording = false;
    if (m_pullTimer) m_pullTimer->invalidate();
    m_pullTimer.reset();
    m_capture.reset();
    ErrorOr<void> finished;
    if (m_encoder) {
        finished = runtime::invoke<AudioRecorderFinishFile>(*this);
        // Dropped even if closing failed, so the next prepareToRecord starts with a fresh file.
        m_encoder.reset();
    }
    if (!finished) {
        logf("AudioRecorder: %s", finished.error().description.c_str());
        if (notify) tellEncodeError(finished.error());
        return finished;
    }
    // reportEncodeError passes false because it tells the delegate itself, with the write's error.
    if (!notify) return finished;
    std::weak_ptr<AudioRecorder> weak = std::static_pointer_cast<AudioRecorder>(shared_from_this());
    MainQueue::async([weak] {
        auto self = weak.lock();
        if (!self) return;
        if (auto delegate = self->delegate()) delegate->audioRecorderDidFinishRecording(*self, true);
    });
    return finished;
}

// The recording ends where the write failed; the file is closed as far as it goes, and the write's error
// is the one told (a failure to close it after that is only logged).
void AudioRecorder::reportEncodeError(Error error) {
    (void)finish(false);
    tellEncodeError(std::move(error));
}

// The error first, then the finish, unsuccessful: the recording stopped because of it. The delegate is
// asked again for the finish, as the error's answer may have cleared it.
void AudioRecorder::tellEncodeError(Error error) {
    std::weak_ptr<AudioRecorder> weak = std::static_pointer_cast<AudioRecorder>(shared_from_this());
    MainQueue::async([weak, error = std::move(error)] {
        auto self = weak.lock();
        if (!self) return;
        if (auto delegate = self->delegate()) delegate->audioRecorderEncodeErrorDidOccur(*self, error);
        if (auto delegate = self->delegate()) delegate->audioRecorderDidFinishRecording(*self, false);
    });
}

ErrorOr<void> AudioRecorder::writeSamples(const int16_t* const* channels, uint32_t frames) {
    return runtime::invoke<AudioRecorderWriteSamples>(*this, channels, frames);
}

ErrorOr<void> AudioRecorder::finishFileBody() {
    // Needs a live encoder; finish checks for one before invoking this.
    return m_encoder->finish();
}

ErrorOr<void> AudioRecorder::writeSamplesBody(const int16_t* const* channels, uint32_t frames) {
    return m_encoder->write(channels, frames);
}

}  // namespace kit
