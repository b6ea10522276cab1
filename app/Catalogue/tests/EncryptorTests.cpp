#include <gtest/gtest.h>

#include <thread>

#include "app/Catalogue/Encryptor.h"
#include "app/Catalogue/tests/CatalogueTestSupport.h"
#include "kit/base/Log.h"
#include "kit/crypto/Base64.h"
#include "kit/crypto/RsaPublicKey.h"
#include "kit/crypto/tests/TestKey.h"
#include "kit/foundation/loop/Clock.h"
#include "kit/foundation/system/Bundle.h"
#include "kit/foundation/system/FileManager.h"
#include "tools/content-server/SignedQuery.h"

namespace tunavo {
namespace {

using namespace tunavo::testing;
using namespace kit::crypto::testing;

constexpr const char* KeyResource = "pk-KQZV7RM2XH4TDN9WBJ3P.pem";
constexpr const char* BellUrl = "http://127.0.0.1:8080/sounds/Bell.m4r";
constexpr double FixtureExpiry = 1700003600;  // the expiry inside TestPolicy
constexpr double Dec12At0800 = 1797062400;    // Sat, 12 Dec 2026 08:00:00 GMT

std::string queryValue(const kit::Url& url, const std::string& name) {
    for (const auto& item : url.queryItems()) {
        if (item.name == name) return item.value.value_or("");
    }
    return "(missing)";
}

kit::Url url(const char* text) {
    return *kit::Url::parse(text);
}

// A main bundle of its own holding the given key text (none when absent), and a fresh shared signer.
class Signer : public ::testing::Test {
protected:
    void useKey(std::optional<std::string> pem) {
        const std::string bundle = home.path() + "/Bundle";
        ASSERT_TRUE(kit::FileManager::createDirectory(bundle).has_value());
        if (pem) {
            ASSERT_TRUE(kit::FileManager::writeAtomically(bundle + "/" + KeyResource, *pem).has_value());
        }
        kit::Bundle::setMainBundlePath(bundle);
        Encryptor::resetSharedEncryptor();
    }
    void TearDown() override {
        Encryptor::resetSharedEncryptor();
        if (kit::Clock::isManual()) kit::Clock::useReal();
    }
    bool verifies(const kit::Url& signedUrl, const std::string& policy) {
        auto signature =
            kit::crypto::Base64::decode(content::unshieldedBase64(queryValue(signedUrl, "Signature")));
        auto publicKey = kit::crypto::RsaPublicKey::fromPem(TestPublicKeyPem);
        return signature && publicKey && publicKey->verifySha1(policy, *signature);
    }
    TemporaryHome home;
};

TEST_F(Signer, SignsTheFixtureAsTheCommandLineDid) {
    useKey(TestPrivateKeyPem);
    const kit::Url signedUrl = Encryptor::signURL(url(BellUrl), kit::Date{FixtureExpiry});
    const std::string signature = Encryptor::shieldBase64(TestPolicySignatureBase64);
    EXPECT_EQ(signedUrl.absoluteString(), std::string(BellUrl) + "?Expires=1700003600&Signature=" +
                                              signature + "&Key-Pair-Id=KQZV7RM2XH4TDN9WBJ3P");
    // The fixture's Base64 has all three characters a query would misread; none is left.
    EXPECT_EQ(signature.find_first_of("+/="), std::string::npos);
    EXPECT_NE(signature.find('-'), std::string::npos);
    EXPECT_NE(signature.find('~'), std::string::npos);
    EXPECT_NE(signature.find('_'), std::string::npos);

    auto encryptor = Encryptor::sharedEncryptor();
    EXPECT_EQ(encryptor->getSignatureText(), TestPolicy);
    EXPECT_EQ(encryptor->getExpiresDate(), "1700003600");
    EXPECT_EQ(encryptor->urlToSign(), url(BellUrl));
    EXPECT_EQ(encryptor->signedURL(), signedUrl);
    EXPECT_TRUE(verifies(signedUrl, TestPolicy));
}

TEST(SignerShield, ReplacesTheThreeQueryCharactersAndTheServerTakesThemBack) {
    EXPECT_EQ(Encryptor::shieldBase64("a+b/c=="), "a-b~c__");
    EXPECT_EQ(Encryptor::shieldBase64("plain-_~"), "plain-_~");
    EXPECT_EQ(Encryptor::shieldBase64(""), "");
    const std::string fixture = TestPolicySignatureBase64;
    EXPECT_EQ(content::unshieldedBase64(Encryptor::shieldBase64(fixture)), fixture);
}

TEST_F(Signer, ExpiresMatchesThePolicyAndLateDatesAreClamped) {
    useKey(TestPrivateKeyPem);
    struct Case {
        double expiry;
        std::string number;
    };
    // Past 2038-01-19 03:14:07 UTC the 32-bit number cannot hold the date: the latest one it can stands in.
    for (const auto& c : std::vector<Case>{{FixtureExpiry + 0.9, "1700003600"},
                                           {2147483647.0, "2147483647"},
                                           {2147483648.0, "2147483647"},
                                           {1e12, "2147483647"}}) {
        const kit::Url signedUrl = Encryptor::signURL(url(BellUrl), kit::Date{c.expiry});
        EXPECT_EQ(queryValue(signedUrl, "Expires"), c.number);
        const std::string policy = Encryptor::sharedEncryptor()->getSignatureText();
        EXPECT_NE(policy.find("\"AWS:EpochTime\":" + c.number + "}"), std::string::npos) << policy;
        EXPECT_TRUE(verifies(signedUrl, policy));
    }
}

TEST_F(Signer, AUrlWithAQueryGetsASecondQuestionMark) {
    useKey(TestPrivateKeyPem);
    const kit::Url signedUrl =
        Encryptor::signURL(url("http://127.0.0.1/a.m4r?v=2"), kit::Date{FixtureExpiry});
    EXPECT_EQ(signedUrl.absoluteString().rfind("http://127.0.0.1/a.m4r?v=2?Expires=1700003600&Signature=", 0),
              0u);
}

TEST_F(Signer, MissingOrBadKeyLogsAtEverySigningAndSignsEmpty) {
    struct Case {
        std::optional<std::string> pem;
        std::string line;
    };
    for (const auto& c : std::vector<Case>{
             {std::nullopt, "BIO_new_mem_buf() failed!"},
             {"", "BIO_new_mem_buf() failed!"},
             {"-----BEGIN RSA PRIVATE KEY-----\ngarbage\n", "PEM_read_bio_PrivateKey() failed!"},
             {TestPublicKeyPem, "PEM_read_bio_PrivateKey() failed!"}}) {
        TemporaryHome caseHome;
        const std::string bundle = caseHome.path() + "/Bundle";
        ASSERT_TRUE(kit::FileManager::createDirectory(bundle).has_value());
        if (c.pem) {
            ASSERT_TRUE(kit::FileManager::writeAtomically(bundle + "/" + KeyResource, *c.pem).has_value());
        }
        kit::Bundle::setMainBundlePath(bundle);
        Encryptor::resetSharedEncryptor();
        for (int signing = 0; signing < 2; ++signing) {
            kit::LogCapture log;
            const kit::Url signedUrl = Encryptor::signURL(url(BellUrl), kit::Date{FixtureExpiry});
            EXPECT_TRUE(log.contains(c.line)) << c.line << " at signing " << signing;
            EXPECT_EQ(queryValue(signedUrl, "Signature"), "");
            EXPECT_EQ(queryValue(signedUrl, "Key-Pair-Id"), "KQZV7RM2XH4TDN9WBJ3P");
        }
    }
}

TEST_F(Signer, OnlyThePreferredHttpDateFormSetsTheServerClock) {
    useKey(TestPrivateKeyPem);
    struct Case {
        std::string header;
        std::optional<double> date;
    };
    for (const auto& c : std::vector<Case>{{"Sun, 06 Nov 1994 08:49:37 GMT", 784111777},
                                           {"Sun, 06 Nov 1994 08:49:37 +0000", std::nullopt},
                                           {"Sat, 12 Dec 2026 08:00:00 GMT", Dec12At0800},
                                           {"Sunday, 06-Nov-94 08:49:37 GMT", std::nullopt},
                                           {"Sat, 12 Dec 2026 08:00:00 GMT trailing", std::nullopt},
                                           {"", std::nullopt}}) {
        Encryptor::setDateFromHTMLHeader("Sat, 12 Dec 2026 09:00:00 GMT");  // a known clock to clear
        Encryptor::setDateFromHTMLHeader(c.header);
        auto date = Encryptor::sharedEncryptor()->customDate();
        EXPECT_EQ(date.has_value(), c.date.has_value()) << c.header;
        if (date && c.date) {
            EXPECT_EQ(date->sinceEpoch, *c.date) << c.header;
        }
    }
}

TEST_F(Signer, ServerClockAdvancesWithTheKitClock) {
    useKey(TestPrivateKeyPem);
    kit::Clock::useManual(Dec12At0800 - 600);  // the device is ten minutes behind the server
    EXPECT_EQ(Encryptor::shortTimeSign().sinceEpoch, Dec12At0800 - 600 + 3600);  // no server date yet

    Encryptor::setDateFromHTMLHeader("Sat, 12 Dec 2026 08:00:00 GMT");
    kit::Clock::advanceManual(90 * 60);  // device 09:20, server 09:30
    EXPECT_EQ(Encryptor::shortTimeSign().sinceEpoch, Dec12At0800 + 90 * 60 + 3600);
    EXPECT_EQ(Encryptor::longTimeSign().sinceEpoch, Dec12At0800 + 90 * 60 + 31536000);
    const kit::Url signedUrl = Encryptor::signURL(url(BellUrl), Encryptor::shortTimeSign());
    EXPECT_EQ(queryValue(signedUrl, "Expires"), "1797071400");  // 10:30 server time

    // A header that does not match falls back to the device clock.
    Encryptor::setDateFromHTMLHeader("Sat, 12 Dec 2026 08:00:00 +0000");
    EXPECT_EQ(Encryptor::shortTimeSign().sinceEpoch, Dec12At0800 - 600 + 90 * 60 + 3600);
}

TEST_F(Signer, TwoThreadsSignAtOnce) {
    useKey(TestPrivateKeyPem);
    auto signMany = [](std::string path, double expiry, std::vector<kit::Url>& out) {
        for (int i = 0; i < 25; ++i) out.push_back(Encryptor::signURL(url(path.c_str()), kit::Date{expiry}));
    };
    std::vector<kit::Url> first, second;
    std::thread other([&] { signMany("http://127.0.0.1/one.m4r", 1800000000, first); });
    signMany("http://127.0.0.1/two.m4r", 1900000000, second);
    other.join();
    for (const auto& [urls, resource, expiry] :
         {std::tuple{&first, "http://127.0.0.1/one.m4r", "1800000000"},
          std::tuple{&second, "http://127.0.0.1/two.m4r", "1900000000"}}) {
        const std::string policy = std::string(R"({"Statement":[{"Resource":")") + resource +
                                   R"(","Condition":{"DateLessThan":{"AWS:EpochTime":)" + expiry + "}}}]}";
        for (const auto& signedUrl : *urls) {
            EXPECT_EQ(queryValue(signedUrl, "Expires"), expiry);
            EXPECT_TRUE(verifies(signedUrl, policy)) << signedUrl.absoluteString();
        }
    }
}

}  // namespace
}  // namespace tunavo
