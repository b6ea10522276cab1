/*
 * Checks the AES helpers on their own, then runs API operations against a local HTTP server. The
 * server's handler decrypts every posted body and stores it, and run queues one operation, waits
 * for it to end and returns the call that arrived, so tests compare plain fields and not cipher
 * text. The last test drives the facade instead, whose calls go through the shared operation queue
 * and not the fixture's own.
 */
#include <gtest/gtest.h>

#include "app/Lumora/LMAES128.h"
#include "app/Lumora/LMAPIOperation.h"
#include "app/Lumora/LMLumora.h"
#include "app/Lumora/tests/OperationTestSupport.h"
#include "app/Lumora/tests/WallTestSupport.h"
#include "kit/base/Log.h"
#include "kit/foundation/system/Keychain.h"

using namespace tunavo;
using namespace tunavo::walltest;

namespace {

// Takes two digits at a time, so "0f10" gives 15 and 16. A single digit left at the end is
// dropped: "abc" gives only 0xab.
kit::Data hex(const std::string& text) {
    kit::Data bytes;
    for (size_t i = 0; i + 1 < text.size(); i += 2)
        bytes.push_back(static_cast<uint8_t>(std::stoi(text.substr(i, 2), nullptr, 16)));
    return bytes;
}

// Keys travel as strings of raw bytes. The first test key starts with a zero byte, so the string
// is built from a byte range; built from a C string it would end there and be empty.
std::string keyText(const std::string& hexKey) {
    const kit::Data bytes = hex(hexKey);
    return std::string(bytes.begin(), bytes.end());
}

// Server handlers append to calls while the test thread reads it, so both sides take the mutex. A
// test changes answer between runs to choose what the server replies.
class ServiceCalls : public WallFixture {
protected:
    void SetUp() override {
        WallFixture::SetUp();
        server.server().Post("/api", [this](const httplib::Request& request, httplib::Response& response) {
            std::lock_guard lock(mutex);
            calls.push_back(decryptCall(request.body));
            response.set_content(answer, "text/plain");
        });
        server.start();
        queue = LMBaseWebserviceOperation::makeQueue("calls");
    }
    void TearDown() override {
        // Waits for running operations first, so that none is still at work when the base fixture
        // is taken down.
        queue->waitUntilAllOperationsAreFinished(10);
        WallFixture::TearDown();
    }
    // Returns a copy made under the lock, which the caller can read while the handler goes on
    // appending.
    std::vector<kit::Value> seenCalls() {
        std::lock_guard lock(mutex);
        return calls;
    }
    // Runs one call to its end and returns what the server decrypted (null when nothing arrived).
    kit::Value run(const std::shared_ptr<LMAPIOperation>& operation, Report* report = nullptr) {
        auto recorder = std::make_shared<ReportRecorder>();
        operation->setDelegate(recorder);
        // The count taken here tells a new call from an old one. Without it, an operation that
        // sent nothing would seem to have sent the last call of an earlier run.
        const size_t before = seenCalls().size();
        queue->addOperation(operation);
        EXPECT_TRUE(queue->waitUntilAllOperationsAreFinished(10));
        // The outcome of this wait is not checked, so an operation that never reports does not
        // fail here; *report then keeps the value the caller gave it.
        recorder->waitFor(1, 1);
        if (report && !recorder->reports().empty()) *report = recorder->reports().front();
        auto now = seenCalls();
        return now.size() > before ? now.back() : kit::Value();
    }

    WallServer server;
    std::mutex mutex;
    std::vector<kit::Value> calls;
    std::string answer = "OK";
    std::unique_ptr<kit::OperationQueue> queue;
};

}  // namespace

TEST(LMAES128, KnownVectorsBothWays) {
    struct Case {
        const char* name;
        std::string key;
        std::string plain;
        std::string cipher;
    };
    const Case cases[] = {
        {"FIPS-197 C.1", "000102030405060708090a0b0c0d0e0f", "00112233445566778899aabbccddeeff",
         "69c4e0d86a7b0430d8cdb78070b4c55a"},
        {"SP 800-38A F.1.1", "2b7e151628aed2a6abf7158809cf4f3c",
         "6bc1bee22e409f96e93d7e117393172aae2d8a571e03ac9c9eb76fac45af8e5130c81c46a35ce411e5fbc1191a0a52ef"
         "f69f2445df4f9b17ad2b417be66c3710",
         "3ad77bb40d7a3660a89ecaf32466ef97f5d3d58503b9699de785895a96fdbaaf43b1cd7f598ece23881b00e3ed030688"
         "7b0c785e27e8ad3f8223207104725dd4"},
    };
    // Both functions work in place, so the buffer that just matched the cipher text goes straight
    // into decryption. The four-block case passes only if each 16-byte block is encrypted by
    // itself, without chaining.
    for (const Case& c : cases) {
        kit::Data bytes = hex(c.plain);
        ASSERT_TRUE(lmAES128Encrypt(bytes, keyText(c.key))) << c.name;
        EXPECT_EQ(bytes, hex(c.cipher)) << c.name;
        ASSERT_TRUE(lmAES128Decrypt(bytes, keyText(c.key))) << c.name;
        EXPECT_EQ(bytes, hex(c.plain)) << c.name;
    }
}

