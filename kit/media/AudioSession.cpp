/*
 * Keeps the process's audio settings in one shared object and answers queries from them. Setters
 * that can refuse a value check it before storing, so a failed call changes nothing. The fields
 * that change are read and written under one mutex, which is not recursive: a method holding it
 * must not call another that locks it. Activation and the preferences are stored independently, in
 * whatever order they arrive, and are combined only when IOBufferDuration is asked.
 */
#include "kit/media/AudioSession.h"

#include <array>
#include <cmath>

#include "kit/base/Log.h"
#include "kit/foundation/loop/Queues.h"

namespace kit {

namespace {

constexpr std::array kCategories = {
    AVAudioSessionCategoryAmbient,       AVAudioSessionCategorySoloAmbient,
    AVAudioSessionCategoryPlayback,      AVAudioSessionCategoryRecord,
    AVAudioSessionCategoryPlayAndRecord, AVAudioSessionCategoryAudioProcessing,
    AVAudioSessionCategoryMultiRoute};
constexpr int64_t kParamError = -50;
// The platform's "cannot start recording" session error ('!rec').
constexpr int64_t kCannotStartRecording = 0x21726563;

}  // namespace

// The static is built once, even when threads race for the first call, and keeps a reference of
// its own, so callers dropping theirs do not end the session.
std::shared_ptr<AudioSession> AudioSession::sharedInstance() {
    static const std::shared_ptr<AudioSession> session(new AudioSession);
    return session;
}

ErrorOr<void> AudioSession::setCategory(const std::string& category) {
    for (const char* known : kCategories) {
        if (category == known) {
            std::lock_guard lock(m_mutex);
            // Reached only for a known name, so an unknown one gets kParamError even if it was
            // marked refused.
            if (m_refusedCategories.count(category))
                return fail("NSOSStatusErrorDomain", kCannotStartRecording,
                            format("audio session category \"%s\" refused", category.c_str()));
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

namespace {

// NaN and infinity fail isfinite. Zero fails too, because the session stores 0 for "none asked
// for"; only reset() brings that state back.
bool positiveFinite(double value) {
    return std::isfinite(value) && value > 0;
}

}  // namespace

ErrorOr<void> AudioSession::setPreferredSampleRate(double hertz) {
    if (!positiveFinite(hertz))
        return fail("NSOSStatusErrorDomain", kParamError, format("unusable preferred sample rate %f", hertz));
    std::lock_guard lock(m_mutex);
    m_preferredSampleRate = hertz;
    return {};
}

double AudioSession::preferredSampleRate() const {
    std::lock_guard lock(m_mutex);
    return m_preferredSampleRate;
}

ErrorOr<void> AudioSession::setPreferredIOBufferDuration(double seconds) {
    if (!positiveFinite(seconds))
        return fail("NSOSStatusErrorDomain", kParamError,
                    format("unusable preferred I/O buffer duration %f", seconds));
    std::lock_guard lock(m_mutex);
    m_preferredIOBufferDuration = seconds;
    return {};
}

double AudioSession::preferredIOBufferDuration() const {
    std::lock_guard lock(m_mutex);
    return m_preferredIOBufferDuration;
}

ErrorOr<void> AudioSession::setActive(bool active) {
    std::lock_guard lock(m_mutex);
    m_active = active;
    return {};
}

bool AudioSession::isActive() const {
    std::lock_guard lock(m_mutex);
    return m_active;
}

double AudioSession::sampleRate() const {
    return HardwareSampleRate;
}

// With 0.005 preferred, an inactive session still answers 1024 / 44100, about 0.0232 s; once
// active it answers 0.005.
double AudioSession::IOBufferDuration() const {
    std::lock_guard lock(m_mutex);
    return m_active && m_preferredIOBufferDuration > 0 ? m_preferredIOBufferDuration
                                                       : DefaultIOBufferDuration;
}

int64_t AudioSession::inputNumberOfChannels() const {
    return InputChannels;
}

void AudioSession::requestRecordPermission(std::function<void(bool granted)> answer) {
    // Read before queueing, so the block hears the setting as it was at the call, even if it
    // changes before the main queue runs.
    const bool granted = recordPermissionGranted();
    MainQueue::async([answer = std::move(answer), granted] {
        // Calling an empty std::function would throw, so an empty block is skipped.
        if (answer) answer(granted);
    });
}

void AudioSession::setRecordPermissionGranted(bool granted) {
    std::lock_guard lock(m_mutex);
    m_recordPermissionGranted = granted;
}

bool AudioSession::recordPermissionGranted() const {
    std::lock_guard lock(m_mutex);
    return m_recordPermissionGranted;
}

// Affects later setCategory calls only: a category already in use stays when it becomes refused.
void AudioSession::setCategoryRefused(const std::string& category, bool refused) {
    std::lock_guard lock(m_mutex);
    if (refused)
        m_refusedCategories.insert(category);
    else
        m_refusedCategories.erase(category);
}

// These values repeat the member initialisers in the class, so a changed default must be changed
// in both places.
void AudioSession::reset() {
    std::lock_guard lock(m_mutex);
    m_recordPermissionGranted = true;
    m_refusedCategories.clear();
    m_category = AVAudioSessionCategorySoloAmbient;
    m_preferredSampleRate = 0;
    m_preferredIOBufferDuration = 0;
    m_active = false;
}

}  // namespace kit
