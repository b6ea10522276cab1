// JSON text to Values and back, on nlohmann-json. Integers stay integers and reals stay reals; null reads
// as Null. Written text is compact (no spaces, no line breaks) and UTF-8; dictionary keys come out in
// byte order because Dictionary keeps them sorted. No shared state: any thread.
#pragma once

#include <string>

#include "kit/base/Error.h"
#include "kit/foundation/data/Value.h"

namespace kit {

class JSON {
public:
    // Without allowFragments the top level must be an object or an array, as the platform's reader wants.
    static ErrorOr<Value> parse(const std::string& text, bool allowFragments = false);
    static ErrorOr<Value> parse(const Data& bytes, bool allowFragments = false);
    // Objects, data and dates have no JSON form, nor do non-finite reals or text that is not UTF-8: each is
    // an error naming where it stands.
    static ErrorOr<std::string> write(const Value& value);

    static constexpr const char* ErrorDomain = "NSCocoaErrorDomain";
    static constexpr int64_t ReadError = 3840;
    static constexpr int64_t WriteError = 3852;
};

}  // namespace kit
