// Reads shared by the entities' decoders: a keyed archive's value taken only when it has the expected
// kind, so a value of another type reads as absent.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "kit/foundation/data/KeyedArchiver.h"
#include "kit/foundation/data/KeyedUnarchiver.h"
#include "kit/foundation/data/Value.h"

namespace tunavo {

// Keys under which the entities archive their title and address.
inline constexpr const char* TitleArchiveKey = "title";
inline constexpr const char* UrlArchiveKey = "url";

// A boxed 32-bit number: an integer (or a real with no fraction) within range; absent otherwise.
std::optional<int32_t> int32FromValue(const kit::Value& value);
std::optional<int32_t> decodeInt32(kit::KeyedUnarchiver& coder, const std::string& key);
// Writes the value under the key when it is present.
void encodeOptional(kit::KeyedArchiver& coder, const std::optional<std::string>& value,
                    const std::string& key);
void encodeOptional(kit::KeyedArchiver& coder, const std::optional<int32_t>& value, const std::string& key);

}  // namespace tunavo
