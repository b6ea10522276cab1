/*
 * Checks the content server from the outside, mostly by sending it HTTP requests and comparing
 * status, headers and body with the files of a catalogue. Tests on the fixture use the server and
 * client that RunningServer provides, and may shift that server's clock; tests that need their own
 * files start another server on a temporary folder. A signed request is built as a full URL on the
 * server's address, signed by Encryptor, then cut down to its path and query, because the client
 * already knows the host. The signer is state shared by the whole process, so tests that sign
 * reset it around their work.
 */
#include <gtest/gtest.h>
#include <httplib.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "app/Catalogue/Encryptor.h"
#include "kit/foundation/system/DateFormatter.h"
#include "tests/support/TestFiles.h"
#include "tools/content-server/ContentServer.h"
#include "tools/content-server/WallSample.h"
#include "tools/content-server/tests/RawConnection.h"
#include "tools/content-server/tests/RunningServer.h"

namespace tunavo::content {
namespace {

// Replaces the first occurrence only. When `from` is absent the failure is recorded without
// stopping the test and the text comes back unchanged, so a case built from a stale pattern is
// reported instead of quietly testing the wrong request.
std::string replaced(std::string text, const std::string& from, const std::string& to) {
    size_t at = text.find(from);
    if (at == std::string::npos)
        ADD_FAILURE() << from << " not in " << text;
    else
        text.replace(at, from.size(), to);
    return text;
}

class ContentServerTest : public RunningServer {
protected:
    // The base class goes first because it brings up the server; the reset then makes each test
    // start without signer state left by an earlier one.
    void SetUp() override {
        RunningServer::SetUp();
        Encryptor::resetSharedEncryptor();
    }
    void TearDown() override { Encryptor::resetSharedEncryptor(); }

    // The request target of a URL of this server.
    std::string target(const std::string& url) { return replaced(url, server->address(), ""); }

    // The name goes into the URL as given, so callers pass it already percent-encoded. The expiry
    // counts from this process's clock, not the server's shifted one, which lets a test make a
    // good signature expire by moving only the server's clock.
    std::string signedSound(const std::string& name, double validity = Encryptor::ShortValidity) {
        auto url = kit::Url::parse(server->address() + "/sounds/" + name);
        return Encryptor::signURL(*url, kit::Date::now().adding(validity)).absoluteString();
    }

