// The sharing routes: a table per route with good and malformed input, the signed serving of what was
// shared (unsigned or expired: 403), and the shortener's account checks, its own links and its rate limit.
#include <gtest/gtest.h>
#include <httplib.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "app/Catalogue/Encryptor.h"
#include "kit/crypto/Base64.h"
#include "kit/foundation/system/CharacterSet.h"
#include "kit/foundation/system/Url.h"
#include "kit/services/Journal.h"
#include "tools/content-server/ContentServer.h"
#include "tools/content-server/RequestReading.h"
#include "tools/content-server/ShareRoutes.h"
#include "tools/content-server/tests/RunningServer.h"

namespace tunavo::content {
namespace {

using kit::services::Journal;

// Adds the state that outlives a server: the shared encryptor and the journal belong to the whole
// process, so both are reset before and after each test, and the entries a test counts are its
// own.
class ShareRoutesTest : public RunningServer {
protected:
    // A failed start returns only from the base's SetUp; the resets below still run, and gtest
    // then skips the test's body.
    void SetUp() override {
        RunningServer::SetUp();
        Encryptor::resetSharedEncryptor();
        Journal::shared().reset();
    }
    void TearDown() override {
        Encryptor::resetSharedEncryptor();
        Journal::shared().reset();
    }
    // Cuts an absolute link down to the path and query the client asks for. The link must begin
    // with the server's address, as only the length of that address is used, and substr throws on
    // a shorter text.
    std::string target(const std::string& url) { return url.substr(server->address().size()); }
    // Signs the link with an expiry counted from now, then cuts it to a request target. A negative
    // validity puts the expiry in the past. The link must be one that parses, since the parsed
    // address is dereferenced at once.
    std::string signedTarget(const std::string& url, double validity = Encryptor::ShortValidity) {
        return target(
            Encryptor::signURL(*kit::Url::parse(url), kit::Date::now().adding(validity)).absoluteString());
    }
    // The client percent-encodes the parameters, so the "+", "/", "=" and line breaks of Base64
    // lines reach the server as they were.
    httplib::Result post(const std::string& path, const std::string& content) {
        return client->Post(path, httplib::Params{{"content", content}});
    }
    // Only the long address is escaped: its own "?", "&" and "=" would otherwise be read as
    // parameters of this request. The login and the key go in as given and must hold no such
    // characters.
    std::string shortenQuery(const std::string& login, const std::string& key, const std::string& longUrl) {
        return "/v3/shorten?login=" + login + "&apikey=" + key +
               "&longUrl=" + kit::addingPercentEscapes(longUrl, kit::CharacterSet::alphanumerics()) +
               "&format=txt";
    }
};

TEST_F(ShareRoutesTest, SoundUploadDecodesBase64LinesAndServesTheBytesOnlySigned) {
    // The bytes 0 to 199 include a zero, line breaks and values above 127, so a sound cut at a
    // zero or changed as text would not compare equal when it is served.
    std::string sound;
    for (int i = 0; i < 200; ++i) sound.push_back(static_cast<char>(i));
    struct Case {
        const char* name;
        std::string path;
        std::string content;
        int status;
    };
    // Base64 is taken in lines or, for a short sound, as one unbroken line. "QUJD" and "REVG" are
    // each sound groups of four, but a line that another follows has to be full, so the two
    // together are refused.
    const std::vector<Case> cases = {
        {"good", "/share?title=Rock%20%26%20Roll.m4r", kit::crypto::Base64::encodeInLines(sound), 200},
        {"flat Base64 of a short sound", "/share?title=a.m4r",
         kit::crypto::Base64::encode(std::string(10, 'x')), 200},
        {"not Base64", "/share?title=a.m4r", "not base64!", 400},
        {"lines of the wrong length", "/share?title=a.m4r", "QUJD\r\nREVG", 400},
        {"empty", "/share?title=a.m4r", "", 400},
        {"no title", "/share", kit::crypto::Base64::encodeInLines(sound), 400},
    };
    for (const Case& c : cases) {
        auto result = post(c.path, c.content);
        ASSERT_TRUE(result) << c.name;
        EXPECT_EQ(result->status, c.status) << c.name << ": " << result->body;
    }
    // The server runs in the test's process, so its journal can be read directly. The four refused
    // uploads leave no entry, and the two accepted ones stand in the order they came: entry 0 is
    // the 200-byte sound, its %20 and %26 decoded to a space and an ampersand.
    auto shares = Journal::shared().entries(ShareJournalService, "share");
    ASSERT_EQ(shares.size(), 2u);
    EXPECT_EQ(shares[0].field("title"), kit::Value("Rock & Roll.m4r"));
    EXPECT_EQ(shares[0].field("bytes"), kit::Value(200));
    const std::string link = *shares[0].field("link").asString();
    EXPECT_TRUE(link.starts_with(server->address() + "/shared/")) << link;
    EXPECT_EQ(link.find("Rock"), std::string::npos) << "the server names what it stores";

    auto served = client->Get(signedTarget(link));
    ASSERT_TRUE(served);
    EXPECT_EQ(served->status, 200);
    EXPECT_EQ(served->body, sound);
    // The bare link and the one whose signature has run out name a sound that exists, so the 403
    // is about the signature alone; an unknown share asked with a good signature gets 404 instead.
    for (const std::string& refused : {target(link), signedTarget(link, -60)}) {
        auto result = client->Get(refused);
        ASSERT_TRUE(result);
        EXPECT_EQ(result->status, 403) << refused;
    }
}

TEST_F(ShareRoutesTest, ThemeUploadAcceptsOnlyOneTitleHoldingSlotsWithIntegerIds) {
    struct Case {
        const char* content;
        int status;
    };
    // The value under the title must be an array, which may be empty. Each slot holds one name and
    // a whole number: "12" in quotes, 1.5 and two names in one slot are all refused.
    const Case cases[] = {
        {R"({"TNV 01":[{"Alarm":12},{"Ringtone":7}]})", 200},
        {R"({"TNV 01":[]})", 200},
        {R"({"TNV 01":[{"Alarm":"12"}]})", 400},
        {R"({"TNV 01":[{"Alarm":1.5}]})", 400},
        {R"({"TNV 01":[{"Alarm":1,"Ringtone":2}]})", 400},
        {R"({"a":[],"b":[]})", 400},
        {R"({"TNV 01":{"Alarm":1}})", 400},
        {R"([{"Alarm":1}])", 400},
        {"not json", 400},
    };
    for (const Case& c : cases) {
        auto result = post("/shareTheme", c.content);
        ASSERT_TRUE(result) << c.content;
        EXPECT_EQ(result->status, c.status) << c.content;
    }
    // Two of the nine bodies are accepted, so there are two entries: the first counts its two
    // slots, the second counts none.
    auto shares = Journal::shared().entries(ShareJournalService, "shareTheme");
    ASSERT_EQ(shares.size(), 2u);
    EXPECT_EQ(shares[0].field("title"), kit::Value("TNV 01"));
    EXPECT_EQ(shares[0].field("slots"), kit::Value(2));
    EXPECT_EQ(shares[1].field("slots"), kit::Value(0));
    const std::string link = *shares[0].field("link").asString();
    auto served = client->Get(signedTarget(link));
    ASSERT_TRUE(served);
    EXPECT_EQ(served->body, cases[0].content);
    auto unsignedResult = client->Get(target(link));
    ASSERT_TRUE(unsignedResult);
    EXPECT_EQ(unsignedResult->status, 403);
}

TEST_F(ShareRoutesTest, ShortenerChecksItsAccountAndAnswersALinkOrAStatusWord) {
    const std::string login = ShareStore::ShortenerLogin;
    const std::string key = ShareStore::ShortenerApiKey;
    // The address carries a query with "?", "&" and "=", which must survive the request's escaping
    // and come back whole in the Location header below.
    const std::string longUrl = server->address() + "/shared/s1.m4r?Expires=1&Signature=a&Key-Pair-Id=b";
    auto first = client->Get(shortenQuery(login, key, longUrl));
    ASSERT_TRUE(first);
    ASSERT_EQ(first->status, 200);
    // The answer with a link ends in a line feed, which is cut off to get the link itself. The
    // status words below are compared without one.
    ASSERT_TRUE(first->body.ends_with("\n"));
    const std::string shortLink = first->body.substr(0, first->body.size() - 1);
    EXPECT_TRUE(shortLink.starts_with(server->address() + "/s/")) << shortLink;

    struct Case {
        const char* name;
        std::string query;
        std::string body;
    };
    // A repeated address gets its first answer again, so no second code is made for it. The last
    // two are links under the server's own "/s/", the fixed one of the product included, and are
    // not shortened again.
    const std::vector<Case> cases = {
        {"same address again", shortenQuery(login, key, longUrl), first->body},
        {"wrong login", shortenQuery("someone", key, longUrl), "INVALID_LOGIN"},
        {"wrong API key", shortenQuery(login, "R_wrong", longUrl), "INVALID_APIKEY"},
        {"no address", shortenQuery(login, key, ""), "MISSING_ARG_URI"},
        {"its own link", shortenQuery(login, key, shortLink), "ALREADY_A_BITLY_LINK"},
        {"the product's link", shortenQuery(login, key, server->address() + "/s/tunavo"),
         "ALREADY_A_BITLY_LINK"},
    };
    for (const Case& c : cases) {
        auto result = client->Get(c.query);
        ASSERT_TRUE(result) << c.name;
        EXPECT_EQ(result->body, c.body) << c.name;
    }
    // The address asked for next is a new one, so its answer cannot be a code already known. The
    // limit stays on to the end of the test, and the redirects below still work: it holds back
    // shortening only.
    server->shares().setRateLimited(true);
    auto limited = client->Get(shortenQuery(login, key, server->address() + "/other"));
    ASSERT_TRUE(limited);
    EXPECT_EQ(limited->body, "RATE_LIMIT_EXCEEDED");

    // The client does not follow redirects unless told to, so the 301 and its Location can be read
    // here.
    auto redirect = client->Get(target(shortLink));
    ASSERT_TRUE(redirect);
    EXPECT_EQ(redirect->status, 301);
    EXPECT_EQ(redirect->get_header_value("Location"), longUrl);
    auto product = client->Get("/s/tunavo");
    ASSERT_TRUE(product);
    EXPECT_EQ(product->get_header_value("Location"), server->address() + ShareStore::ProductPagePath);
    auto unknown = client->Get("/s/nothing");
    ASSERT_TRUE(unknown);
    EXPECT_EQ(unknown->status, 404);
    auto journaled = Journal::shared().entries(ShareJournalService, "shorten");
    // SetUp emptied the journal, so entry 0 is this test's first request. Its answer is journaled
    // with the line feed that ends it.
    ASSERT_FALSE(journaled.empty());
    EXPECT_EQ(journaled[0].field("longUrl"), kit::Value(longUrl));
    EXPECT_EQ(journaled[0].field("answer"), kit::Value(first->body));
}

// A restart forgets what was shared, and what the next start hands out never takes an earlier link's id:
// the second start shares as much of each kind as the first, and every link of the first then finds
// nothing (404), signed or short, while the second's lead to its own.
TEST_F(ShareRoutesTest, LinksFromBeforeARestartFindNothingRatherThanAnotherShare) {
    struct Shared {
        std::string path;      // the link without the server's address
        std::string expected;  // its body, or where it redirects
    };
    // Shares a sound, a theme and a long address and returns them in that order, so the same index
    // means the same kind before and after the restart. The tag goes into each content, which
    // tells the two runs apart.
    const auto shareEachKind = [&](const std::string& tag) {
        std::vector<Shared> shared;
        auto sound = post("/share?title=a.m4r", kit::crypto::Base64::encodeInLines("sound of " + tag));
        auto theme = post("/shareTheme", "{\"" + tag + "\":[]}");
        const std::string longUrl = "http://a.example/" + tag;
        auto shortened =
            client->Get(shortenQuery(ShareStore::ShortenerLogin, ShareStore::ShortenerApiKey, longUrl));
        // gtest's ASSERT macros cannot be used in a lambda that returns a value. Without an answer
        // the still empty list is returned, and the caller's check for three shares ends the test.
        for (const auto* result : {&sound, &theme, &shortened}) {
            EXPECT_TRUE(*result && (*result)->status == 200);
            if (!*result) return shared;
        }
        // Takes off the line feed of the shortener's answer and the server's address. The
        // restarted server may have another port, so only the path can be compared between the two
        // and asked of both. It has to run while the server that gave the link is still the
        // current one.
        const auto pathOf = [&](std::string link) {
            while (!link.empty() && link.back() == '\n') link.pop_back();
            return target(link);
        };
        shared.push_back({pathOf(sound->body), "sound of " + tag});
        shared.push_back({pathOf(theme->body), "{\"" + tag + "\":[]}"});
        shared.push_back({pathOf(shortened->body), longUrl});
        return shared;
    };
    // Sounds and themes are asked for with a new signature, so a 404 for an old link comes from
    // its id; a bad signature would give 403. The result is the status with the redirect's target
    // or the body, and -1 stands for no answer at all.
    const auto fetch = [&](const Shared& shared) {
        auto result = shared.path.starts_with("/s/")
                          ? client->Get(shared.path)
                          : client->Get(signedTarget(server->address() + shared.path));
        if (!result) return std::make_pair(-1, std::string());
        return std::make_pair(result->status,
                              result->status == 301 ? result->get_header_value("Location") : result->body);
    };
    const auto before = shareEachKind("first");
    ASSERT_EQ(before.size(), 3u);

    // The first server is destroyed before the second starts, so the two do not run side by side.
    // The client is made anew because the old one is bound to the earlier port.
    server.reset();
    auto restarted = ContentServer::start({TUNAVO_SAMPLE_CATALOGUE_DIR});
    ASSERT_TRUE(restarted) << restarted.error().toString();
    server = std::move(*restarted);
    client = std::make_unique<httplib::Client>("127.0.0.1", server->port());
    client->set_keep_alive(false);

    const auto after = shareEachKind("second");
    ASSERT_EQ(after.size(), 3u);
    // Ids that only counted up from a fixed start would come out the same in both runs, and an old
    // link would then lead to the second run's share.
    for (size_t i = 0; i < before.size(); ++i) {
        EXPECT_NE(after[i].path, before[i].path) << "an id handed out again";
        EXPECT_EQ(fetch(before[i]).first, 404) << before[i].path;
        const int status = after[i].path.starts_with("/s/") ? 301 : 200;
        EXPECT_EQ(fetch(after[i]), std::make_pair(status, after[i].expected)) << after[i].path;
    }
}

TEST_F(ShareRoutesTest, ProductPageAndPictureAreServed) {
    auto page = client->Get("/tunavo_facebook_page.html?track=http://x/s/c1%3Fa%3D%3Cb%3E");
    ASSERT_TRUE(page);
    EXPECT_EQ(page->status, 200);
    EXPECT_NE(page->body.find("http://x/s/c1?a=&lt;b&gt;"), std::string::npos) << page->body;
    auto picture = client->Get("/images/tunavo/paid_facebook_image.png");
    ASSERT_TRUE(picture);
    EXPECT_EQ(picture->status, 200);
    EXPECT_EQ(picture->get_header_value("Content-Type"), "image/png");
    // A PNG file starts with the byte 0x89 and the letters PNG. The escape in the literal ends
    // before the "P", which is no hexadecimal digit.
    EXPECT_TRUE(picture->body.starts_with("\x89PNG"));
}

// A multipart form is read as well as a plain one; one that does not parse, or lacks the field, is bad
// input (400), never the server's own error.
TEST_F(ShareRoutesTest, MultipartFormsAreReadAndBrokenOnesAre400) {
    const std::string sound = kit::crypto::Base64::encodeInLines(std::string(100, 'x'));
    const std::string theme = R"({"TNV 01":[{"Alarm":12}]})";
    // Writes one part: its boundary, its head, the empty line that ends the head, and the value.
    // The closing boundary is left to the caller, so that a case can leave it out.
    const auto part = [](const std::string& name, const std::string& value) {
        return "--XyZ\r\nContent-Disposition: form-data; name=\"" + name + "\"\r\n\r\n" + value + "\r\n";
    };
    const std::string type = "multipart/form-data; boundary=XyZ";
    struct Case {
        const char* name;
        std::string path;
        std::string contentType;
        std::string body;
        int status;
    };
    // The refused forms each break at another place: the field's name, the closing boundary, the
    // boundary in the content type, a body with no part, and a head cut before its empty line. In
    // the good theme another field comes first and has to be passed over.
    const std::vector<Case> cases = {
        {"a sound", "/share?title=a.m4r", type, part("content", sound) + "--XyZ--\r\n", 200},
        {"a theme beside another field", "/shareTheme", type,
         part("other", "1") + part("content", theme) + "--XyZ--\r\n", 200},
        {"no content field", "/share?title=a.m4r", type, part("other", sound) + "--XyZ--\r\n", 400},
        {"no closing boundary", "/share?title=a.m4r", type, part("content", sound), 400},
        {"no boundary named", "/share?title=a.m4r", "multipart/form-data", part("content", sound), 400},
        {"not a form at all", "/shareTheme", type, "not a form", 400},
        {"a part without its head's end", "/shareTheme", type, "--XyZ\r\nContent-Disposition: form-da", 400},
    };
    for (const Case& c : cases) {
        auto result = client->Post(c.path, c.body, c.contentType);
        ASSERT_TRUE(result) << c.name;
        EXPECT_EQ(result->status, c.status) << c.name << ": " << result->body;
    }
    // One good form went to each route, so one entry each is expected: a form answered with 400
    // must leave none.
    EXPECT_EQ(Journal::shared().entries(ShareJournalService, "share").size(), 1u);
    EXPECT_EQ(Journal::shared().entries(ShareJournalService, "shareTheme").size(), 1u);
}

// Only absolute http and https links with a host: the shortener answers INVALID_URI for anything else, a
// short code never redirects elsewhere, and the product page links nothing else; what it shows is escaped.
TEST_F(ShareRoutesTest, OnlyWebLinksAreShortenedRedirectedOrLinked) {
    const std::string login = ShareStore::ShortenerLogin;
    const std::string key = ShareStore::ShortenerApiKey;
    const struct {
        const char* longUrl;
        bool shortened;
    } cases[] = {
        {"http://a.example/x", true},
        {"HTTPS://a.example/x?y=1", true},
        {"javascript:alert(1)", false},
        {"JavaScript://a.example/%0Aalert(1)", false},
        {"data:text/html,<b>x</b>", false},
        {"http://", false},
        {"http:///x", false},
        {"http://a.example/a b", false},
        {"ftp://a.example/x", false},
        {"http://a.example/\x01", false},
        {"http://%00", false},
        {"http://%00/x", false},
    };
    for (const auto& c : cases) {
        auto result = client->Get(shortenQuery(login, key, c.longUrl));
        ASSERT_TRUE(result) << c.longUrl;
        EXPECT_EQ(result->body.starts_with(server->address() + "/s/"), c.shortened)
            << c.longUrl << ": " << result->body;
        if (!c.shortened) {
            EXPECT_EQ(result->body, "INVALID_URI") << c.longUrl;
        }
    }
    // Planted in the store directly, past the check the shortening route makes, to show that the
    // redirect checks the address again by itself.
    server->shares().addShortLink("planted", "javascript:alert(1)");
    auto redirect = client->Get("/s/planted");
    ASSERT_TRUE(redirect);
    EXPECT_EQ(redirect->status, 404);
    EXPECT_FALSE(redirect->has_header("Location"));

    // A track that is not a web link appears as the text of a paragraph. In the two that are
    // linked, quotes and angle brackets become entities, so that they cannot end the href
    // attribute and begin markup of their own.
    const struct {
        const char* track;
        const char* shown;
        bool linked;
    } pages[] = {
        {"javascript:alert(1)", "<p>javascript:alert(1)</p>", false},
        {"http://x/\"><script>alert(1)</script>",
         "<a href=\"http://x/&quot;&gt;&lt;script&gt;alert(1)&lt;/script&gt;\">", true},
        {"http://x/'onmouseover='a", "<a href=\"http://x/&#39;onmouseover=&#39;a\">", true},
    };
    for (const auto& page : pages) {
        auto result = client->Get("/tunavo_facebook_page.html?track=" +
                                  kit::addingPercentEscapes(page.track, kit::CharacterSet::alphanumerics()));
        ASSERT_TRUE(result) << page.track;
        EXPECT_NE(result->body.find(page.shown), std::string::npos) << page.track << ": " << result->body;
        // The whole page is searched for "href", so this holds only while the page has no other
        // link of its own.
        EXPECT_EQ(result->body.find("href") != std::string::npos, page.linked) << page.track;
        EXPECT_EQ(result->body.find("<script>"), std::string::npos) << page.track;
    }
}

TEST(ShareStoreBounds, TheOldestSharesOfEachKindAreForgottenPastTheirBound) {
    ShareStore store;
    const std::string sound(MaxSharedSoundBytes, 's');
    // As many sounds of the largest size as fill the bound. The equality checked below needs the
    // bound to be a whole multiple of that size; with a remainder the stored bytes would stay
    // under it.
    const size_t fitting = size_t(ShareStore::MaxStoredSoundBytes / MaxSharedSoundBytes);
    std::vector<std::string> sounds;
    for (size_t i = 0; i < fitting; ++i) sounds.push_back(store.addSound(sound));
    EXPECT_EQ(store.storedSoundBytes(), ShareStore::MaxStoredSoundBytes);
    EXPECT_TRUE(store.sharedSound(sounds.front())) << "at the bound every sound stays";
    // One sound past the bound lets exactly one go: sounds[0] is forgotten and sounds[1] stays.
    // All are of one size, so the total is back at the bound.
    sounds.push_back(store.addSound(sound));
    EXPECT_FALSE(store.sharedSound(sounds[0]));
    EXPECT_TRUE(store.sharedSound(sounds[1]));
    EXPECT_TRUE(store.sharedSound(sounds.back()));
    EXPECT_EQ(store.storedSoundBytes(), ShareStore::MaxStoredSoundBytes);

    const std::string firstTheme = store.addTheme("{}");
    // Starts at 1 because firstTheme already counts as one, so the store ends up holding exactly
    // its bound.
    for (size_t i = 1; i < ShareStore::MaxStoredThemes; ++i) store.addTheme("{}");
    EXPECT_TRUE(store.sharedTheme(firstTheme));
    const std::string lastTheme = store.addTheme("{}");
    EXPECT_FALSE(store.sharedTheme(firstTheme));
    EXPECT_TRUE(store.sharedTheme(lastTheme));
    EXPECT_EQ(store.storedThemes(), ShareStore::MaxStoredThemes);
    // Themes are bounded by their bytes too: two halves fill the bound, one byte more lets the oldest go.
    {
        ShareStore themes;
        // The bound must be even for two halves to fill it: half of 7 is 3, and twice that is 6,
        // one short.
        const std::string half(ShareStore::MaxStoredThemeBytes / 2, 't');
        const std::string first = themes.addTheme(half);
        const std::string second = themes.addTheme(half);
        EXPECT_EQ(themes.storedThemeBytes(), ShareStore::MaxStoredThemeBytes);
        EXPECT_TRUE(themes.sharedTheme(first)) << "at the bound every theme stays";
        // One byte too many costs the whole first theme, as shares are forgotten whole. What is
        // left is the second half and the new byte, so half.size() + 1.
        const std::string third = themes.addTheme("t");
        EXPECT_FALSE(themes.sharedTheme(first));
        EXPECT_TRUE(themes.sharedTheme(second));
        EXPECT_TRUE(themes.sharedTheme(third));
        EXPECT_EQ(themes.storedThemeBytes(), half.size() + 1);
    }

    // A different address for each number: a known one gets its old code back and would not add a
    // link.
    const auto address = [](size_t i) { return "http://a.example/" + std::to_string(i); };
    const std::string firstCode = store.shorten(address(0));
    for (size_t i = 1; i < ShareStore::MaxShortLinks; ++i) store.shorten(address(i));
    EXPECT_EQ(store.longUrl(firstCode), address(0));
    EXPECT_EQ(store.shorten(address(0)), firstCode) << "an address keeps its code";
    // The first code was looked up and asked for again just above, yet it is the one to go: what
    // counts is when a link was added, not when it was last used.
    store.shorten(address(ShareStore::MaxShortLinks));
    EXPECT_FALSE(store.longUrl(firstCode));
    EXPECT_EQ(store.shortLinks(), ShareStore::MaxShortLinks);
}

// Every share, theme and shortening is journaled, and the journal keeps the latest entries within its
// count and its bytes: at each bound the first entry stays, one past it and the first is gone, so no
// number or size of requests grows the server's memory past them.
TEST(ShareJournal, TheJournalKeepsTheLatestEntriesWithinItsCountAndBytes) {
    Journal& journal = Journal::shared();
    const auto entryOf = [](size_t textBytes) {
        return kit::services::JournalEntry{
            ShareJournalService, "shareTheme", {{"title", std::string(textBytes, 'a')}}};
    };
    const auto record = [&](const kit::services::JournalEntry& entry) {
        journal.record(entry.service, entry.call, entry.fields);
    };
    // The entries come oldest first, so the front one shows whether the first recorded is still
    // kept. The title is returned as a copy, because the list it is read from ends with this call.
    const auto firstTitle = [&] {
        const auto entries = journal.entries();
        return entries.empty() ? std::string() : *entries.front().field("title").string();
    };
    // The count: small entries, the first of them told apart.
    journal.reset();
    record(entryOf(2));
    for (size_t i = 1; i < Journal::MaxEntries; ++i) record(entryOf(1));
    EXPECT_EQ(journal.entries().size(), Journal::MaxEntries);
    EXPECT_EQ(firstTitle(), "aa") << "at the count every entry stays";
    record(entryOf(1));
    EXPECT_EQ(journal.entries().size(), Journal::MaxEntries);
    EXPECT_EQ(firstTitle(), "a");
    // The bytes: 64 entries of a 64th of the bound each fill it; one byte more lets the first go.
    constexpr size_t Count = 64;
    const uint64_t entryBytes = Journal::MaxBytes / Count;
    // An entry with an empty title costs only its fixed part, and what remains of the 64th is the
    // title's length. With 1000 bytes for each entry and a fixed part of 90, for instance, the
    // title would be 910 long.
    const size_t text = size_t(entryBytes - Journal::bytesOf(entryOf(0)));
    // Stops here if the bound is not a multiple of 64 or an entry does not grow byte for byte with
    // its title; the exact counts below rest on both.
    ASSERT_EQ(Journal::bytesOf(entryOf(text)) * Count, Journal::MaxBytes);
    for (const size_t extra : {size_t(0), size_t(1)}) {
        SCOPED_TRACE(extra);
        journal.reset();
        auto first = entryOf(text);
        first.fields.emplace_back("first", true);
        // The marker field costs bytes too, so the title gives up as many as the entry is now over
        // its share: if the marker takes 20, the title is text - 20 long. The first entry thus
        // weighs the same as the others.
        first.fields[0].second = std::string(text - (Journal::bytesOf(first) - entryBytes), 'a');
        ASSERT_EQ(Journal::bytesOf(first), entryBytes);
        record(first);
        // Adds 62 entries, i from 1 to 62; with the marked one before and the last one after, that
        // makes 64.
        for (size_t i = 1; i + 1 < Count; ++i) record(entryOf(text));
        record(entryOf(text + extra));
        const auto entries = journal.entries();
        // Without the extra byte the total equals the bound and all 64 stay. With it the total is
        // one over, the marked entry goes and 63 are left.
        EXPECT_EQ(entries.size(), extra ? Count - 1 : Count);
        EXPECT_EQ(entries.front().hasField("first"), extra == 0);
    }
    // The journal is shared by the process, so the entries that fill it are not left to later
    // tests.
    journal.reset();
}

// A form body's field: escapes undone where two hexadecimal digits follow the "%" (up to the text's last
// byte), left as they are otherwise; the first field of the name, its name decoded too.
TEST(ShareForm, FieldsAreDecodedAndBrokenEscapesKept) {
    // A broken escape keeps its "%" and reading goes on right behind it: in "%4%41" the first "%"
    // is followed by "4%", so "%4" stays and "%41" becomes "A". A name without "=" is a field with
    // an empty value, which differs from no field at all.
    const struct {
        std::string body;
        std::optional<std::string> content;
    } cases[] = {
        {"content=a+b%2B%3d%0D%0A", "a b+=\r\n"},
        {"content=%41", "A"},
        {"content=%4", "%4"},
        {"content=%", "%"},
        {"content=%zz%4g", "%zz%4g"},
        {"content=%00x", std::string("\0x", 2)},
        {"title=a&con%74ent=x&content=y", "x"},
        {"content", ""},
        {"content=&content=y", ""},
        {"contents=x&Content=y", std::nullopt},
        {"", std::nullopt},
        {"content=%4+", "%4 "},
        {"content=%%41", "%A"},
        {"content=%4%41&x=1", "%4A"},
        {std::string(100, 'c') + "=x&content=y", "y"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(formField(c.body, "content"), c.content) << c.body;
        // As the body comes, in pieces of any size: the same.
        for (const size_t piece : {size_t(1), size_t(2), size_t(3), c.body.size() + 1}) {
            std::string value;
            // The reader hands decoded bytes to this function as it gets them. In pieces of one
            // byte "%41" arrives in three reads, so a begun escape must be held back until its
            // digits come, or until finish shows that they will not.
            FormFieldReader reader("content", [&value](const char* bytes, size_t size) {
                value.append(bytes, size);
                return true;
            });
            // substr cuts the last piece at the body's end, and a piece longer than the body gives
            // it whole in one read. An empty body is not read at all and goes straight to finish.
            for (size_t at = 0; at < c.body.size(); at += piece)
                ASSERT_TRUE(reader.read(std::string_view(c.body).substr(at, piece)));
            ASSERT_TRUE(reader.finish());
            // value is empty both for an empty field and for none, so found() has to tell the two
            // apart.
            EXPECT_EQ(reader.found() ? std::optional<std::string>(value) : std::nullopt, c.content)
                << c.body << " in pieces of " << piece;
        }
    }
}

// Base64 lines read as they come, in pieces of any size, decode as kit's reader of the whole text does; what
// is not Base64 lines, or decodes past the bound, is refused.
TEST(ShareForm, Base64LinesAreDecodedAsTheyComeAndWhatIsNotThemIsRefused) {
    // i * 7 alone would repeat every 256 bytes; adding i / 256 shifts each such block by one, so a
    // block lost or put in another's place changes the result.
    std::string sound;
    for (int i = 0; i < 40000; ++i) sound += char(i * 7 + i / 256);
    const std::string lines = kit::crypto::Base64::encodeInLines(sound);
    const std::string line(64, 'A');
    // A full line has 64 characters and only the last may be shorter: 63 or 65 before another line
    // are refused. Lines end in "\r\n" or "\n", and one such end may close the text, but not two.
    // "=" cannot stand inside a group, and a group of three is incomplete.
    const struct {
        std::string text;
        bool taken;
    } cases[] = {
        {lines, true},
        {lines + "\r\n", true},
        {lines + "\n", true},
        {"QUJD", true},
        {line + "\nQUJD", true},
        {lines + "\r\n\r\n", false},
        {"", false},
        {"\r\n", false},
        {line.substr(1) + "\r\nQUJD", false},
        {line + "A\r\nQUJD", false},
        {"QU=D", false},
        {"QUJ", false},
        {"QU\rJD", false},
        {"QUJD\r", false},
        {"QUJ*", false},
        {std::string(64, '=') + "\r\nQUJD", false},
    };
    for (const auto& c : cases) {
        auto whole = kit::crypto::Base64::decodeLines(c.text);
        // The whole-text reader must take what is to be taken, as its bytes are the reference
        // below; for the refused texts its answer is not compared.
        if (c.taken) ASSERT_TRUE(whole) << c.text.substr(0, 80);
        for (const size_t piece : {size_t(1), size_t(7), size_t(64 * 1024), c.text.size() + 1}) {
            // The bound of 1048576 bytes is far above the sound's 40000, so none of these texts is
            // refused for its size.
            Base64LinesReader reader(1 << 20);
            bool going = true;
            for (size_t at = 0; going && at < c.text.size(); at += piece)
                going = reader.read(c.text.data() + at, std::min(piece, c.text.size() - at));
            // finish is asked even after a read has refused the text, and must then give nothing.
            // The empty text causes no read, so finish alone refuses it.
            const auto bytes = reader.finish();
            EXPECT_EQ(bytes.has_value(), c.taken) << c.text.substr(0, 80) << " in pieces of " << piece;
            if (bytes && whole) EXPECT_EQ(*bytes, std::string(whole->begin(), whole->end()));
        }
    }
    // The bound: the sound's length is taken, a byte less is too large.
    for (const size_t bound : {sound.size(), sound.size() - 1}) {
        // What read returns is left aside here, as finish and tooLarge tell the outcome: with a
        // bound of 40000 the sound is given, with 39999 it is not, and tooLarge tells this from
        // text that is not Base64.
        Base64LinesReader reader(bound);
        (void)reader.read(lines.data(), lines.size());
        EXPECT_EQ(reader.finish().has_value(), bound == sound.size()) << bound;
        EXPECT_EQ(reader.tooLarge(), bound < sound.size()) << bound;
    }
}

// The host is a host name (letters, digits and hyphens in labels of 1 to 63, 253 in all) or an address,
// followed by nothing or a port number.
TEST(ShareLinks, OnlyAbsoluteHttpAndHttpsLinksWithAValidHostAreWebLinks) {
    const std::string label63(63, 'a');
    // Four labels: 63 + 1 + 63 + 1 + 63 + 1 + 61 = 253 characters.
    const std::string name253 = label63 + "." + label63 + "." + label63 + "." + std::string(61, 'b');
    // Escapes in a host are not decoded, so %41 is refused although it stands for a letter. A name
    // before "@" is passed over, but a host must follow it. A port may be empty and goes up to
    // 65535. The text with a zero byte gives its length, 8 + 1 + 1 = 10, as a plain literal would
    // end at the zero.
    const struct {
        std::string text;
        bool web;
    } cases[] = {
        {"http://%00", false},
        {"http://%41.example/", false},
        {"http://a%2eexample/", false},
        {"http://a_b.example", false},
        {"http://a-b.example-1.com", true},
        {"http://-a.example", false},
        {"http://a-.example", false},
        {"http://a..example", false},
        {"http://.a", false},
        {"http://a.example.", true},
        {"http://" + label63 + ".example", true},
        {"http://" + label63 + "a.example", false},
        {"http://" + name253, true},
        {"http://" + name253 + "b", false},
        {"http://127.0.0.1:8080/x", true},
        {"http://a:65535", true},
        {"http://a:65536", false},
        {"http://a:8x", false},
        {"http://a:", true},
        {"http://a:80:80", false},
        {"http://[2001:db8::1]/x", true},
        {"http://[::1]x", false},
        {"http://[zz]/x", false},
        {"http://[::1]:99999", false},
        {"http://a", true},
        {"https://a.example:8080/x?y#z", true},
        {"HtTpS://a", true},
        {"http://", false},
        {"http:///a", false},
        {"http://?a", false},
        {"http://#a", false},
        {"http://u@a", true},
        {"http://@a:80", true},
        {"http://[::1]:8080/x", true},
        {"http://r@", false},
        {"http://u@/a", false},
        {"http://:80/a", false},
        {"https://u@:80", false},
        {"http://[]/a", false},
        {"http://[::1/a", false},
        {"https:/a", false},
        {"javascript:alert(1)", false},
        {"mailto:a@b", false},
        {"//a.example/x", false},
        {"/s/c1", false},
        {"http://a b", false},
        {"http://a\r\nX: y", false},
        {std::string("http://a\0b", 10), false},
        {"http://a\x7f", false},
        {"", false},
    };
    for (const auto& c : cases) EXPECT_EQ(isWebLink(c.text), c.web) << c.text;
}

}  // namespace
}  // namespace tunavo::content
