// Buffer lists of zero-filled one-channel buffers for the audio file writer. The list owns its buffers;
// DestroyAudioBufferList frees both (and is the unique_ptr's deleter). Any thread.
#pragma once

#include <cstdint>
#include <memory>

#include "kit/media/AudioTypes.h"

namespace tunavo {

void DestroyAudioBufferList(kit::AudioBufferList* list);

struct AudioBufferListDeleter {
    void operator()(kit::AudioBufferList* list) const { DestroyAudioBufferList(list); }
};
using AudioBufferListPtr = std::unique_ptr<kit::AudioBufferList, AudioBufferListDeleter>;

// Null when any allocation fails (what was allocated is freed first) or there are more buffers than a
// list holds.
AudioBufferListPtr AllocateAudioBufferList(uint32_t buffers, uint32_t bytesPerBuffer);

}  // namespace tunavo
