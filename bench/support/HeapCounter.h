// The heap a bench takes while it runs one operation, counted by the allocator functions of
// HeapCounter.cpp, which a bench links in place of the C library's own (they hand every call on to it).
// Counting is on only inside measureExtraHeap, so timed runs pay nothing for it; what the program and every
// library in it (libplist among them) take and give back there is counted in usable bytes.
#pragma once

#include <cstdint>
#include <functional>

namespace bench::heap {

// What `operation` took beyond what was held when it began: the most at once, and what it still held at
// its end.
struct HeapUse {
    int64_t peak = 0;
    int64_t held = 0;
};
HeapUse measureHeap(const std::function<void()>& operation);

}  // namespace bench::heap
