// The archives the wall keeps in its caches ("files", "banners", "lumoraInfo", "badges"): any bytes either
// unarchive or are refused. What unarchives is read the way the wall reads each item: a list of addresses,
// banners converted from plain dictionaries (each choosing its image), a wall info; every converted
// object archives again and converts back equal.
#include "app/Lumora/LMBadgesInfo.h"
#include "app/Lumora/LMBanner.h"
#include "app/Lumora/LMLumoraInfo.h"
#include "fuzz/FuzzSupport.h"
#include "kit/base/Log.h"
#include "kit/foundation/data/KeyedArchiver.h"
#include "kit/foundation/data/KeyedUnarchiver.h"
#include "kit/foundation/system/Url.h"

namespace {

void requireRoundTrip(const tunavo::LMDataObject& object, tunavo::LMDataObjectMaker maker) {
    auto archived = kit::KeyedArchiver::archivedData(kit::Value(object.visibleDictionary()));
    tunavo::fuzz::require(archived.has_value(), "a data object archives");
    auto read = kit::KeyedUnarchiver::unarchive(*archived);
    tunavo::fuzz::require(read.has_value(), "an archived data object reads back");
    auto again = tunavo::LMDataObject::dataObjectIn(
        tunavo::LMDataObject::dataObjectsWithSource(*read, std::nullopt, maker));
    tunavo::fuzz::require(again != nullptr, "an archived data object converts back");
    // Equal, or (a real that is not a number is equal to nothing, itself included) archived again to the
    // same bytes.
    auto sameArchive = [&] {
        auto archivedAgain = kit::KeyedArchiver::archivedData(kit::Value(again->visibleDictionary()));
        return archivedAgain.has_value() && *archivedAgain == *archived;
    };
    tunavo::fuzz::require(again->isEqual(object) || sameArchive(), "a data object survives its archive");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    tunavo::fuzz::setUp();
    kit::LogCapture quiet;
    auto root = kit::KeyedUnarchiver::unarchive(tunavo::fuzz::bytes(data, size));
    if (!root) return 0;

    if (const kit::Array* files = root->array()) {
        for (const auto& entry : *files) {
            if (const std::string* text = entry.string()) (void)kit::Url::parse(*text);
        }
    }
    const kit::Value banners = tunavo::LMDataObject::dataObjectsWithSource(
        *root, std::nullopt, &tunavo::LMDataObject::makerOf<tunavo::LMBanner>);
    if (const kit::Array* list = banners.array()) {
        for (const auto& entry : *list) {
            if (auto banner = entry.objectAs<tunavo::LMBanner>()) {
                (void)banner->actualImageURLString();
                (void)banner->installed();
                requireRoundTrip(*banner, &tunavo::LMDataObject::makerOf<tunavo::LMBanner>);
            }
        }
    }
    if (auto info = tunavo::LMLumoraInfo::infoIn(tunavo::LMLumoraInfo::lumoraInfoFromSource(*root))) {
        (void)info->prepareBanners();
        (void)info->affiliates();
        requireRoundTrip(*tunavo::LMBadgesInfo::create(kit::Value(info)),
                         &tunavo::LMDataObject::makerOf<tunavo::LMBadgesInfo>);
    }
    return 0;
}
