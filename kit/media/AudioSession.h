// The shared audio session: the category the application's sound runs in, named by the platform's
// category names. Shared; any thread.
#pragma once

#include <memory>
#include <mutex>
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

private:
    mutable std::mutex m_mutex;
    std::string m_category = AVAudioSessionCategorySoloAmbient;
};

}  // namespace kit
