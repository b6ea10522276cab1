#include "kit/foundation/data/HeapTrim.h"

#include <malloc.h>

#include <atomic>
#include <cstdint>
#include <mutex>

#include "kit/base/Log.h"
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

// The allocator's own thresholds only rise to the size of the largest block freed so far, and a thread
// other than the main one (the archiver's queue) has an arena of its own that hands its free top back to
// the system whenever the top passes the trim threshold: every write of a large archive then faulted tens
// of megabytes back in, and a write on the archiver's queue cost three to four times the same write on the
// main thread. The first archive sets both thresholds to the caps the allocator's dynamic adjustment may
// reach on its own, so writes in a row reuse their pages. The price: an arena keeps a free top of up to the
// trim threshold (64 MB) for its next large allocation; the trim once archives rest still gives back the
// free blocks inside every arena and the main arena's top.
void keepHeapBetweenArchives() {
    constexpr int LargestMappedBlock = 32 << 20;  // the allocator's cap on its dynamic threshold
    if (mallopt(M_MMAP_THRESHOLD, LargestMappedBlock) != 1 ||
        mallopt(M_TRIM_THRESHOLD, 2 * LargestMappedBlock) != 1) {
        log("Heap: the allocator refused larger thresholds; large archives will cost more to write");
    }
}

}  // namespace

void trimHeapAfterArchive(size_t archiveBytes) {
    static std::once_flag thresholdsSet;
    std::call_once(thresholdsSet, keepHeapBetweenArchives);
    if (archiveBytes < TrimAfterArchiveBytes) return;
    const uint64_t count = ++largeArchives;
    if (trimWaiting.exchange(true)) return;
    trimOnceQuiet(count);
}

}  // namespace kit
