#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "kit/crypto/Base64.h"
#include "kit/crypto/RsaPrivateKey.h"
#include "kit/crypto/RsaPublicKey.h"
#include "kit/crypto/tests/TestKey.h"

namespace kit::crypto {
namespace {

using namespace kit::crypto::testing;

TEST(Base64, EncodesAndDecodesTheStandardVectors) {
    struct Case {
        std::string plain;
        std::string encoded;
    };
    // RFC 4648 section 10, plus bytes that give "+" and "/" (which base64url would spell otherwise).
    const std::vector<Case> cases = {
        {"", ""},
        {"f", "Zg=="},
        {"fo", "Zm8="},
        {"foo", "Zm9v"},
        {"foob", "Zm9vYg=="},
        {"fooba", "Zm9vYmE="},
        {"foobar", "Zm9vYmFy"},
        {"\xfb\xff\xbf", "+/+/"},
        {"foo\xfb\xff\xbf"
         "foobar",
         "Zm9v+/+/Zm9vYmFy"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Base64::encode(c.plain), c.encoded) << c.plain;
        auto decoded = Base64::decode(c.encoded);
        ASSERT_TRUE(decoded.has_value()) << c.encoded;
        EXPECT_EQ(std::string(decoded->begin(), decoded->end()), c.plain);
    }
    // Every byte value, in every place of a quantum, before the last quantum and in it.
    std::string every;
    for (int round = 0; round < 3; ++round) {
        for (int b = 0; b < 256; ++b) every += char(b);
        every += 'x';
    }
    for (const size_t length : {every.size() - 2, every.size() - 1, every.size()}) {
        const std::string plain = every.substr(0, length);
        auto decoded = Base64::decode(Base64::encode(plain));
        ASSERT_TRUE(decoded.has_value()) << length;
        EXPECT_EQ(std::string(decoded->begin(), decoded->end()), plain) << length;
    }
}

TEST(Base64, LongInputHasNoLineBreaks) {
    const std::string encoded = Base64::encode(std::string(300, 'x'));
    EXPECT_EQ(encoded.find('\n'), std::string::npos);
    EXPECT_EQ(encoded.size(), 400u);
}

TEST(Base64, RejectsTextThatIsNotStrictBase64) {
    for (const char* text : {"Zg=", "Zm9v\nYmFy", "Zm-v", "Zm_v", "Z===", "=Zm9", "Zg==Zg==", "Zm9 ",
                             "Zm-vYmFy", "Zm9\x80YmFy", "Zm9vYmF\xff", "Zm9v YmF"}) {
        EXPECT_FALSE(Base64::decode(text).has_value()) << text;
    }
}

TEST(Base64, LinesHoldSixtyFourCharactersJoinedByCrLfWithNoneAfterTheLast) {
    struct Case {
        size_t bytes;
        std::vector<size_t> lineLengths;
    };
    for (const Case& c : std::vector<Case>{
             {0, {}}, {1, {4}}, {47, {64}}, {48, {64}}, {49, {64, 4}}, {96, {64, 64}}, {97, {64, 64, 4}}}) {
        std::string plain;
        for (size_t i = 0; i < c.bytes; ++i) plain.push_back(static_cast<char>(i * 7 + 3));
        const std::string lines = Base64::encodeInLines(plain);
        std::vector<size_t> lengths;
        for (size_t start = 0; start < lines.size();) {
            const size_t end = lines.find("\r\n", start);
            lengths.push_back((end == std::string::npos ? lines.size() : end) - start);
            start = end == std::string::npos ? lines.size() : end + 2;
        }
        EXPECT_EQ(lengths, c.lineLengths) << c.bytes;
        EXPECT_FALSE(lines.ends_with("\n")) << c.bytes;
        auto flat = lines;
        std::erase(flat, '\r');
        std::erase(flat, '\n');
        EXPECT_EQ(flat, Base64::encode(plain)) << c.bytes;
        auto decoded = Base64::decodeLines(lines);
        ASSERT_TRUE(decoded.has_value()) << c.bytes;
        EXPECT_EQ(std::string(decoded->begin(), decoded->end()), plain);
    }
    EXPECT_TRUE(Base64::encodeInLines(std::string(49, 'x')).ends_with("\r\neA=="));
}

TEST(Base64, LineDecoderRefusesLinesOfTheWrongShape) {
    const std::string line(64, 'A');
    for (const std::string& text : {std::string("AAAA\r\nAAAA"), line + "\r\n\r\nAAAA",
                                    line + "\r\n" + line + "AAAA", line + "\r\nAA=A"}) {
        EXPECT_FALSE(Base64::decodeLines(text).has_value()) << text;
    }
    EXPECT_TRUE(Base64::decodeLines(line + "\n" + "AAAA\r\n").has_value());
}

TEST(RsaPrivateKey, SignatureMatchesTheOneTheCommandLineMadeAndVerifies) {
    auto key = RsaPrivateKey::fromPem(TestPrivateKeyPem);
    ASSERT_TRUE(key.has_value()) << key.error().toString();
    EXPECT_EQ(key->bits(), 1024);
    auto signature = key->signSha1(TestPolicy);
    ASSERT_TRUE(signature.has_value()) << signature.error().toString();
    EXPECT_EQ(signature->size(), 128u);
    EXPECT_EQ(Base64::encode(*signature), TestPolicySignatureBase64);

    auto publicKey = RsaPublicKey::fromPem(TestPublicKeyPem);
    ASSERT_TRUE(publicKey.has_value()) << publicKey.error().toString();
    EXPECT_TRUE(publicKey->verifySha1(TestPolicy, *signature));
}

TEST(RsaPrivateKey, PublicHalfVerifiesItsSignatures) {
    auto key = RsaPrivateKey::fromPem(TestPrivateKeyPem);
    ASSERT_TRUE(key.has_value());
    auto pem = key->publicKeyPem();
    ASSERT_TRUE(pem.has_value());
    EXPECT_EQ(*pem, TestPublicKeyPem);
}

TEST(RsaPublicKey, RefusesAlteredMessagesAndSignatures) {
    auto key = RsaPrivateKey::fromPem(TestPrivateKeyPem);
    auto publicKey = RsaPublicKey::fromPem(TestPublicKeyPem);
    ASSERT_TRUE(key.has_value() && publicKey.has_value());
    const Data signature = *key->signSha1("message");

    Data flipped = signature;
    flipped[10] ^= 0x01;
    Data truncated(signature.begin(), signature.end() - 1);
    EXPECT_FALSE(publicKey->verifySha1("messagE", signature));
    EXPECT_FALSE(publicKey->verifySha1("message", flipped));
    EXPECT_FALSE(publicKey->verifySha1("message", truncated));
    EXPECT_FALSE(publicKey->verifySha1("message", Data{}));
    EXPECT_TRUE(publicKey->verifySha1("message", signature));
}

TEST(RsaKeys, BadPemTextIsAnErrorOfItsKind) {
    struct Case {
        std::string pem;
        int privateCode;
        int publicCode;
    };
    const std::string ecKey =
        "-----BEGIN PRIVATE KEY-----\n"
        "MIGHAgEAMBMGByqGSM49AgEGCCqGSM49AwEHBG0wawIBAQQgqARSkPUPLsWI+MRI\n"
        "bY+y8aJozEVa+eEEr1AL4SZJ3LihRANCAATMqYtjoRoctYsRxbwrNGbMS50UhjKI\n"
        "IVWuH/bcctgXrl9lSHIivT8RFctllXtsurAh6QJ+V4tF0e5ePNDFMAv3\n"
        "-----END PRIVATE KEY-----\n";
    const std::vector<Case> cases = {
        {"", RsaPrivateKey::NoKeyBytes, RsaPublicKey::NoKeyBytes},
        {"garbage that is no key", RsaPrivateKey::NotAPrivateKey, RsaPublicKey::NotAPublicKey},
        // Each half refuses the other's form.
        {TestPublicKeyPem, RsaPrivateKey::NotAPrivateKey, 0},
        {TestPrivateKeyPem, 0, RsaPublicKey::NotAPublicKey},
        {ecKey, RsaPrivateKey::NotRsa, RsaPublicKey::NotAPublicKey},
    };
    for (const auto& c : cases) {
        auto privateKey = RsaPrivateKey::fromPem(c.pem);
        auto publicKey = RsaPublicKey::fromPem(c.pem);
        EXPECT_EQ(privateKey.has_value() ? 0 : privateKey.error().code, c.privateCode) << c.pem;
        EXPECT_EQ(publicKey.has_value() ? 0 : publicKey.error().code, c.publicCode) << c.pem;
    }
}

TEST(RsaPrivateKey, OneKeySignsOnSeveralThreadsAtOnce) {
    auto key = RsaPrivateKey::fromPem(TestPrivateKeyPem);
    ASSERT_TRUE(key.has_value());
    std::vector<std::string> results(4);
    std::vector<std::thread> threads;
    for (size_t t = 0; t < results.size(); ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < 20; ++i) {
                auto signature = key->signSha1(TestPolicy);
                results[t] = signature ? Base64::encode(*signature) : "failed";
                if (results[t] != TestPolicySignatureBase64) return;
            }
        });
    }
    for (auto& thread : threads) thread.join();
    for (const auto& result : results) EXPECT_EQ(result, TestPolicySignatureBase64);
}

}  // namespace
}  // namespace kit::crypto
