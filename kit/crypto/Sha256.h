// SHA-256 digests through OpenSSL's EVP digest. Stateless and thread-safe.
#pragma once

#include <string>
#include <string_view>

#include "kit/foundation/data/Value.h"

namespace kit::crypto {

class Sha256 {
public:
    static constexpr size_t DigestLength = 32;

    static Data digest(std::string_view bytes);
    static Data digest(const Data& bytes);
    // The digest as 64 lower-case hexadecimal digits.
    static std::string hexDigest(std::string_view bytes);
    static std::string hexDigest(const Data& bytes);
};

}  // namespace kit::crypto
