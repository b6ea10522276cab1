#include <gtest/gtest.h>

#include "kit/foundation/system/Url.h"
#include "kit/foundation/system/tests/TempFolder.h"

namespace {

using kit::Url;
using std::nullopt;
using std::optional;
using std::string;

TEST(Url, ParseAcceptsWhatThePlatformAcceptsAndRefusesTheRest) {
    struct Case {
        const char* text;
        bool valid;
    };
    const Case cases[] = {
        {"http://127.0.0.1:8080/items?version=3.1.new&locale=en", true},
        {"ringtones://saved", true},
        {"lmcontentread-https://example.com/a.json", true},
        {"mailto:someone@example.com?subject=Hi", true},
        {"itms-apps://store.example.com/app/id123", true},
        {"file:///tmp/a%20b.m4r", true},
        {"http://[::1]:80/", true},
        {"relative/path?x=1", true},
        {"http://example.com/a%2Fb", true},
        {"", false},
        {"http://example.com/a b", false},
        {" http://example.com/", false},
        {"http://example.com/caf\xC3\xA9", false},
        {"http://ex\xC3\xA4mple.com/", false},
        {"http://example.com/%zz", false},
        {"http://example.com/%2", false},
        {"http://example.com/%", false},
        {"http://example.com/a#b#c", false},
        {"http://example.com/a|b", false},
        {"http://example.com/\"q\"", false},
        {"http://example.com/<tag>", false},
        {"http://example.com:port/", false},
        {"http://exa mple.com/", false},
    };
    for (const auto& c : cases) {
        auto url = Url::parse(c.text);
        EXPECT_EQ(url.has_value(), c.valid) << "'" << c.text << "'";
        if (url) {
            EXPECT_EQ(url->absoluteString(), c.text);
        }
    }
}

TEST(Url, ComponentsKeepAbsentApartFromEmpty) {
    struct Case {
        const char* text;
        optional<string> scheme, user, password, host;
        optional<int> port;
        optional<string> path, query, fragment;
    };
    const Case cases[] = {
        {"http://a.com", "http", nullopt, nullopt, "a.com", nullopt, "", nullopt, nullopt},
        {"http://a.com/", "http", nullopt, nullopt, "a.com", nullopt, "/", nullopt, nullopt},
        {"http://a.com/b/?#", "http", nullopt, nullopt, "a.com", nullopt, "/b", "", ""},
        {"HTTP://us%40r:p%3Aw@Host.COM:8080/x/../y%20z?q=1&r#frag", "HTTP", "us@r", "p:w", "Host.COM", 8080,
         "/x/../y z", "q=1&r", "frag"},
        {"ringtones://saved", "ringtones", nullopt, nullopt, "saved", nullopt, "", nullopt, nullopt},
        {"social://cu?to=a@b.com", "social", nullopt, nullopt, "cu", nullopt, "", "to=a@b.com", nullopt},
        {"http://[::1]:81/p", "http", nullopt, nullopt, "::1", 81, "/p", nullopt, nullopt},
        {"mailto:a@b.com?subject=Hi#x", "mailto", nullopt, nullopt, nullopt, nullopt, nullopt, "subject=Hi",
         "x"},
        {"file:///tmp/a%20b.m4r", "file", nullopt, nullopt, nullopt, nullopt, "/tmp/a b.m4r", nullopt,
         nullopt},
        {"dir/file.txt?v=1", nullopt, nullopt, nullopt, nullopt, nullopt, "dir/file.txt", "v=1", nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        auto url = Url::parse(c.text);
        ASSERT_TRUE(url);
        EXPECT_EQ(url->scheme(), c.scheme);
        EXPECT_EQ(url->user(), c.user);
        EXPECT_EQ(url->password(), c.password);
        EXPECT_EQ(url->host(), c.host);
        EXPECT_EQ(url->port(), c.port);
        EXPECT_EQ(url->path(), c.path);
        EXPECT_EQ(url->query(), c.query);
        EXPECT_EQ(url->fragment(), c.fragment);
    }
}

TEST(Url, PathComponentsExtensionsAndAppending) {
    struct Case {
        const char* text;
        const char* last;
        const char* extension;
        const char* appended;  // after appending "new file.m4r"
    };
    const Case cases[] = {
        {"http://a.com/sounds/Ring%20One.m4r?x=1#f", "Ring One.m4r", "m4r",
         "http://a.com/sounds/Ring%20One.m4r/new%20file.m4r?x=1#f"},
        {"http://a.com/folder/", "folder", "", "http://a.com/folder/new%20file.m4r"},
        {"http://a.com", "", "", "http://a.com/new%20file.m4r"},
        {"http://a.com/", "/", "", "http://a.com/new%20file.m4r"},
        {"file:///tmp/.hidden", ".hidden", "", "file:///tmp/.hidden/new%20file.m4r"},
        {"http://a.com/archive.tar.gz", "archive.tar.gz", "gz", "http://a.com/archive.tar.gz/new%20file.m4r"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        auto url = Url::parse(c.text).value();
        EXPECT_EQ(url.lastPathComponent(), c.last);
        EXPECT_EQ(url.pathExtension(), c.extension);
        auto appended = url.appendingPathComponent("new file.m4r");
        ASSERT_TRUE(appended);
        EXPECT_EQ(appended->absoluteString(), c.appended);
    }
    EXPECT_EQ(Url::parse("mailto:a@b.com").value().appendingPathComponent("x"), nullopt);
}

TEST(Url, QueryItemsAreSplitAndDecoded) {
    auto url =
        Url::parse("http://a.com/?campaign=Crosspromo__x_y&name=caf%C3%A9&plus=a+b&flag&empty=&eq=a=b");
    ASSERT_TRUE(url);
    const std::vector<kit::QueryItem> expected = {
        {"campaign", "Crosspromo__x_y"},
        {"name", "caf\xC3\xA9"},
        {"plus", "a+b"},
        {"flag", nullopt},
        {"empty", ""},
        {"eq", "a=b"},
    };
    EXPECT_EQ(url->queryItems(), expected);
    EXPECT_TRUE(Url::parse("http://a.com/?").value().queryItems().empty());
    EXPECT_TRUE(Url::parse("http://a.com/").value().queryItems().empty());
}

TEST(Url, FileUrlsEscapeThePathAndMarkFolders) {
    kit::testing::TempFolder t;
    t.write("Ring #1 é.m4r", "x");
    auto file = Url::fileUrl(t / "Ring #1 é.m4r");
    EXPECT_EQ(file.absoluteString(), "file://" + t.path() + "/Ring%20%231%20%C3%A9.m4r");
    EXPECT_TRUE(file.isFileUrl());
    EXPECT_EQ(file.path(), t / "Ring #1 é.m4r");
    EXPECT_EQ(file.lastPathComponent(), "Ring #1 é.m4r");
    EXPECT_EQ(file.pathExtension(), "m4r");

    auto folder = Url::fileUrl(t.path());
    EXPECT_EQ(folder.absoluteString(), "file://" + t.path() + "/");
    EXPECT_EQ(folder.path(), t.path());
    EXPECT_FALSE(Url::parse("http://a.com/file").value().isFileUrl());
    EXPECT_TRUE(Url::parse("FILE:///x").value().isFileUrl());
}

TEST(Url, EqualityIsByTheText) {
    EXPECT_EQ(Url::parse("http://a.com/x"), Url::parse("http://a.com/x"));
    EXPECT_NE(Url::parse("http://a.com/x"), Url::parse("HTTP://a.com/x"));
    EXPECT_NE(Url::parse("http://a.com"), Url::parse("http://a.com/"));
}

TEST(PercentEscapes, EscapeWhatTheSetLacksAndUndoIt) {
    const kit::CharacterSet strictQuery = kit::URLQueryAllowedCharacterSet.removing(":/?&=;+!@#$()',*");
    struct Case {
        const char* text;
        kit::CharacterSet allowed;
        const char* escaped;
    };
    const Case cases[] = {
        {"Ring One.m4r", kit::URLQueryAllowedCharacterSet, "Ring%20One.m4r"},
        {"a&b=c/d?e", kit::URLQueryAllowedCharacterSet, "a&b=c/d?e"},
        {"a&b=c/d?e", strictQuery, "a%26b%3Dc%2Fd%3Fe"},
        {"caf\xC3\xA9 100%", kit::URLPathAllowedCharacterSet, "caf%C3%A9%20100%25"},
        {"x;y?z", kit::URLPathAllowedCharacterSet, "x%3By%3Fz"},
        {"[::1]", kit::URLHostAllowedCharacterSet, "[::1]"},
        {"user@host:pw", kit::URLUserAllowedCharacterSet, "user%40host%3Apw"},
        {"", kit::URLQueryAllowedCharacterSet, ""},
    };
    for (const auto& c : cases) {
        std::string escaped = kit::addingPercentEscapes(c.text, c.allowed);
        EXPECT_EQ(escaped, c.escaped) << c.text;
        EXPECT_EQ(kit::removingPercentEncoding(escaped), c.text);
    }
}

TEST(PercentEscapes, RemovingRefusesMalformedEscapesAndBrokenUtf8) {
    struct Case {
        const char* text;
        optional<string> decoded;
    };
    const Case cases[] = {
        {"a+b%20c", "a+b c"},   {"%41%62", "Ab"}, {"%C3%A9", "\xC3\xA9"}, {"100%", nullopt},
        {"%4", nullopt},        {"%zz", nullopt}, {"%C3", nullopt},       {"%FF%FE", nullopt},
        {"%ED%A0%80", nullopt},  // an encoded surrogate is no UTF-8
    };
    for (const auto& c : cases) {
        EXPECT_EQ(kit::removingPercentEncoding(c.text), c.decoded) << c.text;
    }
}

// Text for storing and showing: a decoded control character below U+0020 makes it undecodable too.
TEST(PercentEscapes, RemovingToTextAlsoRefusesControlCharacters) {
    struct Case {
        const char* text;
        optional<string> decoded;
    };
    const Case cases[] = {
        {"Bell%20Ring", "Bell Ring"}, {"%00", nullopt},    {"a%00b", nullopt}, {"a%01", nullopt},
        {"line%0Abreak", nullopt},    {"tab%09", nullopt}, {"%1F", nullopt},   {"%20%7F", " \x7F"},
        {"%C2%80", "\xC2\x80"},       {"%FF", nullopt},    {"%2", nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(kit::removingPercentEncodingToText(c.text), c.decoded) << c.text;
    }
    // Plain percent decoding keeps control characters.
    EXPECT_EQ(kit::removingPercentEncoding("a%00b"), string("a\0b", 3));
}

}  // namespace
