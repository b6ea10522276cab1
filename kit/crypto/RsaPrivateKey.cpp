#include "kit/crypto/RsaPrivateKey.h"

#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pem.h>

#include "kit/crypto/OpenSslError.h"

namespace kit::crypto {

void RsaPrivateKey::Free::operator()(EVP_PKEY* key) const {
    EVP_PKEY_free(key);
}

ErrorOr<RsaPrivateKey> RsaPrivateKey::fromPem(std::string_view pem) {
    if (pem.empty()) return fail(ErrorDomain, NoKeyBytes, "no key bytes to read");
    BioHandle buffer(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())));
    if (!buffer) return fail(ErrorDomain, NoKeyBytes, "memory buffer over the key: " + takeOpenSslError());
    EVP_PKEY* key = PEM_read_bio_PrivateKey(buffer.get(), nullptr, nullptr, nullptr);
    if (!key) return fail(ErrorDomain, NotAPrivateKey, "not a PEM private key: " + takeOpenSslError());
    RsaPrivateKey result(key);
    if (EVP_PKEY_get_base_id(key) != EVP_PKEY_RSA)
        return fail(ErrorDomain, NotRsa, "the private key is not RSA");
    return result;
}

ErrorOr<Data> RsaPrivateKey::signSha1(std::string_view message) const {
    DigestHandle context(EVP_MD_CTX_new());
    size_t length = 0;
    if (!context || EVP_DigestSignInit(context.get(), nullptr, EVP_sha1(), nullptr, m_key.get()) != 1 ||
        EVP_DigestSignUpdate(context.get(), message.data(), message.size()) != 1 ||
        EVP_DigestSignFinal(context.get(), nullptr, &length) != 1) {
        return fail(ErrorDomain, SigningFailed, "RSA-SHA1 signing could not start: " + takeOpenSslError());
    }
    Data signature(length);
    if (EVP_DigestSignFinal(context.get(), signature.data(), &length) != 1) {
        return fail(ErrorDomain, SigningFailed, "RSA-SHA1 signing failed: " + takeOpenSslError());
    }
    signature.resize(length);
    return signature;
}

int RsaPrivateKey::bits() const {
    return EVP_PKEY_get_bits(m_key.get());
}

ErrorOr<std::string> RsaPrivateKey::publicKeyPem() const {
    BioHandle out(BIO_new(BIO_s_mem()));
    if (!out || PEM_write_bio_PUBKEY(out.get(), m_key.get()) != 1) {
        return fail(ErrorDomain, NotAPrivateKey, "public key could not be written: " + takeOpenSslError());
    }
    char* text = nullptr;
    const long length = BIO_get_mem_data(out.get(), &text);
    return std::string(text, static_cast<size_t>(length));
}

}  // namespace kit::crypto
