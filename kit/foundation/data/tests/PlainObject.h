// Any object: it has no property-list form, so the data tests use it where only storable values may go.
#pragma once

#include "kit/runtime/Object.h"

namespace kit::testing {

struct PlainObject : kit::Object {
    PlainObject() = default;
};

}  // namespace kit::testing
