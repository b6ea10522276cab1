// AES-128 in ECB mode without padding, through OpenSSL's EVP cipher. The caller brings whole 16-byte
// blocks (zeroPadded() fills the last block with zero bytes) and a 16-byte key (keyFromText() makes one
// from a key text). Stateless and thread-safe.
#pragma once

#include <cstddef>
#include <string_view>

#include "kit/base/Error.h"
#include "kit/foundation/data/Value.h"

namespace kit::crypto {

class Aes128 {
public:
    static constexpr size_t KeyLength = 16;
    static constexpr size_t BlockLength = 16;

    // The key of a key text: its UTF-8 bytes followed by zero bytes up to 16. An empty text and one
    // longer than 16 bytes are no key (a key nobody shares, or one cut short, would pass unnoticed).
    static ErrorOr<Data> keyFromText(std::string_view text);
    // The bytes with zero bytes appended up to the next multiple of 16 (none when already a multiple).
    static Data zeroPadded(Data bytes);

    // Both fail for a key that is not 16 bytes long and for input that is not whole blocks; the output
    // has the input's length.
    static ErrorOr<Data> encryptEcb(const Data& key, const Data& plain);
    static ErrorOr<Data> decryptEcb(const Data& key, const Data& cipher);
};

}  // namespace kit::crypto
