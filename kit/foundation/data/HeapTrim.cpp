#include "kit/foundation/data/HeapTrim.h"

#include <malloc.h>

#include <atomic>

#include "kit/foundation/loop/Queues.h"

namespace kit {

void trimHeapAfterArchive(size_t archiveBytes) {
    static std::atomic<bool> pending{false};
    if (archiveBytes < TrimAfterArchiveBytes || pending.exchange(true)) return;
    GlobalQueue::async(QueuePriority::Background, [] {
        pending = false;
        malloc_trim(0);
    });
}

}  // namespace kit
