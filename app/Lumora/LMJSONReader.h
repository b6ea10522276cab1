// The JSON reader of every page download: cuts the trailing bytes that block decryption and white space
// leave (every byte below 33 read as a signed 8-bit number, so 0x00-0x20 and 0x80-0xFF) and parses the
// rest. Stateless; any thread.
#pragma once

#include <optional>

#include "kit/base/Error.h"
#include "kit/foundation/data/Value.h"

namespace tunavo {

class LMJSONReader {
public:
    // Empty bytes give an empty optional without an error; otherwise the bytes are trimmed in place and
    // parsed (an object or an array at the top).
    static kit::ErrorOr<std::optional<kit::Value>> lm_JSONObjectWithMutableData(kit::Data& bytes);
    static void lm_removeTrailingGarbageFromJSONData(kit::Data& bytes);
};

}  // namespace tunavo
