#include "kit/crypto/Sha256.h"

#include <openssl/evp.h>

#include <cstdio>
#include <cstdlib>

#include "kit/crypto/OpenSslError.h"

namespace kit::crypto {

namespace {

// A digest of bytes in memory fails only when OpenSSL cannot allocate or lacks SHA-256 altogether; the
// callers cannot go on without it, so that ends the program with the reason.
Data digestOf(const void* bytes, size_t length) {
    Data digest(EVP_MAX_MD_SIZE);
    unsigned int written = 0;
    if (EVP_Digest(bytes, length, digest.data(), &written, EVP_sha256(), nullptr) != 1 ||
        written != Sha256::DigestLength) {
        std::fprintf(stderr, "SHA-256 failed: %s\n", takeOpenSslError().c_str());
        std::abort();
    }
    digest.resize(written);
    return digest;
}

std::string hexOf(const Data& digest) {
    static constexpr char Digits[] = "0123456789abcdef";
    std::string text;
    text.reserve(digest.size() * 2);
    for (uint8_t byte : digest) {
        text.push_back(Digits[byte >> 4]);
        text.push_back(Digits[byte & 0x0f]);
    }
    return text;
}

}  // namespace

Data Sha256::digest(std::string_view bytes) {
    return digestOf(bytes.data(), bytes.size());
}

Data Sha256::digest(const Data& bytes) {
    return digestOf(bytes.data(), bytes.size());
}

std::string Sha256::hexDigest(std::string_view bytes) {
    return hexOf(digest(bytes));
}

std::string Sha256::hexDigest(const Data& bytes) {
    return hexOf(digest(bytes));
}

}  // namespace kit::crypto
