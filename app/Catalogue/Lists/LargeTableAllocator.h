// The allocator of the list models' flat look-up tables (the dispatcher's subscribers, a model's ID
// table). Every stored sound looks its ID up in them at a random place, so in a catalogue of tens of
// thousands of sounds (tables of megabytes) each look-up would also miss the processor's address
// translation cache on small pages, and walking the page tables costs as much as the look-up. A table of
// at least one huge page gets memory of its own, aligned and advised to the kernel for huge pages (a few
// translations for the whole table); a smaller one comes from the heap as usual. Where the kernel gives
// no huge pages the table simply stays on small ones.
#pragma once

#include <cstddef>
#include <new>

namespace tunavo {

namespace largetable {

// The size from which a table gets memory of its own.
inline constexpr size_t HugePageBytes = size_t{2} << 20;

void* allocate(size_t bytes);
void deallocate(void* pointer, size_t bytes) noexcept;

}  // namespace largetable

template <class T>
class LargeTableAllocator {
public:
    using value_type = T;

    LargeTableAllocator() = default;
    template <class U>
    LargeTableAllocator(const LargeTableAllocator<U>&) noexcept {}

    T* allocate(size_t count) {
        static_assert(alignof(T) <= __STDCPP_DEFAULT_NEW_ALIGNMENT__);
        if (count > static_cast<size_t>(-1) / sizeof(T)) throw std::bad_array_new_length();
        return static_cast<T*>(largetable::allocate(count * sizeof(T)));
    }
    void deallocate(T* pointer, size_t count) noexcept { largetable::deallocate(pointer, count * sizeof(T)); }

    template <class U>
    bool operator==(const LargeTableAllocator<U>&) const noexcept {
        return true;
    }
};

}  // namespace tunavo
