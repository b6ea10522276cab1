// The content server's check of a signed sound request, and its check of the sound's name. The bytes are a
// request target as a client may send it. Unsigned by us, it is refused; signed with the server's key (a
// key made for this run), the same target passes. The bytes as a sound name: a name the server would serve
// names one file directly inside the sounds folder, with nothing cut short.
#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>

#include <filesystem>
#include <memory>
#include <string>

#include "fuzz/FuzzSupport.h"
#include "kit/base/Log.h"
#include "kit/crypto/Base64.h"
#include "kit/crypto/RsaPrivateKey.h"
#include "kit/crypto/RsaPublicKey.h"
#include "tools/content-server/ContentServer.h"
#include "tools/content-server/SignedQuery.h"

namespace {

using tunavo::fuzz::require;

constexpr const char* Host = "127.0.0.1:8080";
constexpr int KeyBits = 1024;  // small: the check's parsing is under test, not RSA
constexpr double Now = 1700000000;
constexpr const char* Expires = "1700003600";
constexpr const char* PolicyFormat =
    R"({"Statement":[{"Resource":"%s","Condition":{"DateLessThan":{"AWS:EpochTime":%s}}}]})";

struct Keys {
    kit::crypto::RsaPrivateKey privateKey;
    kit::crypto::RsaPublicKey publicKey;
};

std::string privateKeyPem() {
    std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key(EVP_RSA_gen(KeyBits), EVP_PKEY_free);
    require(key != nullptr, "an RSA key is made");
    std::unique_ptr<BIO, decltype(&BIO_free)> memory(BIO_new(BIO_s_mem()), BIO_free);
    require(memory != nullptr, "a memory BIO is made");
    require(PEM_write_bio_PrivateKey(memory.get(), key.get(), nullptr, nullptr, 0, nullptr, nullptr) == 1,
            "the key is written as PEM");
    char* pem = nullptr;
    const long length = BIO_get_mem_data(memory.get(), &pem);
    require(length > 0 && pem != nullptr, "the PEM text is there");
    return std::string(pem, static_cast<size_t>(length));
}

const Keys& keys() {
    static const Keys made = [] {
        auto privateKey = kit::crypto::RsaPrivateKey::fromPem(privateKeyPem());
        require(privateKey.has_value(), "the private key reads");
        auto publicPem = privateKey->publicKeyPem();
        require(publicPem.has_value(), "the public half is written");
        auto publicKey = kit::crypto::RsaPublicKey::fromPem(*publicPem);
        require(publicKey.has_value(), "the public key reads");
        return Keys{std::move(*privateKey), std::move(*publicKey)};
    }();
    return made;
}

// The target with the signature parameters the application's signer appends.
std::string signedTarget(const std::string& target) {
    const std::string resource = std::string("http://") + Host + target;
    auto signature = keys().privateKey.signSha1(kit::format(PolicyFormat, resource.c_str(), Expires));
    require(signature.has_value(), "the policy is signed");
    std::string shielded = kit::crypto::Base64::encode(*signature);
    for (char& c : shielded) {
        if (c == '+')
            c = '-';
        else if (c == '=')
            c = '_';
        else if (c == '/')
            c = '~';
    }
    return target + (target.find('?') == std::string::npos ? "?" : "&") + "Expires=" + Expires +
           "&Signature=" + shielded + "&Key-Pair-Id=" + tunavo::content::KeyPairId;
}

bool allowed(const std::string& target) {
    const tunavo::content::SignedRequest request{"http", Host, target};
    return tunavo::content::checkSignedRequest(request, keys().publicKey, tunavo::content::KeyPairId, Now)
        .has_value();
}

void checkName(const std::string& name) {
    if (!tunavo::content::isServableSoundName(name)) return;
    const std::filesystem::path sounds = "/catalogue/sounds";
    const std::filesystem::path file = sounds / name;
    require(name.find('\0') == std::string::npos, "a served name carries no NUL");
    require(file.parent_path() == sounds && file.filename() == name && name != "." && name != "..",
            "a served name is one file inside the sounds folder");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    tunavo::fuzz::setUp();
    kit::LogCapture quiet;
    const std::string target = tunavo::fuzz::text(data, size);
    require(!allowed(target), "a target nobody signed is refused");
    // A NUL ends the policy text the signer formats, so only targets without one can be signed.
    if (target.find('\0') == std::string::npos) {
        require(allowed(signedTarget(target)), "a signed target passes");
    }
    checkName(target);
    return 0;
}