TEST(LMAES128, ShortKeysArePaddedAndUnsharableKeysRefuse) {
    kit::Data viaShort = textBytes("thirty-two bytes of plain text!!");
    kit::Data viaPadded = viaShort;
    ASSERT_TRUE(lmAES128Encrypt(viaShort, "ten bytes!"));
    // "ten bytes!" has 10 characters, and with six zero bytes it reaches the 16 of an AES-128 key.
    ASSERT_TRUE(lmAES128Encrypt(viaPadded, std::string("ten bytes!") + std::string(6, '\0')));
    EXPECT_EQ(viaShort, viaPadded);
    EXPECT_EQ(viaShort.size(), 32u);

    // 17 bytes are filled up to two blocks, 32 bytes. The 32-byte text above did not grow, so
    // whole blocks get no extra padding block.
    kit::Data odd = textBytes("seventeen bytes!!");
    ASSERT_TRUE(lmAES128Encrypt(odd, AesKey));
    EXPECT_EQ(odd.size(), 32u);

    // An empty key and one that is a byte too long are both refused, and a refused encryption
    // leaves the buffer as it was.
    for (const std::string& key : {std::string(), std::string(17, 'k')}) {
        kit::Data bytes = textBytes("0123456789abcdef");
        EXPECT_FALSE(lmAES128Encrypt(bytes, key)) << key.size();
        EXPECT_EQ(bytes, textBytes("0123456789abcdef"));
        EXPECT_FALSE(lmAES128Decrypt(bytes, key)) << key.size();
    }
    // 16 characters and one more make 17 bytes, which cannot be cipher text because its length is
    // no multiple of 16.
    kit::Data partial = textBytes("not whole blocks");
    partial.push_back('!');
    EXPECT_FALSE(lmAES128Decrypt(partial, AesKey));
}

TEST(LMServiceCallBodies, EncryptedLengthFollowsTheJsonLength) {
    // 32 bytes of JSON encrypt to 32 bytes, 44 Base64 characters; 33 bytes to 48, 64 characters.
    for (const auto& [length, characters] : {std::pair<size_t, size_t>{32, 44}, {33, 64}}) {
        kit::Data bytes(length, '{');
        ASSERT_TRUE(lmAES128Encrypt(bytes, AesKey));
        EXPECT_EQ(kit::crypto::Base64::encode(bytes).size(), characters);
    }
}

TEST_F(ServiceCalls, EachCallCarriesTheDescriptionAndItsOwnFields) {
    kit::Device::current().setModelIdentifier("iPhone7,2");
    const kit::Value click = run(LMClickAPIOperation::create(kit::Value("B7")));
    EXPECT_EQ(click["method"], kit::Value("click"));
    EXPECT_EQ(click["bannerId"], kit::Value("B7"));
    EXPECT_EQ(click["sdkVersion"], kit::Value("1.0.71"));
    EXPECT_EQ(click["applicationLocale"], kit::Value("en_US"));
    EXPECT_EQ(click["device"], kit::Value("iPhone 6"));
    EXPECT_EQ(click["ios"], kit::Value("9.3"));
    // screen is in points and deviceScreen in pixels: at scale 2, 375x667 becomes 750x1334.
    EXPECT_EQ(click["screen"], kit::Value("375x667@2x"));
    EXPECT_EQ(click["applicationScreen"], kit::Value("375x667@2x"));
    EXPECT_EQ(click["deviceScreen"], kit::Value("750x1334@2x"));
    EXPECT_FALSE(click["vendorId"].isNull());
    EXPECT_FALSE(click["adsIdentifier"].isNull());

    const kit::Value impression =
        run(LMImpressionAPIOperation::create(kit::Value(kit::Array{kit::Value("B7")})));
    EXPECT_EQ(impression["bannersList"], kit::Value(kit::Array{kit::Value("B7")}));
    // Without a list the call is still sent, and the field reads as null.
    const kit::Value bare = run(LMImpressionAPIOperation::create());
    EXPECT_EQ(bare["method"], kit::Value("impression"));
    EXPECT_TRUE(bare["bannersList"].isNull());
    EXPECT_EQ(run(LMRegisterVersionAPIOperation::create())["bundleVersion"], kit::Value("2.4"));

    // A device without an advertising identifier still sends the field, filled with the all-zero
    // identifier.
    kit::Device::current().setAdvertisingIdentifier(std::nullopt);
    EXPECT_EQ(run(LMSessionAPIOperation::create())["adsIdentifier"],
              kit::Value("00000000-0000-0000-0000-000000000000"));
}