    // A failed ASSERT here leaves only this helper, not the test that called it, so a caller that
    // goes on to read the result needs its own check.
    void expectDated(const httplib::Result& result) {
        ASSERT_TRUE(result);
        kit::DateFormatter formatter(kit::HttpDateFormat);
        // HTTP dates carry English day and month names and are in GMT, so the parse must not
        // depend on the machine's locale or time zone.
        formatter.setLocaleIdentifier(kit::PosixLocaleIdentifier);
        formatter.setTimeZone("GMT");
        auto date = formatter.dateFromString(result->get_header_value("Date"));
        ASSERT_TRUE(date) << "Date: " << result->get_header_value("Date");
        // Compared with the server's own clock, so the check also holds after a clock shift; the
        // five seconds allow for the time between the answer and this line.
        EXPECT_NEAR(date->sinceEpoch, server->now(), 5);
    }
};

TEST_F(ContentServerTest, FeedCarriesThisServersAddressLengthAndDate) {
    auto result = client->Get("/items?version=2&locale=en");
    ASSERT_TRUE(result);
    EXPECT_EQ(result->status, 200);
    EXPECT_EQ(result->get_header_value("Content-Length"), std::to_string(result->body.size()));
    expectDated(result);
    EXPECT_NE(result->body.find("u=\"" + server->address() + "/sounds/001.m4r\""), std::string::npos);
    // Finding one filled address does not prove that all were filled; this makes sure no
    // placeholder is left anywhere in the feed.
    EXPECT_EQ(result->body.find(ServerPlaceholder), std::string::npos);
    EXPECT_TRUE(result->body.starts_with("<?xml"));

    // The clock shift shows in the date.
    server->setClockOffset(-86400);
    expectDated(client->Get("/items?version=2&locale=en"));
}

// The collections' translated titles come only with the feed of their language; any other locale, or one
// that is not a plain language tag, gets the plain feed.
TEST_F(ContentServerTest, TranslatedTitlesComeWithTheFeedOfTheirLanguage) {
    // "..%2Fitems" decodes to "../items", a locale that would climb out of a folder if it were
    // used in a file name; "DE" shows that the match is case-sensitive.
    const struct {
        const char* locale;
        bool translated;
    } cases[] = {{"de", true}, {"en", false}, {"fr", false}, {"..%2Fitems", false}, {"DE", false}};
    for (const auto& c : cases) {
        auto result = client->Get(std::string("/items?version=2&locale=") + c.locale);
        ASSERT_TRUE(result) << c.locale;
        EXPECT_EQ(result->status, 200) << c.locale;
        // Comparing the presence of the title with the flag checks both directions: the
        // translation must be there for "de" and must be absent for the others. The two escaped
        // bytes are "ö" in UTF-8.
        EXPECT_EQ(result->body.find("lt=\"Klingelt\xC3\xB6ne\"") != std::string::npos, c.translated)
            << c.locale;
        // The plain title has to stay beside the translated one, in every case.
        EXPECT_NE(result->body.find("t=\"Ringtones\""), std::string::npos) << c.locale;
    }
}

TEST_F(ContentServerTest, FeedWithoutItsParametersIsRefused) {
    for (const char* path : {"/items", "/items?version=2", "/items?locale=en"}) {
        auto result = client->Get(path);
        ASSERT_TRUE(result) << path;
        EXPECT_EQ(result->status, 400) << path;
        expectDated(result);
    }
}

TEST_F(ContentServerTest, SoundSignedByTheApplicationsSignerIsServed) {
    auto result = client->Get(target(signedSound("001.m4r")));
    ASSERT_TRUE(result);
    ASSERT_EQ(result->status, 200) << result->body;
    // The whole body is compared with the file on disk, so a sound cut short or altered on the way
    // fails even with status 200.
    EXPECT_EQ(result->body, kit::testing::readText(std::filesystem::path(TUNAVO_SAMPLE_CATALOGUE_DIR) /
                                                   "sounds" / "001.m4r"));
    expectDated(result);
}

// A request target in absolute form is served as the path it names, for the host it names (a sound's
// signature covers that host, whatever the "Host" field says); one without a host is refused, and a path
// that is refused in origin form is refused in absolute form too.
TEST_F(ContentServerTest, ATargetInAbsoluteFormIsServedAsItsPath) {
    const std::string sample = TUNAVO_SAMPLE_CATALOGUE_DIR;
    auto feed = client->Get("/items?version=2&locale=en");
    ASSERT_TRUE(feed);
    const std::string sound = kit::testing::readText(std::filesystem::path(sample) / "sounds" / "001.m4r");
    const std::string signedUrl = signedSound("001.m4r");
    // Keeps the signature made for this server's address and changes only the host, so the 403
    // expected for it shows that the host is part of what is signed.
    const std::string otherHost = replaced(signedUrl, server->address(), "http://other.example");
    // The unsigned "001.m4r" is 403 while the equally unsigned "..%2Fpublic-key.pem" is 404: for a
    // name that is not servable, the refusal of the name wins over the missing signature.
    const struct {
        std::string target;
        int status;
        std::string body;
    } cases[] = {
        {server->address() + "/items?version=2&locale=en", 200, feed->body},
        {"HTTP://other.example/setting?id=rateType", 200, "1"},
        {signedUrl, 200, sound},
        {otherHost, 403, ""},
        {"http://a/sounds/001.m4r", 403, ""},
        {"http://a/sounds/..%2Fpublic-key.pem", 404, ""},
        {"http://a", 404, ""},
        {"http:///items?version=2&locale=en", 400, ""},
    };
    for (const auto& c : cases) {
        // A raw connection sends the request line exactly as written here, which an absolute-form
        // target needs.
        RawConnection connection(server->port());
        // The "Host" field is wrong on purpose: the signed sound can only be 200 if the host is
        // taken from the target.
        ASSERT_TRUE(connection.send("GET " + c.target + " HTTP/1.1\r\nHost: wrong.example\r\n\r\n"))
            << c.target;
        const std::string answer = connection.readToEnd();
        EXPECT_EQ(RawConnection::status(answer), c.status) << c.target;
        if (c.status == 200) {
            const size_t end = answer.find("\r\n\r\n");
            // The body starts four bytes after the start of the blank line. The npos test must
            // come first: npos + 4 wraps round to 3, and the comparison would then run on part of
            // the status line.
            EXPECT_TRUE(end != std::string::npos && answer.substr(end + 4) == c.body) << c.target;
        }
    }
}

TEST_F(ContentServerTest, SignedQueryForAMissingSoundIsNotFound) {
    // The signature is valid, so the request gets past that check and the answer is about the
    // file: 404, not 403.
    auto result = client->Get(target(signedSound("999.m4r")));
    ASSERT_TRUE(result);
    EXPECT_EQ(result->status, 404);
}

// A validly signed name is served only when it is a plain file name: a NUL would cut "001.m4r%00.png"
// short to the sound "001.m4r", and control bytes, separators and hidden names never reach the disk.
TEST_F(ContentServerTest, SignedNamesOutsideThePlainFileNameCharactersAreNotFound) {
    // "%30%30%31" decodes to "001", so names are judged after decoding. "%3F" is an encoded "?",
    // which stays part of the name instead of starting the query. As each name is validly signed,
    // a 404 here is not owed to the signature.
    const struct {
        const char* name;
        int status;
    } cases[] = {
        {"001.m4r", 200},      {"%30%30%31.m4r", 200}, {"001.m4r%00.png", 404}, {"001.m4r%00", 404},
        {"001.m4r%0A", 404},   {"001%09.m4r", 404},    {"001.m4r%FF", 404},     {".hidden", 404},
        {"..%5C001.m4r", 404}, {"001.m4r%3F", 404},
    };
    for (const auto& c : cases) {
        auto result = client->Get(target(signedSound(c.name)));
        ASSERT_TRUE(result) << c.name;
        EXPECT_EQ(result->status, c.status) << c.name << ": " << result->body;
    }
}

TEST(ContentServerNames, OnlyPlainFileNamesAreServable) {
    const struct {
        // A std::string with an explicit length, because one case holds a NUL: as a C string
        // "a\0b" would end at "a" and the byte under test would be lost.
        std::string name;
        bool servable;
    } cases[] = {
        {"001.m4r", true},
        {"Bell Ring-2_b.m4r", true},
        {"", false},
        {".", false},
        {"..", false},
        {".hidden.m4r", false},
        {"a/b.m4r", false},
        {"a\\b.m4r", false},
        {std::string("a\0b", 3), false},
        {"a\nb", false},
        {"caf\xC3\xA9", false},
        {"a:b", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(isServableSoundName(c.name), c.servable) << c.name;
    }
}

TEST_F(ContentServerTest, AnythingButAValidSignedQueryIsForbidden) {
    const std::string good = target(signedSound("002.m4r"));
    // The index of the first character of the signature's value: where "Signature=" starts plus
    // its length.
    const size_t signatureAt = good.find("Signature=") + std::string("Signature=").size();
    std::string tampered = good;
    // The sixth character becomes "A", or "B" if it already was "A", so the signature is sure to
    // differ while its length and alphabet stay the same.
    tampered[signatureAt + 5] = tampered[signatureAt + 5] == 'A' ? 'B' : 'A';
    std::string otherSound = replaced(good, "002.m4r", "003.m4r");
    std::string wrongKey = replaced(good, KeyPairId, "APKAWRONGWRONGWRONG1");
    // Cuts from "Expires=" through the "&" that follows it. With "Expires=17&" starting at 20, the
    // "&" is at 30 and the length is 30 - 20 + 1 = 11. This relies on the expiry being the first
    // parameter, since the search finds the first "&" of the whole target.
    std::string noExpires =
        replaced(good, good.substr(good.find("Expires="), good.find('&') - good.find("Expires=") + 1), "");
    // Here the cut starts at the "&" before the signature and stops short of the next one, so the
    // remaining parameters stay properly joined.
    std::string noSignature = replaced(
        good, good.substr(good.find("&Signature="), good.find("&Key-Pair-Id") - good.find("&Signature=")),
        "");
    // Cuts to the end of the target, so it relies on the key-pair id being the last parameter.
    std::string noKeyPair = good.substr(0, good.find("&Key-Pair-Id"));
    std::string unsigned_ = good.substr(0, good.find('?'));

    struct Case {
        const char* name;
        std::string target;
        // Zero unless a case gives it; only the expiry case does. With a validity of V the query
        // expires at t + V, while the shifted server reads about t + 2V.
        double clockOffset = 0;
    };
    const Case cases[] = {
        {"tampered signature", tampered},
        {"signature of another sound", otherSound},
        {"wrong key-pair id", wrongKey},
        {"missing expiry", noExpires},
        {"missing signature", noSignature},
        {"missing key-pair id", noKeyPair},
        {"unsigned", unsigned_},
        {"expired on the server's clock", good, 2 * Encryptor::ShortValidity},
    };
    for (const auto& c : cases) {
        // Set for each case, so no case inherits the shift of the one before it.
        server->setClockOffset(c.clockOffset);
        auto result = client->Get(c.target);
        ASSERT_TRUE(result) << c.name;
        EXPECT_EQ(result->status, 403) << c.name << ": " << c.target;
        expectDated(result);
    }
    server->setClockOffset(0);
    // The control for the cases above: the query they were derived from is accepted, so each 403
    // came from the one change made to it.
    auto result = client->Get(good);
    ASSERT_TRUE(result);
    EXPECT_EQ(result->status, 200) << "the untouched query still passes";
}

// The feed's placeholders are filled in one pass over the text: wherever each stands, and with every other
// byte as it was. "@" in the expected text stands for this server's address.
TEST(ContentServerFeed, EveryPlaceholderIsFilledAndNothingElseChanges) {
    struct Case {
        const char* name;
        std::string feed;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {"at both ends", "{server}/a b/{server}", "@/a b/@"},
        {"back to back", "x{server}{server}y", "x@@y"},
        {"beside partial ones", "{serv{server}er}{server", "{serv@er}{server"},
        {"the whole feed", "{server}", "@"},
        {"none", "<root/>", "<root/>"},
        {"an empty feed", "", ""},
    };
    kit::testing::TemporaryFolder folder("tunavo-content-server-feed");
    // The server does not start on a catalogue without its public key, so the key is copied even
    // though no request here is signed.
    std::filesystem::copy_file(std::filesystem::path(TUNAVO_SAMPLE_CATALOGUE_DIR) / PublicKeyFileName,
                               folder / PublicKeyFileName);
    auto started = ContentServer::start({folder.path()});
    ASSERT_TRUE(started) << started.error().toString();
    auto& server = **started;
    httplib::Client client("127.0.0.1", server.port());
    client.set_keep_alive(false);
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        // The feed is rewritten while the server runs, so the test also needs each request to see
        // the file as it is now, not as it was at start.
        folder.write(FeedFileName, test.feed);
        auto result = client.Get("/items?version=2&locale=en");
        ASSERT_TRUE(result);
        EXPECT_EQ(result->status, 200);
        std::string expected;
        // Each "@" grows into the full address and other characters are copied, so "x@@y" expects
        // the address twice in a row. A case's feed must therefore hold no "@" of its own.
        for (char c : test.expected) expected += c == '@' ? server.address() : std::string(1, c);
        EXPECT_EQ(result->body, expected);
    }
}

// A request gets one range of a file or the whole file, never more than the file: a thousand overlapping
// ranges of a picture get the picture once.
TEST_F(ContentServerTest, RangesGetOnePartOrTheWholeFileNeverMore) {
    const std::string picture =
        kit::testing::readText(std::filesystem::path(TUNAVO_SAMPLE_CATALOGUE_DIR) / "art" / "2.png");
    const std::string size = std::to_string(picture.size());
    const std::string last = std::to_string(picture.size() - 1);
    // One range here and 999 from the loop make the thousand.
    std::string thousand = "bytes=0-99";
    for (int i = 1; i < 1000; ++i) thousand += ",0-99";
    // Ranges are inclusive at both ends: "bytes=10-19" is ten bytes. For a picture of 1000 bytes
    // "bytes=-5" would be 995-999/1000. An end past the file is cut to the last byte, however
    // large the number, while a start past it is 416.
    const struct {
        const char* name;
        std::string range;
        int status;
        std::string body;
        std::string contentRange;
    } cases[] = {
        {"one range", "bytes=10-19", 206, picture.substr(10, 10), "bytes 10-19/" + size},
        {"the last bytes", "bytes=-5", 206, picture.substr(picture.size() - 5),
         "bytes " + std::to_string(picture.size() - 5) + "-" + std::to_string(picture.size() - 1) + "/" +
             size},
        {"a thousand overlapping ranges", thousand, 200, picture, ""},
        {"two ranges", "bytes=0-1,5-6", 200, picture, ""},
        {"an unreadable range", "bytes=10", 200, picture, ""},
        {"an end past the file", "bytes=1-" + size, 206, picture.substr(1), "bytes 1-" + last + "/" + size},
        {"an end at the largest signed number", "bytes=0-9223372036854775807", 206, picture,
         "bytes 0-" + last + "/" + size},
        {"an end at the largest unsigned one", "bytes=0-18446744073709551615", 206, picture,
         "bytes 0-" + last + "/" + size},
        {"an end past 64 bits", "bytes=0-99999999999999999999999", 206, picture,
         "bytes 0-" + last + "/" + size},
        {"the last byte", "bytes=" + last + "-" + last, 206, picture.substr(picture.size() - 1),
         "bytes " + last + "-" + last + "/" + size},
        {"past the end", "bytes=" + size + "-", 416, "", "bytes */" + size},
        {"a start past 64 bits", "bytes=99999999999999999999999-", 416, "", "bytes */" + size},
    };
    for (const auto& c : cases) {
        auto result = client->Get("/art/2.png", {{"Range", c.range}});
        ASSERT_TRUE(result) << c.name;
        EXPECT_EQ(result->status, c.status) << c.name;
        // The text of a 416 answer is left open; only its status and Content-Range are fixed.
        if (c.status != 416) {
            EXPECT_EQ(result->body, c.body) << c.name;
        }
        // A missing header reads as an empty string, so the cases answered with the whole file
        // also check that no Content-Range is sent.
        EXPECT_EQ(result->get_header_value("Content-Range"), c.contentRange) << c.name;
    }
    const std::string sound =
        kit::testing::readText(std::filesystem::path(TUNAVO_SAMPLE_CATALOGUE_DIR) / "sounds" / "001.m4r");
    // A range works together with a signed query: 100-199 is a hundred bytes starting at offset
    // 100.
    auto part = client->Get(target(signedSound("001.m4r")), {{"Range", "bytes=100-199"}});
    ASSERT_TRUE(part);
    EXPECT_EQ(part->status, 206);
    EXPECT_EQ(part->body, sound.substr(100, 100));
    // The feed is filled in before it is sent, yet ranges apply to it as well; 0-4 are its first
    // five bytes.
    auto feedStart = client->Get("/items?version=2&locale=en", {{"Range", "bytes=0-4"}});
    ASSERT_TRUE(feedStart);
    EXPECT_EQ(feedStart->body, "<?xml");
}

// The peak resident memory of this process in megabytes, after starting it afresh from what is resident
// now (Linux lets a process reset its own peak); nothing when that cannot be done.
std::optional<double> peakMegabytes() {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);) {
        // The number starts after the six characters of "VmHWM:"; strtod skips the blanks before
        // it and stops at the unit. The value is in kB, so a line with 204800 gives 200.
        if (line.starts_with("VmHWM:")) return std::strtod(line.c_str() + 6, nullptr) / 1024;
    }
    return std::nullopt;
}

