// A position in a list model: a section and a row, both counted from 0. A position that does not exist
// has kit::NotFound in both numbers. A plain value, used on any thread.
#pragma once

#include <cstdint>

#include "kit/base/Error.h"

namespace tunavo {

struct IndexPath {
    int64_t section = kit::NotFound;
    int64_t row = kit::NotFound;

    static IndexPath notFound() { return {}; }
    bool isFound() const { return section != kit::NotFound && row != kit::NotFound; }
    auto operator<=>(const IndexPath&) const = default;
};

}  // namespace tunavo
