// What the crypto module shares about OpenSSL: the reason it gives for the last failure on this thread
// (reading it empties the thread's error queue, so one failure's reasons never leak into the next call) and
// owning handles for its memory buffers and digest contexts.
#pragma once

#include <openssl/bio.h>
#include <openssl/evp.h>

#include <memory>
#include <string>

namespace kit::crypto {

struct BioFree {
    void operator()(BIO* bio) const { BIO_free(bio); }
};
struct DigestFree {
    void operator()(EVP_MD_CTX* context) const { EVP_MD_CTX_free(context); }
};
using BioHandle = std::unique_ptr<BIO, BioFree>;
using DigestHandle = std::unique_ptr<EVP_MD_CTX, DigestFree>;

std::string takeOpenSslError();

}  // namespace kit::crypto
