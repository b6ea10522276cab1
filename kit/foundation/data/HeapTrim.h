// Giving the heap freed by a large archive back to the system (internal to the data folder). A write or
// read of a large archive frees tens of megabytes in small blocks that the allocator would otherwise keep;
// malloc_trim returns them. It is not free: walking the heap takes a while and holds the allocator's locks
// meanwhile, and the next archive has to fault every page it returned back in. So the trim waits until
// archives have rested for a while (the changes a user makes in a row each write the archive, and only the
// last of them is followed by a trim), and it runs on a background worker, not on the caller's thread (at
// launch, the main thread). Until then the allocator keeps what one archive freed for the next: the first
// archive raises its thresholds for handing memory back to their caps. Any thread.
#pragma once

#include <cstddef>

namespace kit {

// Archives of at least this many bytes are followed by a trim.
inline constexpr size_t TrimAfterArchiveBytes = size_t{4} << 20;
// How long no large archive must have been written or read before the trim runs.
inline constexpr double TrimAfterQuietSeconds = 2.0;

// Raises the allocator's thresholds on the first call. Asks for one trim when `archiveBytes` is large enough,
// to run once archives have rested for TrimAfterQuietSeconds; a trim already waiting waits that long from now
// instead and covers this one too.
void trimHeapAfterArchive(size_t archiveBytes);

}  // namespace kit
