#include "kit/media/AudioSession.h"

#include <array>

#include "kit/base/Log.h"

namespace kit {

namespace {

constexpr std::array kCategories = {
    AVAudioSessionCategoryAmbient,       AVAudioSessionCategorySoloAmbient,
    AVAudioSessionCategoryPlayback,      AVAudioSessionCategoryRecord,
    AVAudioSessionCategoryPlayAndRecord, AVAudioSessionCategoryAudioProcessing,
    AVAudioSessionCategoryMultiRoute};
constexpr int64_t kParamError = -50;

}  // namespace

std::shared_ptr<AudioSession> AudioSession::sharedInstance() {
    static const std::shared_ptr<AudioSession> session(new AudioSession);
    return session;
}

ErrorOr<void> AudioSession::setCategory(const std::string& category) {
    for (const char* known : kCategories) {
        if (category == known) {
            std::lock_guard lock(m_mutex);
            m_category = category;
            return {};
        }
    }
    return fail("NSOSStatusErrorDomain", kParamError,
                format("unknown audio session category \"%s\"", category.c_str()));
}

std::string AudioSession::category() const {
    std::lock_guard lock(m_mutex);
    return m_category;
}

}  // namespace kit