std::optional<double> resetPeakMegabytes() {
    std::ofstream reset("/proc/self/clear_refs");
    // The flush pushes the write out now, so that a refusal by the system shows in the stream's
    // state on the next line.
    reset << "5" << std::flush;
    if (!reset) return std::nullopt;
    return peakMegabytes();
}

// A sound goes out from disk as the connection takes it: sending a 256 MB file (sparse, so it costs no
// disk) raises the server's memory by far less than the file, and every byte arrives.
TEST(ContentServerFiles, ALargeSoundIsSentWithoutHoldingIt) {
    kit::testing::TemporaryFolder folder("tunavo-content-server-large");
    const std::filesystem::path catalogue = folder.path();
    std::filesystem::copy_file(std::filesystem::path(TUNAVO_SAMPLE_CATALOGUE_DIR) / PublicKeyFileName,
                               catalogue / PublicKeyFileName);
    constexpr uint64_t Size = 256ull << 20;
    const auto sound = catalogue / SoundsFolderName / "large.m4r";
    // Also has to create the sounds folder, which nothing else in this test does.
    kit::testing::writeText(sound, "");
    // Growing the empty file leaves a hole that takes no disk blocks and reads as zeros, which is
    // why the received bytes are checked for zero below.
    std::filesystem::resize_file(sound, Size);
    Encryptor::resetSharedEncryptor();
    auto started = ContentServer::start({folder.path()});
    ASSERT_TRUE(started) << started.error().toString();
    auto& server = **started;
    const std::string url = server.address() + "/sounds/large.m4r";
    const std::string signedUrl =
        Encryptor::signURL(*kit::Url::parse(url), kit::Date::now().adding(Encryptor::ShortValidity))
            .absoluteString();
    httplib::Client client("127.0.0.1", server.port());
    client.set_read_timeout(60);
    // Measured after the server has started and the URL is signed, so the memory those steps need
    // is not counted as growth.
    auto before = resetPeakMegabytes();
    if (!before) GTEST_SKIP() << "this system does not report the peak memory";
    uint64_t received = 0;
    bool zeros = true;
    // Server and client share this process, and the peak covers both. The body is therefore taken
    // piece by piece and dropped; a client that collected it would itself add the 256 MB.
    auto result = client.Get(signedUrl.substr(server.address().size()), [&](const char* data, size_t length) {
        received += length;
        // The flag also ends the loop, so after the first wrong byte nothing more is scanned and
        // it stays false.
        for (size_t i = 0; i < length && zeros; ++i) zeros = data[i] == 0;
        return true;
    });
    ASSERT_TRUE(result);
    EXPECT_EQ(result->status, 200);
    EXPECT_EQ(received, Size);
    EXPECT_TRUE(zeros);
    // 64 MB is a quarter of the file: room for buffers on both sides, but not for holding the
    // file.
    EXPECT_LT(peakMegabytes().value_or(0) - *before, 64.0) << "the peak grew with the file";
    Encryptor::resetSharedEncryptor();
}

