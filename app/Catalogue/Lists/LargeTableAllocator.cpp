#include "app/Catalogue/Lists/LargeTableAllocator.h"

#include <sys/mman.h>

#include <cstdint>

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
    if (start > base) munmap(mapped, start - base);
    const uintptr_t end = base + length + HugePageBytes;
    if (end > start + length) munmap(reinterpret_cast<void*>(start + length), end - (start + length));
    // Only advice: without it (or without huge pages to give) the table works the same on small pages.
    madvise(reinterpret_cast<void*>(start), length, MADV_HUGEPAGE);
    return reinterpret_cast<void*>(start);
}

void deallocate(void* pointer, size_t bytes) noexcept {
    if (!pointer) return;
    if (bytes < HugePageBytes) {
        ::operator delete(pointer);
        return;
    }
    munmap(pointer, wholeHugePages(bytes));
}

}  // namespace tunavo::largetable
