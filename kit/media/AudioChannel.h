// The engine's channel and filter interfaces. A channel hands the engine its render function and the mix
// settings the engine reads on the render thread; a filter processes a group's mix in place. Owned by
// whoever made them and shared with the engine while added.
#pragma once

#include <cstdint>

#include "kit/media/AudioTypes.h"

namespace kit {

class AudioEngine;

class AudioChannel {
public:
    // Called on the render thread with output buffers the engine has silenced; returns 0.
    using RenderCallback = OSStatus (*)(AudioChannel* channel, AudioEngine* engine,
                                        const AudioTimeStamp* time, uint32_t frames, AudioBufferList* audio);
    virtual ~AudioChannel() = default;

    virtual RenderCallback renderCallback() const = 0;
    // Read by the engine on the render thread; implementations keep them in atomics.
    virtual float volume() const = 0;
    virtual float pan() const = 0;
    virtual bool channelIsPlaying() const = 0;
    virtual bool channelIsMuted() const = 0;
};

class AudioFilter {
public:
    virtual ~AudioFilter() = default;
    // Render thread: processes `frames` frames of the group's mix in place (engine format). Must not
    // allocate or lock.
    virtual void process(AudioBufferList& audio, uint32_t frames) = 0;
};

}  // namespace kit
