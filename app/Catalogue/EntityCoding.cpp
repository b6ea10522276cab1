/*
 * Converts between optional fields and keyed-archive values: numbers are widened to 64 bits on
 * writing and narrowed with checks on reading, and an absent field writes no entry.
 */
#include "app/Catalogue/EntityCoding.h"

#include <cmath>
#include <limits>

namespace tunavo {

std::optional<int32_t> int32FromValue(const kit::Value& value) {
    std::optional<int64_t> number;
    if (value.type() == kit::Value::Type::Integer) {
        number = value.asInteger();
    } else if (value.type() == kit::Value::Type::Real) {
        const double real = *value.asReal();
        // Infinity equals its own truncation, so the fraction test alone would let it through; 3.0
        // passes, while 3.5 leaves the number empty.
        if (std::isfinite(real) && std::trunc(real) == real) number = value.asInteger();
    }
    // Compared in 64 bits before the cast, so 2147483648 reads as absent instead of wrapping to a
    // negative number.
    if (!number || *number < std::numeric_limits<int32_t>::min() ||
        *number > std::numeric_limits<int32_t>::max()) {
        return std::nullopt;
    }
    return static_cast<int32_t>(*number);
}

std::optional<int32_t> decodeInt32(kit::KeyedUnarchiver& coder, const std::string& key) {
    return int32FromValue(coder.decodeObject(key));
}

void encodeOptional(kit::KeyedArchiver& coder, const std::optional<std::string>& value,
                    const std::string& key) {
    if (value) coder.encodeObject(kit::Value(*value), key);
}

void encodeOptional(kit::KeyedArchiver& coder, const std::optional<int32_t>& value, const std::string& key) {
    if (value) coder.encodeObject(kit::Value(int64_t{*value}), key);
}

}  // namespace tunavo
