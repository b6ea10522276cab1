// The wall's cipher: AES-128 in ECB mode under the application's AES key, in place, zero-padded to whole
// blocks on encryption. A key must be 1 to 16 bytes of UTF-8 (padded with zero bytes): an absent, empty or
// longer key refuses, since the server could not share it. Any thread.
#pragma once

#include <string>

#include "kit/foundation/data/Value.h"

namespace tunavo {

// Pads the bytes with zeros to whole blocks and encrypts them in place; false (bytes unchanged) when the
// key or the cipher refuses.
[[nodiscard]] bool lmAES128Encrypt(kit::Data& bytes, const std::string& key);
// Decrypts whole blocks in place (trailing zero padding stays); false (bytes unchanged) otherwise.
[[nodiscard]] bool lmAES128Decrypt(kit::Data& bytes, const std::string& key);

}  // namespace tunavo
