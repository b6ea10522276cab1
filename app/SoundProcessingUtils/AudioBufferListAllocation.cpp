/*
 * Builds each list under its owning pointer, so an early return gives a half-made list the same
 * cleanup as a finished one.
 */
#include "app/SoundProcessingUtils/AudioBufferListAllocation.h"

#include <cstdlib>

namespace tunavo {

void DestroyAudioBufferList(kit::AudioBufferList* list) {
    if (!list) return;
    for (uint32_t i = 0; i < list->mNumberBuffers && i < kit::kMaxAudioBuffers; ++i)
        std::free(list->mBuffers[i].mData);
    std::free(list);
}

AudioBufferListPtr AllocateAudioBufferList(uint32_t buffers, uint32_t bytesPerBuffer) {
    if (buffers > kit::kMaxAudioBuffers) return nullptr;
    AudioBufferListPtr list(static_cast<kit::AudioBufferList*>(std::calloc(1, sizeof(kit::AudioBufferList))));
    if (!list) return nullptr;
    for (uint32_t i = 0; i < buffers; ++i) {
        // A request for zero bytes may yield null from calloc, which would look like a failure, so
        // one byte is taken instead.
        void* data = std::calloc(bytesPerBuffer ? bytesPerBuffer : 1, 1);
        if (!data) return nullptr;  // the deleter frees the buffers made so far
        list->mBuffers[i] = kit::AudioBuffer{1, bytesPerBuffer, data};
        // Raised only once the buffer is stored, so cleanup visits just the filled entries.
        list->mNumberBuffers = i + 1;
    }
    return list;
}

}  // namespace tunavo
