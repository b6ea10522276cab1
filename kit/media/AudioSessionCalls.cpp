/*
 * Keeps a process-wide list of interruption listeners and passes each posted interruption to them
 * on their run loops. Posting copies the list and queues one task per entry; each task looks its
 * pair up again before calling, so a listener removed in between is not called. Category changes
 * are translated to names and go to the shared AudioSession, while the active flag is kept here,
 * separate from that session's own.
 */
#include "kit/media/AudioSessionCalls.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <mutex>
#include <vector>

#include "kit/foundation/loop/RunLoop.h"
#include "kit/media/AudioSession.h"

namespace kit {

namespace {

struct Registration {
    AudioSessionInterruptionListener listener = nullptr;
    void* clientData = nullptr;
    RunLoop* loop = nullptr;
};

// Where both locks are needed, `calling` is taken before `mutex`; the opposite order could
// deadlock a removal against a delivery.
struct Registry {
    std::mutex mutex;  // the list
    // Held while a listener runs, so that a removal waits for a call in flight (the same thread may
    // remove from inside its own call).
    std::recursive_mutex calling;
    std::vector<Registration> entries;
    std::atomic<bool> active{false};
};

// Never deleted, so a task or call that runs during static destruction still finds a live
// registry.
Registry& registry() {
    static Registry* shared = new Registry;
    return *shared;
}

}  // namespace

OSStatus AudioSessionInitialize(RunLoop* loop, const char*, AudioSessionInterruptionListener listener,
                                void* clientData) {
    auto& reg = registry();
    std::lock_guard lock(reg.mutex);
    const bool known = std::any_of(reg.entries.begin(), reg.entries.end(), [&](const Registration& r) {
        return r.listener == listener && r.clientData == clientData;
    });
    if (known) return kAudioSessionAlreadyInitialized;
    // A null listener succeeds without being registered. The loop is held as a plain pointer, so
    // it must outlive the entry.
    if (listener) reg.entries.push_back({listener, clientData, loop ? loop : &RunLoop::main()});
    return kAudioSessionNoError;
}

void AudioSessionRemoveInterruptionListener(AudioSessionInterruptionListener listener, void* clientData) {
    auto& reg = registry();
    // Blocks while any listener runs, not just this one, so the caller must not hold a lock that a
    // listener may be waiting for.
    std::lock_guard calling(reg.calling);
    std::lock_guard lock(reg.mutex);
    std::erase_if(reg.entries, [&](const Registration& r) {
        return r.listener == listener && r.clientData == clientData;
    });
}

OSStatus AudioSessionSetProperty(uint32_t propertyID, uint32_t dataSize, const void* data) {
    if (propertyID != kAudioSessionProperty_AudioCategory) return kAudioSessionUnsupportedPropertyError;
    if (dataSize != sizeof(uint32_t) || !data) return kAudioSessionBadPropertySizeError;
    uint32_t category = 0;
    // Copied rather than read through a cast pointer, since the caller's bytes need not be aligned
    // for a uint32_t.
    std::memcpy(&category, data, sizeof category);
    const char* name = nullptr;
    switch (category) {
        case kAudioSessionCategory_AmbientSound:
            name = AVAudioSessionCategoryAmbient;
            break;
        case kAudioSessionCategory_SoloAmbientSound:
            name = AVAudioSessionCategorySoloAmbient;
            break;
        case kAudioSessionCategory_MediaPlayback:
            name = AVAudioSessionCategoryPlayback;
            break;
        default:
            return kAudioSessionUnsupportedPropertyError;
    }
    // A category the session refuses is reported with the same code as an unknown one; the
    // session's own error is dropped.
    if (auto set = AudioSession::sharedInstance()->setCategory(name); !set)
        return kAudioSessionUnsupportedPropertyError;
    return kAudioSessionNoError;
}

OSStatus AudioSessionSetActive(bool active) {
    registry().active.store(active);
    return kAudioSessionNoError;
}

bool AudioSessionIsActive() {
    return registry().active.load();
}

void AudioSessionPostInterruption(uint32_t interruptionState) {
    auto& reg = registry();
    std::vector<Registration> entries;
    {
        // The lock covers only the copy, so perform is called without it.
        std::lock_guard lock(reg.mutex);
        entries = reg.entries;
    }
    for (const auto& entry : entries) {
        entry.loop->perform([entry, interruptionState] {
            auto& r = registry();
            std::lock_guard calling(r.calling);
            bool still = false;
            {
                // Released before the listener is called, so the listener may itself register or
                // remove without locking `mutex` twice.
                std::lock_guard lock(r.mutex);
                still = std::any_of(r.entries.begin(), r.entries.end(), [&](const Registration& e) {
                    return e.listener == entry.listener && e.clientData == entry.clientData;
                });
            }
            if (still) entry.listener(entry.clientData, interruptionState);
        });
    }
}

}  // namespace kit
