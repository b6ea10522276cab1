// An RSA private key read from PEM text in memory (no pass phrase), owned by this handle, and RSA-SHA1
// (PKCS #1 v1.5) signing with it. Signing uses a fresh digest context per call and leaves the key
// unchanged, so one key may sign on several threads at once. Movable, not copyable.
#pragma once

#include <memory>
#include <string_view>

#include "kit/base/Error.h"
#include "kit/foundation/data/Value.h"

typedef struct evp_pkey_st EVP_PKEY;

namespace kit::crypto {

class RsaPrivateKey {
public:
    // Error codes of the domain below.
    enum ErrorCode { NoKeyBytes = 1, NotAPrivateKey = 2, NotRsa = 3, SigningFailed = 4 };
    static constexpr const char* ErrorDomain = "kit.crypto.RsaPrivateKey";

    // NoKeyBytes when the text is empty (no memory buffer can be opened over it), NotAPrivateKey when it
    // does not read as a PEM private key, NotRsa for a key of another kind.
    static ErrorOr<RsaPrivateKey> fromPem(std::string_view pem);

    // The signature over the bytes; its length is the key's modulus size.
    ErrorOr<Data> signSha1(std::string_view message) const;
    int bits() const;
    // The public half as PEM text ("PUBLIC KEY"), for whoever checks the signatures.
    ErrorOr<std::string> publicKeyPem() const;

    EVP_PKEY* handle() const { return m_key.get(); }

private:
    struct Free {
        void operator()(EVP_PKEY* key) const;
    };
    explicit RsaPrivateKey(EVP_PKEY* key) : m_key(key) {}
    std::unique_ptr<EVP_PKEY, Free> m_key;
};

}  // namespace kit::crypto
