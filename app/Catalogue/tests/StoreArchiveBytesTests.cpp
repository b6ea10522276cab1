// The store's archive bytes: a store filled in a fixed way (sounds arriving out of order, collections of
// both trees, a favourite, a saved sound, a theme, texts needing UTF-16) must archive to the bytes the
// store wrote before its sound map and the archiver's table were reworked. The bytes are compared by their
// length and a 64-bit FNV-1a digest, so a change in the order of the sounds, the object table or its widths
// shows up here.
#include <gtest/gtest.h>

#include <cstdint>

#include "app/Catalogue/ListsBase.h"
#include "app/Catalogue/tests/CatalogueTestSupport.h"

namespace tunavo {
namespace {

using namespace tunavo::testing;

uint64_t fnv1a(const kit::Data& bytes) {
    uint64_t hash = 14695981039346656037ull;
    for (uint8_t byte : bytes) {
        hash ^= byte;
        hash *= 1099511628211ull;
    }
    return hash;
}

std::shared_ptr<ListsBase> fixtureStore() {
    auto store = ListsBase::create();
    for (int32_t id : {40, 3, 17, 1, 300, 2, 99, 1000, 5, 64}) {
        auto sound =
            makeSound(id, id % 3 ? "Sound " + std::to_string(id) : "Caf\xC3\xA9 " + std::to_string(id));
        sound->setUrl("http://127.0.0.1/sounds/" + std::to_string(id) + ".m4r");
        sound->setType(id % 2 ? "Ringtone" : "Alert");
        sound->setDuration(id % 40);
        store->addSound(sound);
    }
    store->addCollection(makeCollection("Rock", "t", {1, 2, 3, 40}));
    store->addCollection(makeCollection("Pop", "c", {17, 300}));
    store->addCollection(makeCollection("Klassik", "t", {1000, 5, 64, 99}));
    store->favoriteSound(makeSound(2));
    store->saveSound(makeSound(17));
    auto theme = makeTheme("Home");
    theme->setCollectionToSound(CollectionToSound{{"Rock", 1}});
    store->addTheme(theme);
    return store;
}

TEST(StoreArchiveBytes, TheFixtureStoreArchivesToTheRecordedBytes) {
    TemporaryHome home;
    auto bytes = fixtureStore()->archivedData();
    ASSERT_TRUE(bytes) << bytes.error().toString();
    EXPECT_EQ(bytes->size(), 2678u);
    EXPECT_EQ(fnv1a(*bytes), 6140735868571616060ull);
}

}  // namespace
}  // namespace tunavo
