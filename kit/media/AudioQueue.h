// The audio output queue: buffers of one stream's packets (AAC and MP3 decoded by FFmpeg, the magic cookie
// as the decoder's extradata; 16-bit linear PCM as it is) are enqueued, played in order as a stream of an
// engine output of the queue's own (the clocked null output unless sound is wanted, so on the manual clock
// play time follows the clock), and handed back one by one through the output callback once played.
// Buffers come back on the queue's own thread, and so do the is-running listener's reports of a stop; a
// start is reported on the starting thread before AudioQueueStart returns. Stop at once
// and dispose hand every queued buffer back before they return; a stop after the queued buffers
// (immediate false) lets them play first. Under real time the queue's thread decodes buffers as they come;
// under the manual clock each advance decodes what it plays on the advancing thread, and buffers come back
// in runs (once half of those queued have played). The engine is set up and released on the main loop, so
// the main loop must run for the queue to play. Any thread; not from inside the queue's own callbacks.
#pragma once

#include <cstdint>
#include <functional>

#include "kit/media/AudioFileStream.h"
#include "kit/media/AudioTypes.h"

namespace kit {

class RunLoop;
struct AudioQueue;
using AudioQueueRef = AudioQueue*;
using AudioQueuePropertyID = uint32_t;

struct AudioQueueBuffer {
    uint32_t mAudioDataBytesCapacity = 0;
    void* mAudioData = nullptr;
    uint32_t mAudioDataByteSize = 0;
    void* mUserData = nullptr;
};
using AudioQueueBufferRef = AudioQueueBuffer*;

using AudioQueueOutputCallback = void (*)(void* userData, AudioQueueRef queue, AudioQueueBufferRef buffer);
using AudioQueuePropertyListenerProc = void (*)(void* userData, AudioQueueRef queue, AudioQueuePropertyID id);

inline constexpr AudioQueuePropertyID kAudioQueueProperty_IsRunning = fourCharCode("aqrn");
inline constexpr AudioQueuePropertyID kAudioQueueProperty_MagicCookie = fourCharCode("aqmc");

inline constexpr OSStatus kAudioQueueErr_InvalidBuffer = -66687;
inline constexpr OSStatus kAudioQueueErr_BufferEmpty = -66686;
inline constexpr OSStatus kAudioQueueErr_InvalidPropertyValue = -66673;
inline constexpr OSStatus kAudioQueueErr_InvalidParameter = -66670;
inline constexpr OSStatus kAudioQueueErr_InvalidRunState = -66671;
inline constexpr OSStatus kAudioQueueErr_CannotStart = -66681;
inline constexpr OSStatus kAudioFormatUnsupportedDataFormatError = OSStatus(fourCharCode("fmt?"));
// The queue's time asked for once it has stopped (or before it started).
inline constexpr OSStatus kAudioQueueStatusStopped = OSStatus(fourCharCode("stop"));

// callbackRunLoop must be null: callbacks come on the queue's own thread.
OSStatus AudioQueueNewOutput(const AudioStreamBasicDescription* format, AudioQueueOutputCallback callback,
                             void* userData, RunLoop* callbackRunLoop, const char* callbackRunLoopMode,
                             uint32_t flags, AudioQueueRef* outQueue);
OSStatus AudioQueueAddPropertyListener(AudioQueueRef queue, AudioQueuePropertyID id,
                                       AudioQueuePropertyListenerProc proc, void* userData);
OSStatus AudioQueueRemovePropertyListener(AudioQueueRef queue, AudioQueuePropertyID id,
                                          AudioQueuePropertyListenerProc proc, void* userData);
OSStatus AudioQueueAllocateBuffer(AudioQueueRef queue, uint32_t byteSize, AudioQueueBufferRef* outBuffer);
// kAudioQueueProperty_MagicCookie, before the first buffer is enqueued.
OSStatus AudioQueueSetProperty(AudioQueueRef queue, AudioQueuePropertyID id, const void* data, uint32_t size);
// Descriptions are needed for AAC and MP3 and ignored for linear PCM.
OSStatus AudioQueueEnqueueBuffer(AudioQueueRef queue, AudioQueueBufferRef buffer, uint32_t numPacketDescs,
                                 const AudioStreamPacketDescription* packetDescs);
OSStatus AudioQueueStart(AudioQueueRef queue, const AudioTimeStamp* startTime);
OSStatus AudioQueuePause(AudioQueueRef queue);
OSStatus AudioQueueFlush(AudioQueueRef queue);
OSStatus AudioQueueStop(AudioQueueRef queue, bool immediate);
OSStatus AudioQueueDispose(AudioQueueRef queue, bool immediate);
// The sample time (in the stream's rate) played since the start; kAudioQueueStatusStopped once stopped.
OSStatus AudioQueueGetCurrentTime(AudioQueueRef queue, void* timeline, AudioTimeStamp* outTime,
                                  bool* outDiscontinuity);

// Tests: sees the decoded frames as they are played (44,100 Hz, left and right), on the render thread.
using AudioQueuePCMTap = std::function<void(const int16_t* left, const int16_t* right, uint32_t frames)>;
void AudioQueueSetPCMTap(AudioQueueRef queue, AudioQueuePCMTap tap);
// Tests and benches, for a queue another object makes: while one of these lives, every queue made gets
// the tap, or refuses AudioQueueStop with the status; what was set before comes back when it ends. A queue
// keeps what it was made with (its render thread reads only its own copy, no shared setting). They nest.
class ScopedAudioQueuePCMTap {
public:
    explicit ScopedAudioQueuePCMTap(AudioQueuePCMTap tap);
    ~ScopedAudioQueuePCMTap();
    ScopedAudioQueuePCMTap(const ScopedAudioQueuePCMTap&) = delete;
    ScopedAudioQueuePCMTap& operator=(const ScopedAudioQueuePCMTap&) = delete;

private:
    AudioQueuePCMTap m_previous;
};

class ScopedAudioQueueStopFailure {
public:
    explicit ScopedAudioQueueStopFailure(OSStatus status);
    ~ScopedAudioQueueStopFailure();
    ScopedAudioQueueStopFailure(const ScopedAudioQueueStopFailure&) = delete;
    ScopedAudioQueueStopFailure& operator=(const ScopedAudioQueueStopFailure&) = delete;

private:
    OSStatus m_previous;
};

}  // namespace kit