// Files go out only when they are regular files inside the catalogue folder once every link is resolved:
// a link to a file outside it is 404 under sounds/ (even signed), art/ and the wall's files/, as is a
// link to a folder or a pipe, or a folder that is itself a link out; so is a link into a folder beside the
// catalogue whose name starts with the catalogue's ("catalogue-other"); links that stay inside are
// followed, also when the catalogue folder is reached through a link.
TEST(ContentServerFiles, OnlyRegularFilesInsideTheCatalogueAreServedWhereverLinksLead) {
    namespace fs = std::filesystem;
    kit::testing::TemporaryFolder outside("tunavo-content-server-outside");
    const std::string secret = "outside the catalogue";
    outside.write("secret", secret);
    outside.write("folder/secret.m4r", secret);
    // Nothing opens the other end of this pipe, and a plain open for reading would wait for a
    // writer, so the 404 must come without such a wait.
    ASSERT_EQ(::mkfifo(outside.file("pipe").c_str(), 0600), 0);
    kit::testing::TemporaryFolder folder("tunavo-content-server-links");
    const fs::path sample = TUNAVO_SAMPLE_CATALOGUE_DIR;
    // One level below the temporary folder, so that "catalogue-other" and the link to the
    // catalogue can stand beside it.
    const fs::path catalogue = fs::path(folder.path()) / "catalogue";
    fs::create_directories(catalogue / WallFolderName / "files");
    fs::copy_file(sample / PublicKeyFileName, catalogue / PublicKeyFileName);
    fs::copy_file(sample / WallFolderName / "keys.json", catalogue / WallFolderName / "keys.json");
    folder.write("catalogue/sounds/inside.m4r", "inside");
    folder.write("catalogue/art/3.png", "picture");
    // Its path begins with the same characters as the catalogue's, so a test for "inside" that
    // compares plain text prefixes would let it through; whole path components have to match.
    folder.write("catalogue-other/sibling.m4r", secret);
    const struct {
        const char* link;  // below the catalogue
        // Relative targets are resolved from the link's own folder. From catalogue/sounds,
        // "../../../" climbs to the catalogue, to the temporary folder and to its parent, where
        // the outside folder must stand too.
        std::string to;
    } links[] = {
        {"sounds/system.m4r", outside.file("secret")},
        {"sounds/relative.m4r", "../../../" + fs::path(outside.path()).filename().string() + "/secret"},
        {"sounds/pipe.m4r", outside.file("pipe")},
        {"sounds/folder.m4r", outside.path()},
        {"sounds/same.m4r", (catalogue / "sounds" / "inside.m4r").string()},
        {"sounds/picture.m4r", "../art/3.png"},
        {"sounds/sibling.m4r", "../../catalogue-other/sibling.m4r"},
        {"art/4.png", (fs::path(folder.path()) / "catalogue-other" / "sibling.m4r").string()},
        {"art/1.png", outside.file("secret")},
        {"art/2.png", "3.png"},
        {"wall/files/a.png", outside.file("secret")},
        {"wall/files/b.png", "../../art/3.png"},
    };
    for (const auto& l : links) fs::create_symlink(l.to, catalogue / l.link);
    fs::create_symlink(catalogue, fs::path(folder.path()) / "through-a-link");

    Encryptor::resetSharedEncryptor();
    auto started = ContentServer::start({(fs::path(folder.path()) / "through-a-link").string()});
    ASSERT_TRUE(started) << started.error().toString();
    auto& server = **started;
    // The same steps as the fixture's signedSound and target, repeated because this test runs its
    // own server.
    const auto signedTarget = [&](const std::string& path) {
        const std::string url = server.address() + path;
        return Encryptor::signURL(*kit::Url::parse(url), kit::Date::now().adding(Encryptor::ShortValidity))
            .absoluteString()
            .substr(server.address().size());
    };
    const struct {
        std::string target;
        int status;
        std::string body;
    } cases[] = {
        {signedTarget("/sounds/inside.m4r"), 200, "inside"},
        {signedTarget("/sounds/same.m4r"), 200, "inside"},
        {signedTarget("/sounds/picture.m4r"), 200, "picture"},
        {signedTarget("/sounds/system.m4r"), 404, ""},
        {signedTarget("/sounds/relative.m4r"), 404, ""},
        {signedTarget("/sounds/pipe.m4r"), 404, ""},
        {signedTarget("/sounds/folder.m4r"), 404, ""},
        {signedTarget("/sounds/sibling.m4r"), 404, ""},
        {"/art/4.png", 404, ""},
        {"/art/3.png", 200, "picture"},
        {"/art/2.png", 200, "picture"},
        {"/art/1.png", 404, ""},
        {"/lumora/files/b.png", 200, "picture"},
        {"/lumora/files/a.png", 404, ""},
    };
    httplib::Client client("127.0.0.1", server.port());
    client.set_keep_alive(false);
    for (const auto& c : cases) {
        auto result = client.Get(c.target);
        ASSERT_TRUE(result) << c.target;
        EXPECT_EQ(result->status, c.status) << c.target;
        // Checked whatever the status, so the outside text may not appear in an error answer
        // either.
        EXPECT_EQ(result->body.find(secret), std::string::npos) << c.target;
        if (c.status == 200) {
            EXPECT_EQ(result->body, c.body) << c.target;
        }
    }
    // A folder of the catalogue that is a link out: its files are outside too.
    fs::remove(catalogue / "sounds" / "inside.m4r");
    fs::remove(catalogue / "sounds" / "same.m4r");
    fs::remove(catalogue / "sounds" / "picture.m4r");
    for (const char* name : {"system.m4r", "relative.m4r", "pipe.m4r", "folder.m4r", "sibling.m4r"})
        fs::remove(catalogue / "sounds" / name);
    fs::remove(catalogue / "sounds");
    // The server is still running, so where the folder leads has to be resolved at the request,
    // not once at start. "secret.m4r" is itself a regular file with a plain name; only the
    // folder's link puts it outside.
    fs::create_symlink(outside.file("folder"), catalogue / "sounds");
    auto result = client.Get(signedTarget("/sounds/secret.m4r"));
    ASSERT_TRUE(result);
    EXPECT_EQ(result->status, 404);
    // The feed too: one reached through a link out is not served.
    fs::create_symlink(outside.file("secret"), catalogue / FeedFileName);
    result = client.Get("/items?version=2&locale=en");
    ASSERT_TRUE(result);
    EXPECT_EQ(result->status, 404);
    Encryptor::resetSharedEncryptor();
}

TEST(ContentServerStart, CatalogueWithoutAKeyIsAnError) {
    auto folder = std::filesystem::temp_directory_path() / "tunavo-content-server-empty";
    std::filesystem::create_directories(folder);
    auto started = ContentServer::start({folder.string()});
    ASSERT_FALSE(started);
    // The error has to name the missing file, so whoever starts the server can see what the folder
    // lacks.
    EXPECT_NE(started.error().description.find(PublicKeyFileName), std::string::npos);
    std::filesystem::remove_all(folder);
}

}  // namespace
}  // namespace tunavo::content
