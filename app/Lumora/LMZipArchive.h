// The reader of the wall's ".data" page archives: minizip over the bytes in memory (no file is ever
// opened), yielding the uncompressed bytes of the archive's last entry. Entry names are never used as
// paths. Stateless; any thread.
#pragma once

#include <cstdint>

#include "kit/base/Error.h"
#include "kit/foundation/data/Value.h"

namespace tunavo {

class LMZipArchive {
public:
    // The largest entry the wall accepts, declared and inflated alike.
    static constexpr uint64_t MaximumEntrySize = 4 * 1024 * 1024;

    // The bytes of the last entry of the central directory. Fails (NSURLErrorDomain, -1017) when the
    // bytes are no zip archive, the archive has no entry, or the last entry is encrypted, declares more
    // than MaximumEntrySize, inflates to another length or fails its CRC-32.
    static kit::ErrorOr<kit::Data> lastEntryData(const kit::Data& archive);
};

}  // namespace tunavo
