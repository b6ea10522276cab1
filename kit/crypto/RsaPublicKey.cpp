#include "kit/crypto/RsaPublicKey.h"

#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pem.h>

#include "kit/crypto/OpenSslError.h"

namespace kit::crypto {

void RsaPublicKey::Free::operator()(EVP_PKEY* key) const {
    EVP_PKEY_free(key);
}

ErrorOr<RsaPublicKey> RsaPublicKey::fromPem(std::string_view pem) {
    if (pem.empty()) return fail(ErrorDomain, NoKeyBytes, "no key bytes to read");
    BioHandle buffer(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())));
    if (!buffer) return fail(ErrorDomain, NoKeyBytes, "memory buffer over the key: " + takeOpenSslError());
    EVP_PKEY* key = PEM_read_bio_PUBKEY(buffer.get(), nullptr, nullptr, nullptr);
    if (!key) return fail(ErrorDomain, NotAPublicKey, "not a PEM public key: " + takeOpenSslError());
    RsaPublicKey result(key);
    if (EVP_PKEY_get_base_id(key) != EVP_PKEY_RSA)
        return fail(ErrorDomain, NotRsa, "the public key is not RSA");
    return result;
}

bool RsaPublicKey::verifySha1(std::string_view message, const Data& signature) const {
    DigestHandle context(EVP_MD_CTX_new());
    const bool valid =
        context && EVP_DigestVerifyInit(context.get(), nullptr, EVP_sha1(), nullptr, m_key.get()) == 1 &&
        EVP_DigestVerify(context.get(), signature.data(), signature.size(),
                         reinterpret_cast<const unsigned char*>(message.data()), message.size()) == 1;
    if (!valid) takeOpenSslError();  // a bad signature is an answer, not an error to carry along
    return valid;
}

}  // namespace kit::crypto
