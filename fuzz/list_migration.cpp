// The move of older list files into the store: the first byte chooses the file (themes, saved sounds or
// favourites), the rest is its contents. Whatever the file holds, the conversion adds what it can read to a
// fresh store, and that store archives and reads back.
#include <cstdio>
#include <string>

#include "app/Catalogue/FormatConverter.h"
#include "app/Catalogue/ListsBase.h"
#include "fuzz/FuzzSupport.h"
#include "fuzz/StoreRoundTrip.h"
#include "kit/base/Log.h"
#include "kit/foundation/system/FileManager.h"
#include "kit/foundation/system/Sandbox.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    tunavo::fuzz::setUp();
    if (size == 0) return 0;
    kit::LogCapture quiet;
    const std::string path = kit::Sandbox::join(kit::Sandbox::documentsPath(), "older-list.plist");
    std::FILE* file = std::fopen(path.c_str(), "wb");
    tunavo::fuzz::require(file != nullptr, "the older list file can be made");
    const bool written = std::fwrite(data + 1, 1, size - 1, file) == size - 1;
    tunavo::fuzz::require(std::fclose(file) == 0 && written, "the older list file is written");

    auto store = tunavo::ListsBase::create();
    switch (data[0] % 3) {
        case 0:
            tunavo::FormatConverter::convertThemesFromPath(path, store);
            break;
        case 1:
            tunavo::FormatConverter::convertSavedFromPath(path, store);
            break;
        default:
            tunavo::FormatConverter::convertFavoritesFromPath(path, store);
            break;
    }
    (void)kit::FileManager::removeItem(path);
    tunavo::fuzz::requireStoreRoundTrip(*store);
    return 0;
}
