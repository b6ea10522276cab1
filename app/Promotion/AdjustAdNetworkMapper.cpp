/*
 * Answers which network an adapter class belongs to by searching the bundled map backwards, from
 * class name to key. Each lookup loads the map afresh, so it costs a file read.
 */
#include "app/Promotion/AdjustAdNetworkMapper.h"

#include "kit/base/Log.h"
#include "kit/foundation/data/PropertyList.h"
#include "kit/foundation/system/Bundle.h"

namespace tunavo {

namespace {
constexpr const char* MapResource = "AdNetworkMap";
constexpr const char* MapType = "plist";
}  // namespace

std::optional<kit::Dictionary> AdjustAdNetworkMapper::networksMap() {
    auto bundle = kit::Bundle::main();
    auto path = bundle ? bundle->pathForResource(MapResource, MapType) : std::nullopt;
    if (!path) return std::nullopt;
    auto map = kit::PropertyList::readFile(*path);
    // Covers a file that cannot be read as well as one whose root is not a dictionary; only a
    // missing resource returns without a log.
    if (!map || !map->dictionary()) {
        kit::logf("AdjustAdNetworkMapper: %s is not a dictionary of networks", path->c_str());
        return std::nullopt;
    }
    return *map->dictionary();
}

std::optional<std::string> AdjustAdNetworkMapper::networkKeyForClassName(const std::string& className) {
    auto map = networksMap();
    if (!map) return std::nullopt;
    for (const auto& [key, classes] : *map) {
        // A malformed entry is passed over, so it does not hide the networks after it.
        if (!classes.array()) continue;
        for (const auto& name : *classes.array())
            if (name.string() && *name.string() == className) return key;
    }
    return std::nullopt;
}

}  // namespace tunavo
