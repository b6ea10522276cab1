#include "kit/foundation/data/HeapTrim.h"

#include <malloc.h>

#include <atomic>
#include <cstdint>

#include "kit/foundation/loop/Queues.h"

namespace kit {

namespace {

// Counts the large archives; a waiting trim that finds the count moved on waits again.
std::atomic<uint64_t> largeArchives{0};
std::atomic<bool> trimWaiting{false};

void trimOnceQuiet(uint64_t seen) {
    GlobalQueue::after(QueuePriority::Background, TrimAfterQuietSeconds, [seen] {
        if (const uint64_t now = largeArchives.load(); now != seen) {
            trimOnceQuiet(now);
            return;
        }
        // An archive counted from here on asks for a trim of its own; one counted just before this line
        // is covered by the trim below.
        trimWaiting = false;
        malloc_trim(0);
    });
}

}  // namespace

void trimHeapAfterArchive(size_t archiveBytes) {
    if (archiveBytes < TrimAfterArchiveBytes) return;
    const uint64_t count = ++largeArchives;
    if (trimWaiting.exchange(true)) return;
    trimOnceQuiet(count);
}

}  // namespace kit
