#include "kit/base/NoAllocationGuard.h"

#include <cstdio>
#include <cstdlib>
#include <new>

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

}  // namespace

NoAllocationGuard::NoAllocationGuard(bool strict) : m_startCount(t_count), m_previousStrict(t_strict) {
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
