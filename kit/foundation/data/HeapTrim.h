// Giving the heap freed by a large archive back to the system (internal to the data folder). A write or
// read of a large archive frees tens of megabytes in small blocks that the allocator would otherwise keep;
// malloc_trim returns them, but walking the heap takes a while, so it runs on a background worker and not
// on the caller's thread (at launch, the main thread). Any thread.
#pragma once

#include <cstddef>

namespace kit {

// Archives of at least this many bytes are followed by a trim.
inline constexpr size_t TrimAfterArchiveBytes = size_t{4} << 20;

// Schedules one trim when `archiveBytes` is large enough; a trim already waiting covers this one too.
void trimHeapAfterArchive(size_t archiveBytes);

}  // namespace kit
