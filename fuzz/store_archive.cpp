// The store's archive: any bytes either unarchive (as plain values or as a store) or are refused. A store
// read from them is used the way the application uses it at launch (its maps, the sounds its collections
// name, a favourite toggled twice) and then written again, which must succeed and read back.
#include "app/Catalogue/ListsBase.h"
#include "fuzz/FuzzSupport.h"
#include "fuzz/StoreRoundTrip.h"
#include "kit/base/Log.h"
#include "kit/foundation/data/KeyedArchiver.h"
#include "kit/foundation/data/KeyedUnarchiver.h"

namespace {

void use(tunavo::ListsBase& store) {
    for (const auto& [title, collection] : store.collectionList()) {
        if (collection->soundsID()) (void)store.soundsForIDS(*collection->soundsID());
        (void)store.collectionForTitle(title);
    }
    for (const auto& [title, tree] : store.treeList()) (void)store.treeForTitle(title);
    const auto sounds = store.soundList();
    if (!sounds.empty()) {
        const auto& sound = sounds.begin()->second;
        (void)sound->fileName();
        (void)sound->soundLibraryPath();
        store.favoriteSound(sound);
        store.favoriteSound(sound);
    }
    (void)store.isThemeTreeEmpty();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    tunavo::fuzz::setUp();
    kit::LogCapture quiet;
    const kit::Data bytes = tunavo::fuzz::bytes(data, size);

    if (auto root = kit::KeyedUnarchiver::unarchive(bytes)) {
        auto archived = kit::KeyedArchiver::archivedData(*root);
        tunavo::fuzz::require(archived.has_value(), "what was unarchived archives again");
        tunavo::fuzz::require(kit::KeyedUnarchiver::unarchive(*archived).has_value(),
                              "an archive written from an unarchived value reads again");
    }

    auto store = tunavo::ListsBase::fromArchivedData(bytes);
    if (!store) return 0;
    use(**store);
    tunavo::fuzz::requireStoreRoundTrip(**store);
    return 0;
}
