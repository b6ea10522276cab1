#include "app/Catalogue/Lists/LargeTableAllocator.h"

#include <sys/mman.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string>

#include "kit/base/Log.h"

namespace tunavo::largetable {

namespace {

size_t wholeHugePages(size_t bytes) {
    return (bytes + HugePageBytes - 1) / HugePageBytes * HugePageBytes;
}

}  // namespace

void* allocate(size_t bytes) {
    if (bytes < HugePageBytes) return ::operator new(bytes);
    // Mapped one huge page larger than needed, then trimmed to an aligned run of whole huge pages.
    const size_t length = wholeHugePages(bytes);
    void* mapped =
        mmap(nullptr, length + HugePageBytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapped == MAP_FAILED) throw std::bad_alloc();
    const auto base = reinterpret_cast<uintptr_t>(mapped);
    const uintptr_t start = (base + HugePageBytes - 1) / HugePageBytes * HugePageBytes;
    // The unaligned ends go back; one that cannot costs only address space, which the log says.
    if (start > base && munmap(mapped, start - base) != 0)
        kit::log("Large table: an unaligned head of the mapping could not be unmapped: " +
                 std::string(std::strerror(errno)));
    const uintptr_t end = base + length + HugePageBytes;
    if (end > start + length && munmap(reinterpret_cast<void*>(start + length), end - (start + length)) != 0)
        kit::log("Large table: an unaligned tail of the mapping could not be unmapped: " +
                 std::string(std::strerror(errno)));
    // Only advice: without it (or where the kernel has no huge pages to give, which it says with EINVAL)
    // the table works the same on small pages.
    if (madvise(reinterpret_cast<void*>(start), length, MADV_HUGEPAGE) != 0 && errno != EINVAL)
        kit::log("Large table: huge pages could not be asked for: " + std::string(std::strerror(errno)));
    return reinterpret_cast<void*>(start);
}

void deallocate(void* pointer, size_t bytes) noexcept {
    if (!pointer) return;
    if (bytes < HugePageBytes) {
        ::operator delete(pointer);
        return;
    }
    if (munmap(pointer, wholeHugePages(bytes)) != 0)
        kit::log("Large table: its mapping could not be unmapped: " + std::string(std::strerror(errno)));
}

}  // namespace tunavo::largetable