TEST_F(ServiceCalls, TheDownloadIsReportedOnceAndOnlyOnANonEmptyAnswer) {
    // An empty answer does not count as reported, so the second run sends the call again. Its
    // answer "OK" sets the flag and the third run is skipped, which leaves two calls in all.
    answer = "";
    EXPECT_EQ(run(LMDownloadAPIOperation::create())["method"], kit::Value("download"));
    EXPECT_FALSE(LMConfig::instance().isDownloadReported());
    answer = "OK";
    run(LMDownloadAPIOperation::create());
    EXPECT_TRUE(LMConfig::instance().isDownloadReported());
    EXPECT_TRUE(run(LMDownloadAPIOperation::create()).isNull());  // skipped: nothing reaches the server
    EXPECT_EQ(seenCalls().size(), 2u);
}

TEST_F(ServiceCalls, WithoutAKeyTheServerSharesNoCallLeaves) {
    const std::optional<std::string> keys[] = {std::nullopt, std::string(), std::string(17, 'k')};
    for (const auto& key : keys) {
        kit::Dictionary config = defaultConfig();
        kit::Dictionary family{{"LMApplicationSDKKey", kit::Value(SdkKey)}};
        // For the first case the entry is left out altogether, which differs from an entry holding
        // an empty string.
        if (key) family["LMApplicationAESKey"] = kit::Value(*key);
        config["LMApplicationCodes"] = kit::Value(kit::Dictionary{{"iPhone", kit::Value(family)}});
        useConfig(config);
        kit::LogCapture log;
        Report report;
        EXPECT_TRUE(run(LMSessionAPIOperation::create(), &report).isNull());
        EXPECT_TRUE(report.failed);
        EXPECT_EQ(report.error.code, -1000);
        EXPECT_TRUE(log.contains("iPhone")) << ::testing::PrintToString(log.lines());
        for (const auto& line : log.lines()) {
            // find returns 0 for an empty string, so an empty key would seem to appear in every
            // line.
            if (key && !key->empty()) {
                EXPECT_EQ(line.find(*key), std::string::npos) << line;
            }
        }
    }
    EXPECT_TRUE(seenCalls().empty());
    // calls holds only what the handler decrypted; this also rules out a request of another kind.
    EXPECT_TRUE(server.seen().empty());
}

TEST_F(ServiceCalls, AReturnToTheForegroundIsOneSessionAndOneWallNotice) {
    LMLumora::startSessionsTracking();
    auto facade = LMLumora::instance();
    // Calls caused by the start must be over before the counts below are taken, or they would be
    // mistaken for the new session.
    ASSERT_TRUE(
        LMBaseWebserviceOperation::sharedWebserviceOperationQueue().waitUntilAllOperationsAreFinished(10));
    int wallNotices = 0;
    int defaultNotices = 0;
    auto onWall =
        LMLumora::lmLumoraCenter().addObserver(LMApplicationWillEnterForegroundNotification, nullptr,
                                               [&](const kit::Notification&) { ++wallNotices; });
    // The same notification name is watched on both centers, to show that the notice goes to the
    // wall's own center and not to the default one.
    auto onDefault = kit::NotificationCenter::defaultCenter().addObserver(
        LMApplicationWillEnterForegroundNotification, nullptr,
        [&](const kit::Notification&) { ++defaultNotices; });
    // Marks B1 as seen in the current session, so that the check after the return can show that
    // the new session forgot it.
    facade->considerImpressionForBannerId(std::string("B1"));
    const int sessions = facade->numberOfSessions();
    const size_t before = seenCalls().size();

    kit::NotificationCenter::defaultCenter().post(kit::UIApplicationWillEnterForegroundNotification);
    ASSERT_TRUE(
        LMBaseWebserviceOperation::sharedWebserviceOperationQueue().waitUntilAllOperationsAreFinished(10));
    // Leaves time for a second call or notice to arrive, which the exact counts below would then
    // reveal.
    settle(0.1);
    EXPECT_EQ(facade->numberOfSessions(), sessions + 1);
    EXPECT_EQ(wallNotices, 1);
    EXPECT_EQ(defaultNotices, 0);
    EXPECT_FALSE(facade->wasImpressionInCurrentSessionForBannerId(std::string("B1")));
    auto now = seenCalls();
    ASSERT_EQ(now.size(), before + 1);
    EXPECT_EQ(now.back()["method"], kit::Value("session"));
}
