// Where the engine's mix goes: a clocked null output (the default) or the sound card. The engine owns its
// output; start and stop may come from any thread, and stop is synchronous: once it returns no render
// call runs.
#pragma once

#include "kit/base/Error.h"

namespace kit {

class AudioOutput {
public:
    virtual ~AudioOutput() = default;
    virtual ErrorOr<void> start() = 0;
    virtual void stop() = 0;
    virtual bool isRunning() const = 0;
};

}  // namespace kit
