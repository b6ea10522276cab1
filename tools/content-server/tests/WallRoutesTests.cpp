// The sample wall on the content server: service calls decrypted and journalled only under the sample's
// keys, pages per language, family and country with their dates and 304s, the files they load, and a
// bundle configuration and baked pages that agree with what the server serves.
#include <gtest/gtest.h>
#include <httplib.h>
#include <unzip.h>

#include <nlohmann/json.hpp>

#include <unistd.h>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "kit/crypto/Sha256.h"
#include "kit/foundation/data/PropertyList.h"
#include "kit/services/Journal.h"
#include "tools/content-server/WallSample.h"
#include "tools/content-server/tests/RunningServer.h"

namespace tunavo::content {
namespace {

namespace fs = std::filesystem;
using kit::services::Journal;

// The route tests and the bundle test both read their keys from this folder, so the server's
// answers and the application's files are held against one source.
const fs::path WallFolder = fs::path(TUNAVO_SAMPLE_CATALOGUE_DIR) / WallFolderName;

// Requests go to the running server through `client`, while what it recorded is read straight from
// the process-wide journal. That journal outlives each fixture, so it is emptied on both sides of
// a test; entries left by one test would upset the exact counts in the next.
class WallRoutes : public RunningServer {
protected:
    // The base sets up first, and the reset after it drops anything journalled until then. A fatal
    // failure here makes GoogleTest skip the test body, so the tests may call `keys.at` for either
    // family without checking.
    void SetUp() override {
        RunningServer::SetUp();
        Journal::shared().reset();
        auto read = readWallKeys(WallFolder);
        ASSERT_TRUE(read) << read.error().toString();
        keys = *read;
        ASSERT_EQ(keys.size(), 2u);
    }
    void TearDown() override { Journal::shared().reset(); }

    // The result is empty when no response arrived, so callers assert it before reading a status
    // or body.
    httplib::Result get(const std::string& path, const httplib::Headers& headers = {}) {
        return client->Get(path, headers);
    }
    // An empty `sdkKey` sends no application code header at all, which is a different request from
    // one with an unknown code.
    httplib::Result call(const std::string& sdkKey, const std::string& body) {
        httplib::Headers headers;
        if (!sdkKey.empty()) headers.emplace(WallApplicationCodeHeader, sdkKey);
        return client->Post("/lumora/api", headers, body, "text/plain");
    }
    // The journal holds an entry for the request itself beside the entry for a decrypted call.
    // Dropping the request entries leaves the accepted calls, in the order the journal gives them.
    std::vector<kit::services::JournalEntry> calls() const {
        std::vector<kit::services::JournalEntry> result;
        for (auto& entry : Journal::shared().entries(WallJournalService)) {
            if (entry.call != WallRequestCall) result.push_back(entry);
        }
        return result;
    }

