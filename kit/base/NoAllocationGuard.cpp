#include "kit/base/NoAllocationGuard.h"

#include <cstdio>
#include <cstdlib>
#include <new>

// ASan and TSan bring their own allocator, with hooks that see every allocation.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define KIT_SANITIZER_ALLOCATOR 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define KIT_SANITIZER_ALLOCATOR 1
#endif
#endif
#ifndef KIT_SANITIZER_ALLOCATOR
#define KIT_SANITIZER_ALLOCATOR 0
#endif

#if KIT_SANITIZER_ALLOCATOR
// From the sanitizers' allocator interface (not every compiler ships its header).
extern "C" int __sanitizer_install_malloc_and_free_hooks(void (*malloc_hook)(const volatile void*, size_t),
                                                         void (*free_hook)(const volatile void*));
#endif

namespace kit {
namespace {

thread_local int t_depth = 0;
thread_local bool t_strict = false;
thread_local size_t t_count = 0;

void noteAllocation() {
    if (t_depth == 0) return;
    ++t_count;
    if (t_strict) {
        static const char message[] = "NoAllocationGuard: heap allocation on a path that must not allocate\n";
        std::fwrite(message, 1, sizeof message - 1, stderr);
        std::abort();
    }
}

#if KIT_SANITIZER_ALLOCATOR
// The sanitizer's allocator calls these for every allocation and release (malloc as well as operator new),
// so the guard counts without replacing operator new and delete: ASan keeps its own, with its new/delete
// mismatch reports.
void onSanitizerMalloc(const volatile void*, size_t) {
    noteAllocation();
}
void onSanitizerFree(const volatile void*) {}

bool installSanitizerHooks() {
    return __sanitizer_install_malloc_and_free_hooks(&onSanitizerMalloc, &onSanitizerFree) != 0;
}

// Installed once: before main, or by the first guard should one be made earlier, during static set-up.
void ensureHooks() {
    static const bool installed = installSanitizerHooks();
    (void)installed;
}
[[maybe_unused]] const bool g_hooksInstalledAtStart = (ensureHooks(), true);
#else
void ensureHooks() {}

void* allocate(size_t size) {
    noteAllocation();
    if (size == 0) size = 1;
    if (void* p = std::malloc(size)) return p;
    throw std::bad_alloc();
}

void* allocateAligned(size_t size, std::align_val_t alignment) {
    noteAllocation();
    size_t align = static_cast<size_t>(alignment);
    if (align < sizeof(void*)) align = sizeof(void*);
    size = (size + align - 1) / align * align;
    if (size == 0) size = align;
    if (void* p = std::aligned_alloc(align, size)) return p;
    throw std::bad_alloc();
}

#endif

}  // namespace

NoAllocationGuard::NoAllocationGuard(bool strict) : m_startCount(t_count), m_previousStrict(t_strict) {
    ensureHooks();
    ++t_depth;
    t_strict = t_strict || strict;
}

NoAllocationGuard::~NoAllocationGuard() {
    --t_depth;
    t_strict = m_previousStrict;
}

size_t NoAllocationGuard::allocations() const {
    return t_count - m_startCount;
}

size_t guardedAllocationCount() {
    return t_count;
}

}  // namespace kit

#if !KIT_SANITIZER_ALLOCATOR
// Without a sanitizer the program's global operator new and delete are replaced to count.
void* operator new(size_t size) {
    return kit::allocate(size);
}
void* operator new[](size_t size) {
    return kit::allocate(size);
}
void* operator new(size_t size, const std::nothrow_t&) noexcept {
    try {
        return kit::allocate(size);
    } catch (...) {
        return nullptr;
    }
}
void* operator new[](size_t size, const std::nothrow_t&) noexcept {
    try {
        return kit::allocate(size);
    } catch (...) {
        return nullptr;
    }
}
void* operator new(size_t size, std::align_val_t al) {
    return kit::allocateAligned(size, al);
}
void* operator new[](size_t size, std::align_val_t al) {
    return kit::allocateAligned(size, al);
}
void operator delete(void* p) noexcept {
    std::free(p);
}
void operator delete[](void* p) noexcept {
    std::free(p);
}
void operator delete(void* p, size_t) noexcept {
    std::free(p);
}
void operator delete[](void* p, size_t) noexcept {
    std::free(p);
}
void operator delete(void* p, std::align_val_t) noexcept {
    std::free(p);
}
void operator delete[](void* p, std::align_val_t) noexcept {
    std::free(p);
}
void operator delete(void* p, size_t, std::align_val_t) noexcept {
    std::free(p);
}
void operator delete[](void* p, size_t, std::align_val_t) noexcept {
    std::free(p);
}
#endif
