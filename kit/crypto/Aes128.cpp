#include "kit/crypto/Aes128.h"

#include <openssl/evp.h>

#include <algorithm>
#include <climits>
#include <memory>
#include <string>

#include "kit/crypto/OpenSslError.h"

namespace kit::crypto {

namespace {

constexpr const char* AesErrorDomain = "kit.crypto.AES";
enum AesErrorCode : int64_t { BadKey = 1, NotWholeBlocks = 2, CipherFailed = 3 };

struct CipherFree {
    void operator()(EVP_CIPHER_CTX* context) const { EVP_CIPHER_CTX_free(context); }
};
using CipherHandle = std::unique_ptr<EVP_CIPHER_CTX, CipherFree>;

ErrorOr<Data> runEcb(const Data& key, const Data& input, bool encrypt) {
    if (key.size() != Aes128::KeyLength) {
        return fail(AesErrorDomain, BadKey, "an AES-128 key has 16 bytes, not " + std::to_string(key.size()));
    }
    if (input.size() % Aes128::BlockLength != 0 || input.size() > static_cast<size_t>(INT_MAX)) {
        return fail(AesErrorDomain, NotWholeBlocks,
                    "AES-128-ECB without padding takes whole 16-byte blocks, not " +
                        std::to_string(input.size()) + " bytes");
    }
    CipherHandle context(EVP_CIPHER_CTX_new());
    if (!context ||
        EVP_CipherInit_ex(context.get(), EVP_aes_128_ecb(), nullptr, key.data(), nullptr, encrypt ? 1 : 0) !=
            1 ||
        EVP_CIPHER_CTX_set_padding(context.get(), 0) != 1) {
        return fail(AesErrorDomain, CipherFailed, "AES-128-ECB could not start: " + takeOpenSslError());
    }
    Data output(input.size() + Aes128::BlockLength);
    int written = 0;
    int finalWritten = 0;
    if (EVP_CipherUpdate(context.get(), output.data(), &written, input.data(),
                         static_cast<int>(input.size())) != 1 ||
        EVP_CipherFinal_ex(context.get(), output.data() + written, &finalWritten) != 1) {
        return fail(AesErrorDomain, CipherFailed, "AES-128-ECB failed: " + takeOpenSslError());
    }
    output.resize(static_cast<size_t>(written + finalWritten));
    if (output.size() != input.size()) {
        return fail(AesErrorDomain, CipherFailed,
                    "AES-128-ECB gave " + std::to_string(output.size()) + " bytes for " +
                        std::to_string(input.size()));
    }
    return output;
}

}  // namespace

ErrorOr<Data> Aes128::keyFromText(std::string_view text) {
    if (text.empty()) return fail(AesErrorDomain, BadKey, "the AES key text is empty");
    if (text.size() > KeyLength) {
        return fail(AesErrorDomain, BadKey,
                    "the AES key text has " + std::to_string(text.size()) + " bytes; at most 16 make a key");
    }
    Data key(KeyLength, 0);
    std::copy(text.begin(), text.end(), key.begin());
    return key;
}

Data Aes128::zeroPadded(Data bytes) {
    size_t rest = bytes.size() % BlockLength;
    if (rest != 0) bytes.resize(bytes.size() + BlockLength - rest, 0);
    return bytes;
}

ErrorOr<Data> Aes128::encryptEcb(const Data& key, const Data& plain) {
    return runEcb(key, plain, true);
}

ErrorOr<Data> Aes128::decryptEcb(const Data& key, const Data& cipher) {
    return runEcb(key, cipher, false);
}

}  // namespace kit::crypto