    // Looked up by family name, "iPhone" or "iPad"; each value pairs the code sent in requests
    // with the AES key for that family's documents.
    WallKeys keys;
};

// The last entry of a zip, read by minizip from a file as the application reads it from memory.
std::optional<std::string> lastZipEntry(const std::string& bytes) {
    // The process id keeps test processes running side by side off each other's file. Within one
    // process the name repeats, so the file is removed before returning.
    auto path = fs::temp_directory_path() / ("wall-page-" + std::to_string(::getpid()) + ".zip");
    // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
    // file before minizip opens it.
    std::ofstream(path, std::ios::binary) << bytes;
    unzFile zip = unzOpen64(path.c_str());
    std::optional<std::string> last;
    if (zip && unzGoToFirstFile(zip) == UNZ_OK) {
        do {
            if (unzOpenCurrentFile(zip) != UNZ_OK) break;
            std::string entry;
            char buffer[4096];
            int read = 0;
            while ((read = unzReadCurrentFile(zip, buffer, sizeof buffer)) > 0) entry.append(buffer, read);
            // minizip reports a checksum mismatch on closing, once the entry has been read to its
            // end, so the close result matters as much as the reads.
            bool crcGood = unzCloseCurrentFile(zip) == UNZ_OK;
            // Each entry overwrites the one before. A read that ended below zero or a bad checksum
            // resets the result, so a damaged final entry is not covered up by an earlier good
            // one.
            last = read == 0 && crcGood ? std::optional(entry) : std::nullopt;
        } while (unzGoToNextFile(zip) == UNZ_OK);
    }
    if (zip) unzClose(zip);
    fs::remove(path);
    return last;
}

TEST_F(WallRoutes, CallsAreDecryptedAndJournalledOnlyUnderTheSamplesKeys) {
    const auto& phone = keys.at("iPhone");
    const auto& tablet = keys.at("iPad");
    std::string session = R"({"method":"session","ios":"9.3","screen":"375x667@2x"})";
    std::string impression = R"({"method":"impression","bannersList":["b101"]})";
    auto underPhone = encryptWallDocument(session, phone.aesKey);
    auto underTablet = encryptWallDocument(impression, tablet.aesKey);
    ASSERT_TRUE(underPhone && underTablet);

    struct Case {
        const char* name;
        std::string sdkKey;
        std::string body;
        int status;
    };
    // The order matters: the refused cases come first and the phone's call precedes the tablet's,
    // which fixes the journal positions checked below. A missing or unknown code is 403; a known
    // code whose body does not yield a JSON object with a method is 400, as when the phone's
    // document arrives under the tablet's code.
    const Case cases[] = {
        {"no application code", "", *underPhone, 403},
        {"an unknown application code", "0123456789abcdef", *underPhone, 403},
        {"the other family's key", tablet.sdkKey, *underPhone, 400},
        {"not Base64", phone.sdkKey, "not base64 at all!", 400},
        {"no method", phone.sdkKey, *encryptWallDocument(R"({"ios":"9.3"})", phone.aesKey), 400},
        {"a JSON array", phone.sdkKey, *encryptWallDocument(R"(["session"])", phone.aesKey), 400},
        {"the phone's call", phone.sdkKey, *underPhone, 200},
        {"the tablet's call", tablet.sdkKey, *underTablet, 200},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto result = call(c.sdkKey, c.body);
        ASSERT_TRUE(result);
        EXPECT_EQ(result->status, c.status);
        if (c.status == 200) {
            EXPECT_EQ(result->body, "OK\n");
        }
    }
    auto journalled = calls();
    ASSERT_EQ(journalled.size(), 2u) << "only the two good calls are journalled as calls";
    EXPECT_EQ(journalled[0].call, "session");
    // Three members were sent, but `method` became the entry's call name, leaving `ios` and
    // `screen` as fields.
    ASSERT_EQ(journalled[0].fields.size(), 2u);
    EXPECT_EQ(journalled[0].fields[0].first, "ios") << "fields keep the order sent";
    EXPECT_EQ(journalled[0].field("screen").asString(), "375x667@2x");
    EXPECT_EQ(journalled[1].call, "impression");
    ASSERT_TRUE(journalled[1].field("bannersList").array());
    EXPECT_EQ(journalled[1].field("bannersList").array()->at(0).asString(), "b101");
    // Refused requests are journalled as requests too: eight cases give eight request entries,
    // though only two calls.
    EXPECT_EQ(Journal::shared().entries(WallJournalService, WallRequestCall).size(), std::size(cases));
}

// The path carries the application code, language, version and country. French has no page of its
// own here and gets the English text, while the German page is served for another version and for
// the other family's code.
TEST_F(WallRoutes, HelpPagesGoByLanguageWithEnglishForTheRest) {
    const auto& sdkKey = keys.at("iPhone").sdkKey;
    struct Case {
        std::string path;
        int status;
        const char* word;  // in the served markup
    };
    // A null `word` marks the cases that must be refused. The last one hides a slash as `%2F` in
    // the language part, so that decoding it would give `../keys`.
    const Case cases[] = {
        {"/lumora/about/" + sdkKey + "/en/1.0/US.json", 200, "Tap a sound"},
        {"/lumora/about/" + sdkKey + "/de/2.5/AT.json", 200, "Tippe auf"},
        {"/lumora/about/" + sdkKey + "/fr/1.0/FR.json", 200, "Tap a sound"},
        {"/lumora/about/" + keys.at("iPad").sdkKey + "/de/1.0/WW.json", 200, "Tippe auf"},
        {"/lumora/about/unknownkey000000/en/1.0/US.json", 404, nullptr},
        {"/lumora/about/" + sdkKey + "/..%2Fkeys/1.0/US.json", 404, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        auto result = get(c.path);
        ASSERT_TRUE(result);
        EXPECT_EQ(result->status, c.status);
        if (!c.word) continue;
        EXPECT_EQ(result->get_header_value(WallCountryHeader), WallServedCountry);
        // With exceptions turned off, malformed JSON gives a discarded value, which fails the
        // `is_object` check instead of throwing.
        auto document = nlohmann::json::parse(result->body, nullptr, false);
        ASSERT_TRUE(document.is_object());
        EXPECT_NE(document["html"].get<std::string>().find(c.word), std::string::npos);
        ASSERT_EQ(document["files"].size(), 2u);
        for (const auto& file : document["files"]) {
            std::string address = file.get<std::string>();
            ASSERT_TRUE(address.starts_with(WallContentAddress)) << address;
            auto fetched =
                get(address.substr(std::string("http://").size() + std::string(WallContentHost).size()));
            ASSERT_TRUE(fetched);
            EXPECT_EQ(fetched->status, 200) << address;
        }
    }
}

TEST_F(WallRoutes, PromotedAppsPagesDecryptUnderTheirFamilysKeyByCountryElseWorldwide) {
    struct Case {
        const char* family;
        const char* country;
        const char* servedCountry;
    };
    // Germany has a page of its own; Austria on the phone and the United States on the tablet fall
    // back to the worldwide one. The page names the country it was made for, whereas the header
    // checked below stays the same whichever page is served.
    for (const Case c : {Case{"iPhone", "DE", "DE"}, Case{"iPhone", "AT", "WW"}, Case{"iPad", "US", "WW"}}) {
        SCOPED_TRACE(std::string(c.family) + " " + c.country);
        const auto& familyKeys = keys.at(c.family);
        auto result = get("/lumora/lumoras/live/" + familyKeys.sdkKey + "/" + c.country + ".data");
        ASSERT_TRUE(result);
        ASSERT_EQ(result->status, 200);
        EXPECT_EQ(result->get_header_value(WallCountryHeader), WallServedCountry);
        // The page travels as a zip whose last entry is the encrypted document, so unpacking comes
        // before decrypting.
        auto entry = lastZipEntry(result->body);
        ASSERT_TRUE(entry) << "a zip whose last entry reads whole";
        auto document = decryptWallDocument(*entry, familyKeys.aesKey);
        ASSERT_TRUE(document) << document.error().toString();
        auto info = nlohmann::json::parse(*document, nullptr, false);
        ASSERT_TRUE(info.is_object());
        EXPECT_EQ(info["pageNumber"], "1");
        EXPECT_EQ(info["currentCountryCode"], c.servedCountry);
        const auto& premium = info["slots"]["premium"];
        ASSERT_EQ(premium.size(), 1u);
        // In the premium slot a language maps to an object of named banner lists; in the standard
        // slots it maps to a value checked only for not being empty.
        EXPECT_TRUE(premium[0]["banners"]["en"].contains("upgrade"));
        EXPECT_TRUE(premium[0]["banners"]["de"].contains("premium"));
        EXPECT_EQ(info["slots"]["standard"].size(), 2u);
        for (const auto& slot : info["slots"]["standard"]) {
            EXPECT_FALSE(slot["banners"]["en"].empty());
            EXPECT_FALSE(slot["banners"]["de"].empty());
        }
        const auto& other = keys.at(std::string(c.family) == "iPhone" ? "iPad" : "iPhone");
        auto wrong = decryptWallDocument(*entry, other.aesKey);
        // Decrypting under the wrong key may fail or may return meaningless bytes, so both
        // outcomes pass as long as no JSON object comes out.
        EXPECT_TRUE(!wrong || !nlohmann::json::parse(*wrong, nullptr, false).is_object())
            << "another family's key reads nothing";
    }
    auto unknown = get("/lumora/lumoras/live/unknownkey000000/WW.data");
    ASSERT_TRUE(unknown);
    EXPECT_EQ(unknown->status, 404);
}

TEST_F(WallRoutes, EveryAnswerIsDatedAndAnUnchangedOneIs304WithoutABody) {
    const auto& sdkKey = keys.at("iPhone").sdkKey;
    // The plain literal is wrapped in `std::string` because a braced list in a range `for` needs
    // one element type, and the other two paths are already strings.
    for (std::string path :
         {"/lumora/about/" + sdkKey + "/en/1.0/US.json", "/lumora/lumoras/live/" + sdkKey + "/US.data",
          std::string("/lumora/files/help.css")}) {
        SCOPED_TRACE(path);
        auto first = get(path);
        ASSERT_TRUE(first);
        ASSERT_EQ(first->status, 200);
        std::string modified = first->get_header_value("Last-Modified");
        auto seconds = parseHttpDate(modified);
        ASSERT_TRUE(seconds) << modified;
        struct Case {
            std::string since;
            int status;
        };
        // The comparison is by whole seconds: the page's own date or an hour later gives 304, one
        // second earlier gives the full page. A date that cannot be parsed is ignored, so that
        // request is answered as if unconditional.
        for (const Case& c : {Case{modified, 304}, Case{httpDate(*seconds + 3600), 304},
                              Case{httpDate(*seconds - 1), 200}, Case{"yesterday", 200}}) {
            SCOPED_TRACE(c.since);
            auto again = get(path, {{"If-Modified-Since", c.since}});
            ASSERT_TRUE(again);
            EXPECT_EQ(again->status, c.status);
            EXPECT_EQ(again->body.empty(), c.status == 304);
            // A 304 repeats the date as well, and it is the same date the first answer gave.
            EXPECT_EQ(again->get_header_value("Last-Modified"), modified);
        }
    }
    std::vector<int64_t> pageStatuses;
    for (const auto& entry : Journal::shared().entries(WallJournalService, WallRequestCall)) {
        if (entry.hasField("page")) pageStatuses.push_back(entry.field("status").asInteger().value_or(0));
    }
    // Fifteen requests were made, but only the two pages' entries carry a `page` field; the
    // stylesheet's five do not. Each page adds its first 200, then 304, 304, 200, 200 for the four
    // dates in order.
    EXPECT_EQ(pageStatuses, (std::vector<int64_t>{200, 304, 304, 200, 200, 200, 304, 304, 200, 200}));
}

TEST_F(WallRoutes, FilesOutsideTheFilesFolderAreNeverServed) {
    // These try an encoded slash, a dot file, a missing file and a fully encoded parent folder.
    // The body is searched as well as the status, since a 404 that still carried the key file's
    // text would be a leak.
    for (const char* path : {"/lumora/files/..%2Fkeys.json", "/lumora/files/.hidden",
                             "/lumora/files/nothing.png", "/lumora/files/%2E%2E%2Fkeys.json"}) {
        SCOPED_TRACE(path);
        auto result = get(path);
        ASSERT_TRUE(result);
        EXPECT_EQ(result->status, 404);
        EXPECT_EQ(result->body.find("LMApplicationAESKey"), std::string::npos);
    }
}

// The application's half, made by the same build: its configuration names the server's keys and the fixed
// addresses, and every file its baked pages name is there under the name the caches give it.
TEST(WallSample, BundleConfigurationAndBakedPagesMatchTheServer) {
    // No server runs here: the test compares files on disk with the constants and keys the server
    // uses.
    auto keys = readWallKeys(WallFolder);
    ASSERT_TRUE(keys);
    const fs::path resources = TUNAVO_RESOURCES_DIR;
    auto config = kit::PropertyList::readFile((resources / "Lumora-Config.plist").string());
    ASSERT_TRUE(config) << config.error().toString();
    const auto& root = *config;
    EXPECT_EQ(root["LMBaseContentAddress"].asString(), WallContentAddress);
    EXPECT_EQ(root["LMBaseAPIAddress"].asString(), WallApiAddress);
    for (const auto& [family, familyKeys] : *keys) {
        const auto& codes = root["LMApplicationCodes"][family];
        EXPECT_EQ(codes["LMApplicationSDKKey"].asString(), familyKeys.sdkKey);
        EXPECT_EQ(codes["LMApplicationAESKey"].asString(), familyKeys.aesKey);
        // Sixteen bytes make a full AES-128 key, so the sample's keys need no zero filling.
        EXPECT_EQ(familyKeys.aesKey.size(), 16u);
    }
    ASSERT_TRUE(root["LMBakedContentDate"].date());
    // Without the directory entry this falls back to the resources folder itself, and the page
    // checks below then fail when no JSON object can be read.
    const fs::path baked = resources / root["LMBakedContentDirectory"].asString().value_or("");
    for (const char* family : {"iphone", "ipad"}) {
        SCOPED_TRACE(family);
        std::ifstream helpFile(baked / family / "Help" / "EN.json");
        auto help = nlohmann::json::parse(helpFile, nullptr, false);
        ASSERT_TRUE(help.is_object());
        for (const auto& file : help["files"]) {
            // A baked file is named by the SHA-256 hex digest of its full address as written in
            // the page, so changing an address by one character means renaming its file.
            EXPECT_TRUE(fs::is_regular_file(baked / family / "Help" /
                                            kit::crypto::Sha256::hexDigest(file.get<std::string>())));
        }
        std::ifstream moreFile(baked / family / "More" / "WW.json");
        auto more = nlohmann::json::parse(moreFile, nullptr, false);
        ASSERT_TRUE(more.is_object() && more.contains("pageNumber"));
        std::vector<std::string> images;
        for (const char* kind : {"premium", "standard"}) {
            for (const auto& slot : more["slots"][kind]) {
                for (const auto& [language, entry] : slot["banners"].items()) {
                    // A language entry is either a banner list itself or an object holding
                    // `upgrade` and `premium` lists. Both are wrapped into an array of lists so
                    // one loop serves them; a missing list counts as empty.
                    auto lists =
                        entry.is_array()
                            ? nlohmann::json::array({entry})
                            : nlohmann::json::array({entry.value("upgrade", nlohmann::json::array()),
                                                     entry.value("premium", nlohmann::json::array())});
                    for (const auto& list : lists) {
                        for (const auto& banner : list) {
                            for (const auto& [size, address] : banner["images_set"].items())
                                images.push_back(address);
                        }
                    }
                }
            }
        }
        // The exact count, 24 with repeats included, keeps the file checks below from passing
        // merely because the loops found nothing.
        EXPECT_EQ(images.size(), 8u * 3u);
        for (const auto& address : images) {
            EXPECT_TRUE(
                fs::is_regular_file(baked / family / "More" / kit::crypto::Sha256::hexDigest(address)))
                << address;
        }
    }
}

TEST(WallSample, SharedCipherPaddingAndDates) {
    std::string key = "0123456789";  // ten bytes, zero-filled to sixteen
    auto exact = encryptWallDocument(std::string(32, 'a'), key);
    auto over = encryptWallDocument(std::string(33, 'a'), key);
    ASSERT_TRUE(exact && over);
    // 32 bytes are already two full blocks and gain no padding block: Base64 turns them into 44
    // characters. 33 bytes are filled to 48, which gives 64.
    EXPECT_EQ(exact->size(), 44u);
    EXPECT_EQ(over->size(), 64u);
    auto back = decryptWallDocument(*over, key);
    ASSERT_TRUE(back);
    EXPECT_EQ(*back, std::string(33, 'a'));
    // An empty key is refused, and so is one of seventeen bytes; shorter keys are filled, but
    // longer ones are not cut.
    EXPECT_FALSE(encryptWallDocument("{}", ""));
    EXPECT_FALSE(encryptWallDocument("{}", "0123456789abcdefg"));

    // The explicit length of 6 keeps the zero bytes, at the first of which a plain literal would
    // end. Trimming removes zeros, newlines, spaces and, in the next case, trailing non-ASCII
    // bytes, stopping at the quote before them.
    EXPECT_EQ(trimTrailingPadding(std::string("{}\0\0\0\n", 6)), "{}");
    EXPECT_EQ(trimTrailingPadding("{\"a\":\"\xC3\xA9"), "{\"a\":\"");
    EXPECT_EQ(trimTrailingPadding("    "), "");

    EXPECT_EQ(httpDate(784887151), "Tue, 15 Nov 1994 08:12:31 GMT");
    EXPECT_EQ(parseHttpDate("Tue, 15 Nov 1994 08:12:31 GMT"), 784887151);
    // The whole string has to match: a missing zone, an unknown month name or text after the zone
    // each make the date unreadable.
    for (const char* bad : {"", "Tue, 15 Nov 1994 08:12:31", "Tue, 15 Foo 1994 08:12:31 GMT",
                            "Tue, 15 Nov 1994 08:12:31 GMT trailing"}) {
        EXPECT_FALSE(parseHttpDate(bad)) << bad;
    }
}

}  // namespace
}  // namespace tunavo::content
