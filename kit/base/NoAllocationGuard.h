// Catches heap allocation where none may happen: the audio render path. While a guard lives on a thread,
// every operator new on that thread is counted (and, in strict mode, aborts with a message). Without a
// sanitizer the global operator new and delete of the program are replaced for this; in ASan and TSan
// builds the sanitizer's allocator hooks count instead (every malloc as well as every new), leaving the
// sanitizer its own operator new and delete and so its new/delete mismatch reports. Outside a guard the
// counting costs one thread-local read.
#pragma once

#include <cstddef>

namespace kit {

class NoAllocationGuard {
public:
    // strict: abort at the first allocation instead of counting it.
    explicit NoAllocationGuard(bool strict = false);
    ~NoAllocationGuard();
    NoAllocationGuard(const NoAllocationGuard&) = delete;
    NoAllocationGuard& operator=(const NoAllocationGuard&) = delete;

    // Allocations made on this thread since the guard was made.
    size_t allocations() const;

private:
    size_t m_startCount;
    bool m_previousStrict;
};

// Allocations counted on this thread while any guard was active, over the thread's life.
size_t guardedAllocationCount();

}  // namespace kit
