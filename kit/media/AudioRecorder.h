// A recorder of the microphone into a sound file: 16-bit linear PCM in a CAF file at the asked sample rate
// and channel count. It reads the microphone's capture paced by the kit's clock (so a test or the simulated
// device records by letting run-loop time pass, also on the manual clock) and writes through the kit's
// file encoder. The file is opened when the recorder is made, so an unwritable one fails creation.
// Made, driven and answered on the main thread; the delegate hears on the main queue.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "kit/base/Error.h"
#include "kit/base/Weak.h"
#include "kit/foundation/system/Url.h"
#include "kit/media/AudioTypes.h"
#include "kit/media/Microphone.h"
#include "kit/runtime/Hookable.h"
#include "kit/runtime/Object.h"

namespace kit {

class AudioFileEncoder;
class AudioRecorder;
class Timer;

// The recorder's settings dictionary, by field.
struct AudioRecorderSettings {
    FourCharCode formatID = kAudioFormatLinearPCM;
    double sampleRate = 44100.0;
    int numberOfChannels = 1;
    int linearPCMBitDepth = 16;
    int encoderBitRate = 0;        // ignored for linear PCM
    int encoderAudioQuality = 64;  // ignored for linear PCM
};

class AudioRecorderDelegate {
public:
    virtual ~AudioRecorderDelegate() = default;
    // The recording ended: `successfully` when its file is complete, not when an encode error (below)
    // stopped it, which is told first.
    virtual void audioRecorderDidFinishRecording(AudioRecorder& recorder, bool successfully) = 0;
    // The recording ended because its file could not be written, during the recording or as it was
    // finished (a disk found full when the last bytes go out): the encoder's own error. An unsuccessful
    // finish follows.
    virtual void audioRecorderEncodeErrorDidOccur(AudioRecorder& recorder, const Error& error) = 0;
};

class AudioRecorder : public Object {
    KIT_OBJECT(AudioRecorder, Object)
    struct Checked {};  // only create(url, settings) below makes a recorder

public:
    // Fails for settings other than 16-bit linear PCM, a sample rate that is not positive, a channel count
    // other than 1 or 2, a URL that is not a file URL, and a file that cannot be opened for writing.
    static ErrorOr<std::shared_ptr<AudioRecorder>> create(const Url& url,
                                                          const AudioRecorderSettings& settings);
    ~AudioRecorder();

    const Url& url() const { return m_url; }
    const AudioRecorderSettings& settings() const { return m_settings; }
    std::shared_ptr<AudioRecorderDelegate> delegate() const { return m_delegate.lock(); }
    void setDelegate(Weak<AudioRecorderDelegate> delegate) { m_delegate = std::move(delegate); }

    // Reopens the file when an earlier recording closed it; false when it cannot be opened.
    bool prepareToRecord();
    // Records from now until `seconds` have been recorded or stop; false when it cannot start.
    bool recordForDuration(double seconds);
    // Ends the recording, closes the file and tells the delegate (a file that cannot be finished is an
    // encode error, then an unsuccessful finish); nothing when not recording.
    void stop();
    bool isRecording() const { return m_recording; }
    // Seconds recorded so far while recording, else 0.
    double currentTime() const;
    bool isMeteringEnabled() const { return m_meteringEnabled; }
    void setMeteringEnabled(bool enabled) { m_meteringEnabled = enabled; }

    // How often the recorder takes what the microphone gave since the last time.
    static constexpr double PullInterval = 0.05;

    // Adds what the microphone gave to the file: the hookable operation AudioRecorderWriteSamples (below),
    // which a test replaces for a scope to make the encoder fail.
    ErrorOr<void> writeSamples(const int16_t* const* channels, uint32_t frames);

protected:
    AudioRecorder(Checked, Url url, AudioRecorderSettings settings);

private:
    friend void registerAudioRecorder(const runtime::Class& cls);
    ErrorOr<void> writeSamplesBody(const int16_t* const* channels, uint32_t frames);
    ErrorOr<void> finishFileBody();
    ErrorOr<void> open();
    // Writes what is due by the clock now; finishes at the asked duration.
    void pull();
    // Ends the recording and completes the file; the encoder's error when it cannot. With `notify` the
    // delegate hears the finish, or the error as an encode error and then an unsuccessful finish.
    ErrorOr<void> finish(bool notify);
    void reportEncodeError(Error error);
    void tellEncodeError(Error error);

    Url m_url;
    AudioRecorderSettings m_settings;
    Weak<AudioRecorderDelegate> m_delegate;
    std::unique_ptr<AudioFileEncoder> m_encoder;
    std::unique_ptr<Microphone::Capture> m_capture;
    std::shared_ptr<Timer> m_pullTimer;
    double m_startDate = 0;
    double m_duration = 0;
    uint64_t m_framesWritten = 0;
    bool m_recording = false;
    bool m_meteringEnabled = false;
};

// The recorder's write of each piece it takes from the microphone (one channel's samples per pointer).
using AudioRecorderWriteSamples =
    runtime::Op<AudioRecorder, "writeSamples:frames:", ErrorOr<void>(const int16_t* const*, uint32_t)>;
// The recorder's completion of its file when the recording ends (the encoder's last bytes and its close);
// tests replace it for a scope to make the file fail as it is finished.
using AudioRecorderFinishFile = runtime::Op<AudioRecorder, "finishFile", ErrorOr<void>()>;

}  // namespace kit
