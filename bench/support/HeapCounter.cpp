/*
 * Replaces the C allocation functions with ones that pass each request to glibc's `__libc_` entry
 * points and tally block sizes in process-wide atomics. New blocks go through `taken`, which also
 * raises the peak, and returned ones through `given`; both do nothing until `measureHeap` turns
 * counting on around an operation. Other threads' calls during that time count too.
 */
#include "bench/support/HeapCounter.h"

#include <malloc.h>

#include <atomic>
#include <cerrno>
#include <cstddef>

extern "C" {
void* __libc_malloc(size_t size);
void* __libc_calloc(size_t count, size_t size);
void* __libc_realloc(void* pointer, size_t size);
void* __libc_memalign(size_t alignment, size_t size);
void* __libc_valloc(size_t size);
void* __libc_pvalloc(size_t size);
void __libc_free(void* pointer);
}

namespace bench::heap {
namespace {

// Constant-initialised, so ready for allocations made before main().
std::atomic<bool> g_counting{false};
std::atomic<int64_t> g_current{0};
std::atomic<int64_t> g_peak{0};

void taken(void* pointer) {
    if (!pointer || !g_counting.load(std::memory_order_relaxed)) return;
    const auto size = static_cast<int64_t>(malloc_usable_size(pointer));
    const int64_t now = g_current.fetch_add(size, std::memory_order_relaxed) + size;
    int64_t highest = g_peak.load(std::memory_order_relaxed);
    // A failed exchange reloads `highest`, so the loop ends once this total or a larger one is
    // stored.
    while (now > highest && !g_peak.compare_exchange_weak(highest, now, std::memory_order_relaxed)) {
    }
}

// A block taken before counting began counts too: held(now) - held(start) is what was taken since minus
// what was given back since, whichever blocks those were.
void given(void* pointer) {
    if (!pointer || !g_counting.load(std::memory_order_relaxed)) return;
    g_current.fetch_sub(static_cast<int64_t>(malloc_usable_size(pointer)), std::memory_order_relaxed);
}

}  // namespace

// Calls must not nest or overlap, as each resets the shared totals. `held` may be negative:
// freeing an earlier 64-byte block and keeping a new 48-byte one gives -16, with peak 0.
HeapUse measureHeap(const std::function<void()>& operation) {
    g_current = 0;
    g_peak = 0;
    g_counting = true;
    operation();
    g_counting = false;
    return HeapUse{g_peak.load(), g_current.load()};
}

}  // namespace bench::heap

using bench::heap::given;
using bench::heap::taken;

extern "C" {

void* malloc(size_t size) {
    void* pointer = __libc_malloc(size);
    taken(pointer);
    return pointer;
}

void* calloc(size_t count, size_t size) {
    void* pointer = __libc_calloc(count, size);
    taken(pointer);
    return pointer;
}

void* realloc(void* pointer, size_t size) {
    // Sized before the call, which may free the block. Growing 100 usable bytes to 200 thus peaks
    // at 200, even if both blocks briefly coexist.
    given(pointer);
    void* moved = __libc_realloc(pointer, size);
    if (moved) {
        taken(moved);
    } else if (pointer && size != 0) {
        taken(pointer);  // the old block stays
    }
    return moved;
}

void free(void* pointer) {
    given(pointer);
    __libc_free(pointer);
}

void* memalign(size_t alignment, size_t size) {
    void* pointer = __libc_memalign(alignment, size);
    taken(pointer);
    return pointer;
}

void* aligned_alloc(size_t alignment, size_t size) {
    // Counted once, inside `memalign`.
    return memalign(alignment, size);
}

int posix_memalign(void** result, size_t alignment, size_t size) {
    void* pointer = memalign(alignment, size);
    if (!pointer) return ENOMEM;
    *result = pointer;
    return 0;
}

void* valloc(size_t size) {
    void* pointer = __libc_valloc(size);
    taken(pointer);
    return pointer;
}

void* pvalloc(size_t size) {
    void* pointer = __libc_pvalloc(size);
    taken(pointer);
    return pointer;
}

}  // extern "C"
