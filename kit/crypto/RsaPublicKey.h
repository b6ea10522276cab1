// An RSA public key read from PEM text ("PUBLIC KEY") in memory, and RSA-SHA1 (PKCS #1 v1.5) signature
// checks with it. A fresh context per check, so one key may verify on several threads at once.
#pragma once

#include <memory>
#include <string_view>

#include "kit/base/Error.h"
#include "kit/foundation/data/Value.h"

typedef struct evp_pkey_st EVP_PKEY;

namespace kit::crypto {

class RsaPublicKey {
public:
    enum ErrorCode { NoKeyBytes = 1, NotAPublicKey = 2, NotRsa = 3 };
    static constexpr const char* ErrorDomain = "kit.crypto.RsaPublicKey";

    static ErrorOr<RsaPublicKey> fromPem(std::string_view pem);

    // True only when the signature is a valid RSA-SHA1 signature of the message under this key.
    bool verifySha1(std::string_view message, const Data& signature) const;

private:
    struct Free {
        void operator()(EVP_PKEY* key) const;
    };
    explicit RsaPublicKey(EVP_PKEY* key) : m_key(key) {}
    std::unique_ptr<EVP_PKEY, Free> m_key;
};

}  // namespace kit::crypto
