// The shared audio session: the category the application's sound runs in, named by the platform's
// category names; the preferred hardware sample rate and I/O buffer duration, activation, and the values
// the hardware actually runs at (always 44,100 Hz here, with the buffer duration asked for) and its input
// channels. Shared; any thread.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <string>

#include "kit/base/Error.h"

namespace kit {

inline constexpr const char* AVAudioSessionCategoryAmbient = "AVAudioSessionCategoryAmbient";
inline constexpr const char* AVAudioSessionCategorySoloAmbient = "AVAudioSessionCategorySoloAmbient";
inline constexpr const char* AVAudioSessionCategoryPlayback = "AVAudioSessionCategoryPlayback";
inline constexpr const char* AVAudioSessionCategoryRecord = "AVAudioSessionCategoryRecord";
inline constexpr const char* AVAudioSessionCategoryPlayAndRecord = "AVAudioSessionCategoryPlayAndRecord";
inline constexpr const char* AVAudioSessionCategoryAudioProcessing = "AVAudioSessionCategoryAudioProcessing";
inline constexpr const char* AVAudioSessionCategoryMultiRoute = "AVAudioSessionCategoryMultiRoute";

class AudioSession {
public:
    static std::shared_ptr<AudioSession> sharedInstance();

    // An unknown category name fails with an error and leaves the category as it was.
    ErrorOr<void> setCategory(const std::string& category);
    std::string category() const;

    // Preferences take effect when the session is active. A rate or a duration that is not a positive
    // finite number fails with an error and leaves the preference as it was.
    ErrorOr<void> setPreferredSampleRate(double hertz);
    double preferredSampleRate() const;
    ErrorOr<void> setPreferredIOBufferDuration(double seconds);
    double preferredIOBufferDuration() const;
    ErrorOr<void> setActive(bool active);
    bool isActive() const;

    // What the hardware runs at: the one sample rate of the output, the buffer duration asked for (the
    // default one until asked), and the one channel of the built-in microphone.
    double sampleRate() const;
    double IOBufferDuration() const;
    int64_t inputNumberOfChannels() const;

    static constexpr double HardwareSampleRate = 44100;
    static constexpr double DefaultIOBufferDuration = 1024.0 / HardwareSampleRate;
    static constexpr int64_t InputChannels = 1;

    // The user's answer to the microphone question, a setting of the device (granted until changed). The
    // answer reaches the block on the main queue.
    void requestRecordPermission(std::function<void(bool granted)> answer);
    void setRecordPermissionGranted(bool granted);
    bool recordPermissionGranted() const;
    // A category the device (or a test) refuses: setting it fails with an error.
    void setCategoryRefused(const std::string& category, bool refused);

    // Tests: back to the state at launch.
    void reset();

private:
    mutable std::mutex m_mutex;
    std::string m_category = AVAudioSessionCategorySoloAmbient;
    double m_preferredSampleRate = 0;  // 0: none asked for
    double m_preferredIOBufferDuration = 0;
    bool m_active = false;
    bool m_recordPermissionGranted = true;
    std::set<std::string> m_refusedCategories;
};

}  // namespace kit
