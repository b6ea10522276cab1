#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kit/crypto/Aes128.h"
#include "kit/crypto/Base64.h"
#include "kit/crypto/Sha256.h"

namespace kit::crypto {
namespace {

Data fromHex(const std::string& hex) {
    Data bytes;
    for (size_t i = 0; i + 1 < hex.size(); i += 2)
        bytes.push_back(static_cast<uint8_t>(std::stoi(hex.substr(i, 2), nullptr, 16)));
    return bytes;
}

// Published vectors: the application, the sample generator and the server share this cipher, so only
// vectors from outside catch a mistake all three would share.
struct AesVector {
    const char* name;
    const char* key;
    const char* plain;
    const char* cipher;
};

const AesVector AesVectors[] = {
    {"FIPS-197 C.1", "000102030405060708090a0b0c0d0e0f", "00112233445566778899aabbccddeeff",
     "69c4e0d86a7b0430d8cdb78070b4c55a"},
    {"SP 800-38A F.1.1 (four blocks)", "2b7e151628aed2a6abf7158809cf4f3c",
     "6bc1bee22e409f96e93d7e117393172aae2d8a571e03ac9c9eb76fac45af8e51"
     "30c81c46a35ce411e5fbc1191a0a52eff69f2445df4f9b17ad2b417be66c3710",
     "3ad77bb40d7a3660a89ecaf32466ef97f5d3d58503b9699de785895a96fdbaaf"
     "43b1cd7f598ece23881b00e3ed0306887b0c785e27e8ad3f8223207104725dd4"},
};

TEST(Aes128, KnownVectorsEncryptAndDecryptBothWays) {
    for (const auto& vector : AesVectors) {
        SCOPED_TRACE(vector.name);
        auto encrypted = Aes128::encryptEcb(fromHex(vector.key), fromHex(vector.plain));
        ASSERT_TRUE(encrypted) << encrypted.error().toString();
        EXPECT_EQ(*encrypted, fromHex(vector.cipher));
        auto decrypted = Aes128::decryptEcb(fromHex(vector.key), fromHex(vector.cipher));
        ASSERT_TRUE(decrypted) << decrypted.error().toString();
        EXPECT_EQ(*decrypted, fromHex(vector.plain));
    }
}

TEST(Aes128, ZeroPaddedLengthsGiveTheExpectedBase64Lengths) {
    auto key = Aes128::keyFromText("0123456789abcdef");
    ASSERT_TRUE(key);
    struct Case {
        size_t plainLength;
        size_t paddedLength;
        size_t base64Length;
    };
    for (Case c : {Case{32, 32, 44}, Case{33, 48, 64}, Case{1, 16, 24}, Case{0, 0, 0}}) {
        SCOPED_TRACE(c.plainLength);
        Data padded = Aes128::zeroPadded(Data(c.plainLength, 'x'));
        ASSERT_EQ(padded.size(), c.paddedLength);
        for (size_t i = c.plainLength; i < padded.size(); ++i) EXPECT_EQ(padded[i], 0);
        auto encrypted = Aes128::encryptEcb(*key, padded);
        ASSERT_TRUE(encrypted);
        EXPECT_EQ(Base64::encode(*encrypted).size(), c.base64Length);
    }
}

TEST(Aes128, ShortKeyTextIsItsBytesFollowedByZeros) {
    auto shortKey = Aes128::keyFromText("0123456789");
    ASSERT_TRUE(shortKey);
    Data expected = {'0', '1', '2', '3', '4', '5', '6', '7', '8', '9', 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(*shortKey, expected);
    Data block = fromHex("00112233445566778899aabbccddeeff");
    auto fromText = Aes128::encryptEcb(*shortKey, block);
    auto fromBytes = Aes128::encryptEcb(expected, block);
    ASSERT_TRUE(fromText && fromBytes);
    EXPECT_EQ(*fromText, *fromBytes);
}

TEST(Aes128, RefusesKeysAndLengthsItCannotUse) {
    EXPECT_FALSE(Aes128::keyFromText(""));
    EXPECT_FALSE(Aes128::keyFromText("0123456789abcdefX"));  // 17 bytes: no silent cut
    EXPECT_TRUE(Aes128::keyFromText("0123456789abcdef"));
    Data key(16, 7);
    EXPECT_FALSE(Aes128::encryptEcb(Data(15, 1), Data(16, 0)));
    EXPECT_FALSE(Aes128::encryptEcb(Data(17, 1), Data(16, 0)));
    EXPECT_FALSE(Aes128::encryptEcb(key, Data(17, 0)));
    EXPECT_FALSE(Aes128::decryptEcb(key, Data(31, 0)));
    auto empty = Aes128::encryptEcb(key, {});
    ASSERT_TRUE(empty);
    EXPECT_TRUE(empty->empty());
}

TEST(Sha256, KnownDigests) {
    EXPECT_EQ(Sha256::hexDigest(std::string_view("abc")),
              "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    EXPECT_EQ(Sha256::hexDigest(std::string_view("")),
              "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    EXPECT_EQ(Sha256::digest(Data{'a', 'b', 'c'}),
              fromHex("ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"));
}

}  // namespace
}  // namespace kit::crypto
