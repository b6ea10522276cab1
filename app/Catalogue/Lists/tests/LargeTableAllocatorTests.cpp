// The large tables' allocator on both sides of the size from which a table gets memory of its own: the
// whole length is usable, the large ones start on a huge-page boundary, and every size goes back.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "app/Catalogue/Lists/LargeTableAllocator.h"

using namespace tunavo;

namespace {

TEST(LargeTableAllocatorTest, EverySizeIsUsableAndTheLargeOnesAreAligned) {
    constexpr size_t Huge = largetable::HugePageBytes;
    struct Case {
        const char* name;
        size_t bytes;
        bool ownMemory;
    };
    const std::vector<Case> cases = {
        {"a small table", 64, false},
        {"just under a huge page", Huge - 8, false},
        {"exactly a huge page", Huge, true},
        {"just over one", Huge + 8, true},
        {"several and a bit", 3 * Huge + 4096, true},
    };
    LargeTableAllocator<uint64_t> allocator;
    for (const Case& each : cases) {
        SCOPED_TRACE(each.name);
        const size_t count = each.bytes / sizeof(uint64_t);
        uint64_t* table = allocator.allocate(count);
        ASSERT_NE(table, nullptr);
        if (each.ownMemory) {
            EXPECT_EQ(reinterpret_cast<uintptr_t>(table) % Huge, 0u);
        }
        for (size_t index = 0; index < count; index += 509) table[index] = index;
        table[count - 1] = count;
        for (size_t index = 0; index < count - 1; index += 509) ASSERT_EQ(table[index], index);
        EXPECT_EQ(table[count - 1], count);
        allocator.deallocate(table, count);
    }
    // A vector on it grows across the boundary, keeping its elements.
    std::vector<uint64_t, LargeTableAllocator<uint64_t>> growing;
    for (uint64_t value = 0; value < 2 * Huge / sizeof(uint64_t); ++value) growing.push_back(value);
    for (size_t index = 0; index < growing.size(); index += 4093) ASSERT_EQ(growing[index], index);
}

}  // namespace
