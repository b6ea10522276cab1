// Standard Base64 (RFC 4648 alphabet, "=" fill, no line breaks) through OpenSSL's block encoder.
// Stateless and thread-safe.
#pragma once

#include <string>
#include <string_view>

#include "kit/base/Error.h"
#include "kit/foundation/data/Value.h"

namespace kit::crypto {

class Base64 {
public:
    static std::string encode(const Data& bytes);
    static std::string encode(std::string_view bytes);
    // Rejects text outside the alphabet, line breaks, a length that is not a multiple of four and fill
    // characters anywhere but at the end.
    static ErrorOr<Data> decode(std::string_view text);
};

}  // namespace kit::crypto
