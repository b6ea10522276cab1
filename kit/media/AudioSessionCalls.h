// The audio session's C-style calls over kit::AudioSession: initialise with an interruption listener that
// is called on a chosen run loop, set the category, activate. Interruptions are posted by tests (the
// platform's phone calls and alarms). A listener stays registered until removed; once the removal returns
// no call of it runs or is about to. Any thread.
#pragma once

#include <cstdint>

#include "kit/media/AudioTypes.h"

namespace kit {

class RunLoop;

using AudioSessionInterruptionListener = void (*)(void* clientData, uint32_t interruptionState);

inline constexpr uint32_t kAudioSessionBeginInterruption = 1;
inline constexpr uint32_t kAudioSessionEndInterruption = 0;
inline constexpr uint32_t kAudioSessionProperty_AudioCategory = fourCharCode("acat");
inline constexpr uint32_t kAudioSessionCategory_AmbientSound = fourCharCode("ambi");
inline constexpr uint32_t kAudioSessionCategory_SoloAmbientSound = fourCharCode("solo");
inline constexpr uint32_t kAudioSessionCategory_MediaPlayback = fourCharCode("medi");
inline constexpr OSStatus kAudioSessionNoError = 0;
inline constexpr OSStatus kAudioSessionUnsupportedPropertyError = OSStatus(fourCharCode("pty?"));
inline constexpr OSStatus kAudioSessionBadPropertySizeError = OSStatus(fourCharCode("!siz"));
inline constexpr OSStatus kAudioSessionAlreadyInitialized = OSStatus(fourCharCode("init"));

// Registers the listener with its client data (again for the same pair: nothing more, and
// kAudioSessionAlreadyInitialized); interruptions reach it on `loop` (the main loop when null).
OSStatus AudioSessionInitialize(RunLoop* loop, const char* runLoopMode,
                                AudioSessionInterruptionListener listener, void* clientData);
// Drops the pair; waits for a call of it that is running on another thread.
void AudioSessionRemoveInterruptionListener(AudioSessionInterruptionListener listener, void* clientData);
// kAudioSessionProperty_AudioCategory with a 32-bit category.
OSStatus AudioSessionSetProperty(uint32_t propertyID, uint32_t dataSize, const void* data);
OSStatus AudioSessionSetActive(bool active);
bool AudioSessionIsActive();

// Tests: an interruption begins (kAudioSessionBeginInterruption) or ends; every listener hears it on its
// loop.
void AudioSessionPostInterruption(uint32_t interruptionState);

}  // namespace kit
