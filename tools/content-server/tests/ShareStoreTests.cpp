// The share store's bounds, kind by kind in one table: at each count and byte bound every entry stays, one
// entry or one byte past it the oldest goes; a storm many times the bounds leaves no more in the heap than
// the bounds hold, and all of it goes back with the store. Ids are drawn at random, never counted.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "tools/content-server/ShareStore.h"

#if defined(__SANITIZE_ADDRESS__)
#define SHARE_STORE_TESTS_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define SHARE_STORE_TESTS_ASAN 1
#endif
#endif

#if defined(SHARE_STORE_TESTS_ASAN)
#include <sanitizer/allocator_interface.h>
#else
#include <malloc.h>
#endif

namespace tunavo::content {
namespace {

// The bytes the process's heap holds for its users now (the sanitizer's own count in its build).
uint64_t heapInUse() {
#if defined(SHARE_STORE_TESTS_ASAN)
    return __sanitizer_get_current_allocated_bytes();
#else
    const struct mallinfo2 info = ::mallinfo2();
    return info.uordblks + info.hblkhd;
#endif
}

// One kind of entry the store keeps, reached the same way for each.
struct StoredKind {
    const char* name;
    size_t maxEntries;
    uint64_t maxBytes;
    std::function<std::string(ShareStore&, std::string)> add;  // the id
    std::function<bool(const ShareStore&, const std::string& id, const std::string& bytes)> keeps;
    std::function<size_t(const ShareStore&)> count;
    std::function<uint64_t(const ShareStore&)> bytes;
};

std::vector<StoredKind> storedKinds() {
    return {
        {"sounds", ShareStore::MaxStoredSounds, ShareStore::MaxStoredSoundBytes,
         [](ShareStore& store, std::string bytes) { return store.addSound(std::move(bytes)); },
         [](const ShareStore& store, const std::string& id, const std::string& bytes) {
             auto kept = store.sharedSound(id);
             return kept && *kept == bytes;
         },
         [](const ShareStore& store) { return store.storedSounds(); },
         [](const ShareStore& store) { return store.storedSoundBytes(); }},
        {"themes", ShareStore::MaxStoredThemes, ShareStore::MaxStoredThemeBytes,
         [](ShareStore& store, std::string bytes) { return store.addTheme(std::move(bytes)); },
         [](const ShareStore& store, const std::string& id, const std::string& bytes) {
             auto kept = store.sharedTheme(id);
             return kept && *kept == bytes;
         },
         [](const ShareStore& store) { return store.storedThemes(); },
         [](const ShareStore& store) { return store.storedThemeBytes(); }},
        {"short links", ShareStore::MaxShortLinks, ShareStore::MaxShortLinkBytes,
         [](ShareStore& store, std::string bytes) { return store.shorten(bytes); },
         [](const ShareStore& store, const std::string& code, const std::string& bytes) {
             return store.longUrl(code) == bytes;
         },
         [](const ShareStore& store) { return store.shortLinks(); },
         [](const ShareStore& store) { return store.shortLinkBytes(); }},
    };
}

// Entry number `index` of `size` bytes, unlike every other (the shortener makes one code per address).
std::string sizedEntry(size_t index, size_t size) {
    std::string bytes = std::to_string(index) + ":";
    bytes.resize(size, 'x');
    return bytes;
}

TEST(ShareStoreBytes, EachKindKeepsEverythingAtItsByteBoundAndForgetsTheOldestOneBytePast) {
    // Entries of these sizes fill each byte bound well within its count.
    const std::vector<size_t> entrySizes = {4u << 20, 64u << 10, 8u << 10};
    const auto kinds = storedKinds();
    for (size_t k = 0; k < kinds.size(); ++k) {
        const StoredKind& kind = kinds[k];
        SCOPED_TRACE(kind.name);
        const size_t size = entrySizes[k];
        const size_t fitting = size_t(kind.maxBytes / size);
        ASSERT_EQ(fitting * size, kind.maxBytes);
        ASSERT_LT(fitting, kind.maxEntries);
        ShareStore store;
        std::vector<std::pair<std::string, std::string>> added;
        for (size_t i = 0; i < fitting; ++i) {
            std::string bytes = sizedEntry(i, size);
            added.emplace_back(kind.add(store, bytes), bytes);
        }
        EXPECT_EQ(kind.bytes(store), kind.maxBytes);
        EXPECT_TRUE(kind.keeps(store, added.front().first, added.front().second)) << "at the bound all stay";
        EXPECT_TRUE(kind.keeps(store, added.back().first, added.back().second));

        const std::string one = "1";
        const std::string past = kind.add(store, one);
        EXPECT_FALSE(kind.keeps(store, added[0].first, added[0].second)) << "one byte past, the oldest goes";
        EXPECT_TRUE(kind.keeps(store, added[1].first, added[1].second));
        EXPECT_TRUE(kind.keeps(store, past, one));
        EXPECT_EQ(kind.bytes(store), kind.maxBytes - size + 1);
        EXPECT_EQ(kind.count(store), fitting);
    }
}

TEST(ShareStoreBytes, EachKindKeepsEverythingAtItsCountAndForgetsTheOldestOneEntryPast) {
    for (const StoredKind& kind : storedKinds()) {
        SCOPED_TRACE(kind.name);
        ShareStore store;
        std::vector<std::pair<std::string, std::string>> added;
        for (size_t i = 0; i < kind.maxEntries; ++i) {
            std::string bytes = sizedEntry(i, 8);
            added.emplace_back(kind.add(store, bytes), bytes);
        }
        EXPECT_EQ(kind.count(store), kind.maxEntries);
        EXPECT_TRUE(kind.keeps(store, added.front().first, added.front().second)) << "at the count all stay";
        const std::string last = sizedEntry(kind.maxEntries, 8);
        const std::string past = kind.add(store, last);
        EXPECT_FALSE(kind.keeps(store, added[0].first, added[0].second));
        EXPECT_TRUE(kind.keeps(store, added[1].first, added[1].second));
        EXPECT_TRUE(kind.keeps(store, past, last));
        EXPECT_EQ(kind.count(store), kind.maxEntries);
        EXPECT_EQ(kind.bytes(store), kind.maxEntries * 8);
    }
}

// What the heap holds after a storm of entries many times a kind's bounds: no more than the bounds (with a
// few hundred bytes of books per entry kept); nothing once the store is gone. An entry kept twice (an
// address held by the code and by the index) would hold twice its bound.
TEST(ShareStoreBytes, AStormLeavesNoMoreInTheHeapThanTheBoundsAndAllOfItGoesBack) {
    constexpr uint64_t BooksPerEntry = 512;
    constexpr uint64_t Leftover = 1 << 20;  // the test's own few strings, whatever the heap keeps for itself
    const struct {
        size_t entrySize;
        size_t entries;
    } storms[] = {
        {4u << 20, 48},     // 192 MB of sounds in 4 MB uploads
        {64u << 10, 768},   // 48 MB of themes at 64 KB
        {8u << 10, 10000},  // 80 MB of 8 KB addresses
    };
    const auto kinds = storedKinds();
    for (size_t k = 0; k < kinds.size(); ++k) {
        const StoredKind& kind = kinds[k];
        SCOPED_TRACE(kind.name);
        const uint64_t before = heapInUse();
        {
            ShareStore store;
            for (size_t i = 0; i < storms[k].entries; ++i)
                kind.add(store, sizedEntry(i, storms[k].entrySize));
            EXPECT_LE(kind.bytes(store), kind.maxBytes);
            const uint64_t held = heapInUse() - before;
            EXPECT_LE(held, kind.maxBytes + kind.maxEntries * BooksPerEntry + Leftover)
                << held << " bytes held after " << storms[k].entries * storms[k].entrySize;
        }
        const uint64_t after = heapInUse();
        EXPECT_LE(after, before + Leftover) << after - before << " bytes not given back";
    }
}

// Ids are drawn, not counted: within one store and across stores (starts of the server) none comes twice,
// and every place after the kind's letter takes many values, so no id tells another (a mark per start
// followed by a number would keep most places fixed, a number alone the first ones).
TEST(ShareStoreIds, IdsAreDrawnForEachEntry) {
    constexpr int PerKind = 300;
    std::set<std::string> ids;
    std::vector<std::set<char>> valuesAt(1 + ShareStore::IdRandomLength);
    for (int start = 0; start < 2; ++start) {
        ShareStore store;
        for (int i = 0; i < PerKind; ++i) {
            for (const std::string& id : {store.addSound("s"), store.addTheme("{}"),
                                          store.shorten("http://a.example/" + std::to_string(i))}) {
                EXPECT_TRUE(ids.insert(id).second) << id;
                ASSERT_EQ(id.size(), 1 + ShareStore::IdRandomLength) << id;
                EXPECT_EQ(
                    id.find_first_not_of("0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"),
                    std::string::npos)
                    << id << ": the routes take letters and digits only";
                for (size_t at = 1; at < id.size(); ++at) valuesAt[at].insert(id[at]);
            }
        }
    }
    // 1,800 draws of 62 values: each place shows nearly all of them (fewer than 50 has a chance below
    // 10^-300).
    for (size_t at = 1; at < valuesAt.size(); ++at) EXPECT_GE(valuesAt[at].size(), 50u) << "place " << at;
}

// Every letter and digit of an id is as likely as the next: over 70,000 characters drawn, how often each
// of the 62 came is what an even draw gives (a chi-square of 61 degrees below 130, which an even draw
// passes but once in some ten million). A draw from a byte taken modulo 62 would make eight of them a
// quarter more likely (a chi-square some four times that).
TEST(ShareStoreIds, EveryCharacterIsAsLikelyAsTheNext) {
    constexpr int Ids = 5000;
    const std::string digits = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
    std::map<char, int> counts;
    ShareStore store;
    int characters = 0;
    for (int i = 0; i < Ids; ++i) {
        const std::string id = store.shorten("http://a.example/" + std::to_string(i));
        for (size_t at = 1; at < id.size(); ++at, ++characters) ++counts[id[at]];
    }
    const double expected = double(characters) / double(digits.size());
    double chiSquare = 0;
    for (char digit : digits) chiSquare += (counts[digit] - expected) * (counts[digit] - expected) / expected;
    EXPECT_LT(chiSquare, 130.0);
}

}  // namespace
}  // namespace tunavo::content
