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

    // The same text cut into lines of LineLength characters (LineLength / 4 * 3 bytes of input each),
    // joined by CR LF, with no line break after the last line.
    static constexpr size_t LineLength = 64;
    static std::string encodeInLines(std::string_view bytes);
    static std::string encodeInLines(const Data& bytes);
    // Reads text made by encodeInLines: every line but the last exactly LineLength characters, lines joined
    // by CR LF (a bare LF is taken too), nothing after the last line but one optional line break.
    static ErrorOr<Data> decodeLines(std::string_view text);
};

}  // namespace kit::crypto
