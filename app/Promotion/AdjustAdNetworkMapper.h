// The ad-network map: which ad network each adapter class of the ad SDK belongs to, read from the
// bundle's "AdNetworkMap.plist" on every lookup. Stateless; main thread.
#pragma once

#include <optional>
#include <string>

#include "kit/foundation/data/Value.h"

namespace tunavo {

struct AdjustAdNetworkMapper {
    static std::optional<std::string> networkKeyForClassName(const std::string& className);
    // The map from network key to adapter class names; none when the resource is missing or unreadable.
    static std::optional<kit::Dictionary> networksMap();
};

}  // namespace tunavo
