/*
 * Drives a ListsParser from raw feed text to the filled ListsBase store and checks the notices its
 * delegate hears on the way. Tests built on the fixture give the reader a stream creator, call
 * parse(), pump the main loop until isParsing() is false, and then look at the store and the
 * recorded events. The stream comes from memory, a file, a slow loopback server or the real
 * content server. The FeedDecoding tests skip the streams and call the reader's static decoding
 * functions directly. The order creator, parse(), wait matters: results are compared only once the
 * read has ended.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <map>

#include "app/Catalogue/Encryptor.h"
#include "app/Catalogue/Feed/ListsParser.h"
#include "app/Catalogue/Feed/tests/FeedTestSupport.h"
#include "kit/base/Log.h"
#include "kit/base/Thread.h"
#include "tools/content-server/ContentServer.h"

using namespace tunavo;
using namespace tunavo::feedtest;

namespace {

// The smallest useful feed: one sound and one type. The type lists ids 7 and 8 although no sound 8
// is sent, so a collection's id list is seen to be kept as sent, without being matched against the
// sounds.
constexpr const char* FirstExample =
    "<root><s id=\"7\" t=\"Bell%20Ring\" c=\"Ringtone\" d=\"12\"/><t t=\"Ringtone\" v=\"7,8\"/></root>";

// Records the reader's notices as lines and where progress arrived.
class FeedDelegate : public ListsParserDelegate {
public:
    // Joins domain, code and description with colons. RootError and the expected lines in the
    // tests are written in this same layout, so a change here has to be made there too.
    void parseError(const kit::Error& error) override {
        add("error:" + error.domain + ":" + std::to_string(error.code) + ":" + error.description);
    }
    void startParsingDocument() override { add("start"); }
    void endParsingDocument() override { add("end"); }
    // Returning a monostate tells the reader that progress is implemented; an empty optional would
    // say it is not, as DelegateWithoutProgress does below. The values are kept apart from the
    // event lines, so the exact event lists don't depend on how many progress reports a read
    // makes.
    std::optional<std::monostate> updateProgress(float progress) override {
        std::lock_guard lock(m_mutex);
        m_progress.push_back(progress);
        // Latches: one call off the main thread is enough to set the flag, and later calls on the
        // main thread don't clear it.
        if (!kit::isMainThread()) m_offMain = true;
        return std::monostate{};
    }
    // Returns a copy made under the lock, so a test can go through the events even while a read
    // may still be adding some.
    std::vector<std::string> events() const {
        std::lock_guard lock(m_mutex);
        return m_events;
    }
    std::vector<float> progress() const {
        std::lock_guard lock(m_mutex);
        return m_progress;
    }
    bool progressOffMain() const { return m_offMain; }

private:
    void add(std::string event) {
        std::lock_guard lock(m_mutex);
        m_events.push_back(std::move(event));
    }
    mutable std::mutex m_mutex;
    std::vector<std::string> m_events;
    std::vector<float> m_progress;
    // Atomic because progressOffMain() reads it without taking the mutex.
    std::atomic<bool> m_offMain{false};
};

// The line FeedDelegate records for error code 100, the notice for a document in which no root tag
// was found. The description is compared letter by letter.
const std::string RootError =
    "error:TNVListsParserErrorDomain:100:Failed to parse root tag, received document invalid";

// Gives each test a fresh store, delegate and reader, already joined together. A test has to
// supply the stream creator itself; without one, parse() reports an error.
class FeedReader : public ::testing::Test {
protected:
    // Some tests call this again inside a loop to begin a round with an empty store and an empty
    // event list. That works because readText() has waited for the previous read before the reader
    // is replaced.
    void SetUp() override {
        Encryptor::resetSharedEncryptor();
        store = ListsBase::create();
        delegate = std::make_shared<FeedDelegate>();
        reader = ListsParser::create();
        reader->setBase(store);
        reader->setDelegate(delegate);
    }
    // Waits first, so that a read still running doesn't go on while the fixture is taken down. The
    // reader is null after the release test, hence the check.
    void TearDown() override {
        if (reader) wait();
        Encryptor::resetSharedEncryptor();
    }

    // The creator captures the text by value and builds a new stream at each call, so it stays
    // usable after this function has returned.
    void readText(const std::string& text) {
        reader->setStreamCreator([text] { return memoryStream(text); });
        reader->parse();
        wait();
    }
    // Pumps the main loop instead of sleeping, because progress is delivered on the main thread
    // and could not arrive while that thread was blocked. It returns as soon as the condition
    // holds, or fails after WaitSeconds.
    void wait() {
        ASSERT_TRUE(kit::RunLoop::main().runUntil([&] { return !reader->isParsing(); }, WaitSeconds));
    }
    // Gives an empty list both for an unknown collection and for one without an id list, so a test
    // that must tell these apart has to ask the store itself.
    std::vector<int32_t> ids(const std::string& collection) {
        auto found = store->collectionForTitle(collection);
        return found && found->soundsID() ? *found->soundsID() : std::vector<int32_t>{};
    }

    // A test that puts a new store here must also pass it to reader->setBase(); otherwise the read
    // fills the old store while the checks look at the new one.
    std::shared_ptr<ListsBase> store;
    std::shared_ptr<ListsParser> reader;
    std::shared_ptr<FeedDelegate> delegate;
};

TEST_F(FeedReader, FillsTheStoreFromAFile) {
    TempFile file(FirstExample);
    // Capturing the file by reference is enough, since the read ends in wait() before the file
    // object goes out of scope and its folder is removed.
    reader->setStreamCreator([&file] { return kit::InputStream::withFileAtPath(file.path()); });
    reader->parse();
    wait();
    auto sound = store->soundList().at(7);
    EXPECT_EQ(sound->title(), "Bell Ring");
    EXPECT_EQ(sound->type(), "Ringtone");
    EXPECT_EQ(sound->duration(), 12);
    EXPECT_EQ(ids("Ringtone"), (std::vector<int32_t>{7, 8}));
    auto typeTree = store->treeForTitle("Type");
    ASSERT_TRUE(typeTree);
    EXPECT_EQ(delegate->events(), (std::vector<std::string>{"start", "end"}));
    EXPECT_EQ(reader->parser(), nullptr);  // the local copy's read ends like a network read
}

// A plus becomes a blank, but a plus that comes out of an escape stays: "Rock%2BRoll" gives
// "Rock+Roll". Replacing pluses after the escapes had been decoded would break that row. One bad
// escape or byte makes the whole text absent rather than shortened, and absent is kept distinct
// from empty.
TEST(FeedDecoding, TextDecoding) {
    const std::pair<std::optional<std::string>, std::optional<std::string>> cases[] = {
        {"Rock+Roll", "Rock Roll"},
        {"Rock%2BRoll", "Rock+Roll"},
        {"Caf%C3%A9", "Café"},
        {"bad%ZZ", std::nullopt},
        {"half%C3", std::nullopt},
        {"", ""},
        {std::nullopt, std::nullopt},
        // Escapes cut short, a NUL, and bytes that are not well-formed UTF-8 (an overlong form, a
        // surrogate) leave the text absent; control characters, lower-case hex, raw UTF-8 and four-byte
        // forms decode.
        {"50%", std::nullopt},
        {"%4", std::nullopt},
        {"line%0Abreak", "line\nbreak"},
        {"tab%09", "tab\t"},
        {"%01", "\x01"},
        {"%1F", "\x1F"},
        {"%1f", "\x1F"},
        {"%20", " "},
        {"nul%00", std::nullopt},
        {std::string("raw\0nul", 7), std::nullopt},
        {"%C0%AF", std::nullopt},
        {"%ED%A0%80", std::nullopt},
        {"caf%c3%a9", "café"},
        {"Café+au+lait", "Café au lait"},
        {"%F0%9F%8E%B5", "\xF0\x9F\x8E\xB5"},
    };
    for (const auto& [text, expected] : cases) {
        EXPECT_EQ(ListsParser::decodeURLString(text), expected) << text.value_or("(absent)");
    }
}

// Each hexadecimal digit is read in either case, in either place of an escape; the characters just beside
// the digits' three ranges ("/" and ":", "@" and "G", "`" and "g") make the escape malformed.
TEST(FeedDecoding, EscapesTakeEveryHexDigitInEitherCase) {
    // Holds 22 digits, which with the six high digits makes 132 escapes. The high digit runs from
    // 2 to 7, so each value lies between 0x20 and 0x7F and is a complete one-byte UTF-8 character;
    // a higher one would be refused as a lone byte.
    const std::string digits = "0123456789abcdefABCDEF";
    for (const char high : {'2', '3', '4', '5', '6', '7'}) {
        for (const char low : digits) {
            // Setting bit 0x20 turns an upper-case letter into its lower-case form, so one
            // subtraction serves both cases. For "4F" this gives 4 * 16 + 15 = 79, the letter "O".
            const int value = (high - '0') * 16 + (low <= '9' ? low - '0' : (low | 0x20) - 'a' + 10);
            const std::string text = std::string("x%") + high + low;
            EXPECT_EQ(ListsParser::decodeURLString(text), "x" + std::string(1, char(value))) << text;
        }
    }
    // Letters in the high place: a byte of a UTF-8 character with each of "a" to "f" there.
    const std::pair<std::string, std::string> characters[] = {
        {"%C2%BF", "\xC2\xBF"},
        {"%C3%A9", "\xC3\xA9"},
        {"%D0%96", "\xD0\x96"},
        {"%E2%82%AC", "\xE2\x82\xAC"},
        {"%F0%9F%8E%B5", "\xF0\x9F\x8E\xB5"},
        {"%0D%1B", "\r\x1B"},
    };
    // Tries three spellings of the same bytes. In the mixed one only even positions are lowered,
    // so "%C3%A9" becomes "%C3%a9" and the two escapes of one character differ in case.
    for (const auto& [upper, decoded] : characters) {
        std::string lower = upper;
        std::string mixed = upper;
        for (size_t i = 0; i < upper.size(); ++i) {
            lower[i] = char(std::tolower(static_cast<unsigned char>(upper[i])));
            if (i % 2 == 0) mixed[i] = lower[i];
        }
        for (const std::string& text : {upper, lower, mixed}) {
            EXPECT_EQ(ListsParser::decodeURLString(text), decoded) << text;
        }
    }
    EXPECT_EQ(ListsParser::decodeURLString("%2f%2F%2b%2B"), "//++");
    // Puts each character once in the high and once in the low place, for example "%/1" and "%2/".
    // The percent sign is included because a second one must not be taken as the start of a new
    // escape that rescues the first.
    for (const char outside : {'/', ':', '@', 'G', '`', 'g', ' ', '%'}) {
        const std::string asHigh = std::string("%") + outside + "1";
        const std::string asLow = std::string("%2") + outside;
        EXPECT_EQ(ListsParser::decodeURLString(asHigh), std::nullopt) << asHigh;
        EXPECT_EQ(ListsParser::decodeURLString(asLow), std::nullopt) << asLow;
    }
}

// Every byte that needs a look is found wherever it sits: first, last, after a plain start of any
// length (around eight-byte blocks too), and plain bytes just beside the ones looked for pass untouched.
TEST(FeedDecoding, BytesThatNeedALookAreFoundAtEveryPlace) {
    // Pairs the bytes put into the text with what they must turn into. An escape is inserted
    // whole, so the filler around it can't complete or split it.
    struct Special {
        std::string raw;
        std::optional<std::string> decoded;  // absent: the whole text is refused
    };
    const Special specials[] = {
        {"+", " "},
        {"%41", "A"},
        {"\xC3\xA9", "\xC3\xA9"},
        {"\x1F", "\x1F"},
        {"\x7F", "\x7F"},
        {"\xFF", std::nullopt},
        {"\t", "\t"},
        {std::string(1, '\0'), std::nullopt},
        {"%00", std::nullopt},
        {"%2f", "/"},
    };
    // Neighbours of the bytes looked for: a blank, "*", ",", "$", "&", "~", "0" and DEL's neighbour pass.
    const std::string plain = " *,$&~0~";
    // The lengths lie on and beside multiples of eight, where code that scans eight bytes at a
    // time passes from whole blocks to the remainder. Length 0 leaves the special bytes standing
    // alone.
    for (const size_t length : {0, 1, 7, 8, 9, 15, 16, 17, 23, 24, 25}) {
        std::string filler;
        for (size_t i = 0; i < length; ++i) filler += plain[i % plain.size()];
        EXPECT_EQ(ListsParser::decodeURLString(filler), filler) << length;
        for (const auto& special : specials) {
            // Runs up to and including length, so the special bytes are also tried after the last
            // filler character.
            for (size_t at = 0; at <= length; ++at) {
                const std::string text = filler.substr(0, at) + special.raw + filler.substr(at);
                // Stays absent when the special bytes are to be refused: one of them spoils the
                // whole text, however much plain text surrounds it.
                std::optional<std::string> expected;
                if (special.decoded) expected = filler.substr(0, at) + *special.decoded + filler.substr(at);
                EXPECT_EQ(ListsParser::decodeURLString(text), expected) << length << " at " << at;
            }
        }
    }
}

// Numbers are read leniently: leading blanks and a sign are accepted, reading stops at the first
// character that is no digit, and text without digits gives 0. Values outside 32 bits are clamped
// to the nearest limit, not wrapped.
TEST(FeedDecoding, IntegersAndIdLists) {
    // The lowest value is written as -2147483647 - 1 because 2147483648 doesn't fit an int before
    // the minus sign is applied.
    const std::pair<std::string, int32_t> integers[] = {
        {"12", 12},
        {"  -7x", -7},
        {"+3", 3},
        {"abc", 0},
        {"", 0},
        {"2147483647", 2147483647},
        {"2147483648", 2147483647},
        {"99999999999", 2147483647},
        {"-2147483648", -2147483647 - 1},
        {"-2147483649", -2147483647 - 1},
        {"-99999999999", -2147483647 - 1},
    };
    for (const auto& [text, expected] : integers) {
        EXPECT_EQ(ListsParser::getIDFromAttributes({{"id", text}}), expected) << text;
    }
    EXPECT_EQ(ListsParser::getDurationFromAttributes({}), 0);
    // The text is cut at each comma and an empty piece counts as 0, so the doubled comma yields an
    // id of its own. By the same rule, empty text is one empty piece and gives a list holding a
    // single 0, not an empty list.
    EXPECT_EQ(ListsParser::parseValue("3, 4,,5"), (SoundIDList{3, 4, 0, 5}));
    EXPECT_EQ(ListsParser::parseValue(""), (SoundIDList{0}));
}

// The links are taken together or not at all: the image link must be non-empty, and so must at
// least one of the other three. An empty link beside a usable one doesn't hinder the set.
TEST(FeedDecoding, AffiliateLinksNeedAnImageAndAnotherLink) {
    struct Case {
        XMLAttributes attributes;
        bool set;
    };
    const Case cases[] = {
        {{{"aiu", "img"}}, false},
        {{{"aiu", "img"}, {"aau", ""}, {"atu", ""}, {"aru", ""}}, false},
        {{{"aau", "a"}, {"aru", "r"}}, false},
        {{{"aiu", ""}, {"aau", "a"}, {"atu", "t"}, {"aru", "r"}}, false},
        {{{"aiu", "img"}, {"aru", "r"}, {"aau", ""}}, true},
        {{{"aiu", "img"}, {"aau", "a"}}, true},
        {{{"aiu", "img"}, {"atu", "t"}}, true},
    };
    for (const auto& c : cases) {
        auto sound = ListsParser::createSoundWithAttributes(c.attributes);
        EXPECT_EQ(sound->affilateImageURL().has_value(), c.set);
        // Set together: the links that came with the image; none at all otherwise.
        EXPECT_EQ(sound->affilateAuthorInfoURL().has_value(), c.set && c.attributes.value("aau"));
        EXPECT_EQ(sound->affilateSoundInfoURL().has_value(), c.set && c.attributes.value("atu"));
        EXPECT_EQ(sound->affilateRingtoneURL().has_value(), c.set && c.attributes.value("aru"));
    }
    // Once the set is accepted, its links are decoded ("i%2F1" to "i/1"), an empty one is stored
    // as empty, and one that was not sent stays absent.
    auto sound = ListsParser::createSoundWithAttributes(
        Case{{{"aiu", "i%2F1"}, {"aru", "r"}, {"aau", ""}}, true}.attributes);
    EXPECT_EQ(sound->affilateImageURL(), "i/1");
    EXPECT_EQ(sound->affilateAuthorInfoURL(), "");
    EXPECT_EQ(sound->affilateSoundInfoURL(), std::nullopt);
}

TEST_F(FeedReader, TitlesOfSoundsAreDecodedAndOfCollectionsKept) {
    // The sound's "c" attribute is used twice: as sent for type(), and decoded for
    // infoTranslate(), so "A+B" gives "A+B" and "A B". The collection keeps both its titles as
    // sent, which is why it is looked up under "Rock+Roll".
    readText(
        "<root><s id=\"1\" t=\"Rock+Roll\" c=\"A+B\"/><c t=\"Rock+Roll\" lt=\"R%20R\" v=\"1\"/><s/></root>");
    auto sound = store->soundList().at(1);
    EXPECT_EQ(sound->title(), "Rock Roll");
    EXPECT_EQ(sound->type(), "A+B");
    EXPECT_EQ(sound->infoTranslate(), "A B");
    auto collection = store->collectionForTitle("Rock+Roll");
    ASSERT_TRUE(collection);
    EXPECT_EQ(collection->titleTranslate(), "R%20R");
    EXPECT_EQ(store->soundList().count(0), 1u);  // a sound without attributes is kept under 0
}

// A decoded NUL would enter the store and fail every later archive: its field stays absent.
TEST_F(FeedReader, ANulLeavesItsFieldAbsentAndTheStoreArchivable) {
    using Field = std::function<std::optional<std::string>(const Sound&)>;
    struct Case {
        const char* attribute;
        Field field;
    };
    const Case cases[] = {
        {"t", [](const Sound& s) { return s.title(); }},
        {"i", [](const Sound& s) { return s.info(); }},
        {"c", [](const Sound& s) { return s.infoTranslate(); }},
        {"aau", [](const Sound& s) { return s.affilateAuthorInfoURL(); }},
        {"atu", [](const Sound& s) { return s.affilateSoundInfoURL(); }},
        {"aru", [](const Sound& s) { return s.affilateRingtoneURL(); }},
        // Without its image link a sound has no affiliate links at all.
        {"aiu", [](const Sound& s) { return s.affilateImageURL(); }},
    };
    // Tries the NUL inside other text and alone, since an implementation might cut the text at the
    // NUL or return it empty; both must end as absent.
    for (const char* value : {"Bell%00Ring", "%00"}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.attribute) + "=" + value);
            // A new store for each round, so that sound 7 and its fields can only come from the
            // feed just read.
            store = ListsBase::create();
            reader->setBase(store);
            std::map<std::string, std::string> attributes{{"id", "7"},   {"t", "Bell"}, {"i", "Info"},
                                                          {"c", "Type"}, {"aiu", "i"},  {"aau", "a"},
                                                          {"atu", "s"},  {"aru", "r"}};
            attributes[c.attribute] = value;
            std::string element = "<s";
            for (const auto& [name, text] : attributes) element += " " + name + "=\"" + text + "\"";
            readText("<root>" + element + "/></root>");
            ASSERT_EQ(store->soundList().count(7), 1u);
            const Sound& sound = *store->soundList().at(7);
            EXPECT_EQ(c.field(sound), std::nullopt);
            // type() holds the attribute undecoded, so for "c" it still shows the escape as plain
            // characters although infoTranslate() is absent.
            EXPECT_EQ(sound.type(), std::string(c.attribute) == "c" ? value : "Type") << "taken as it came";
            // The ringtone link is missing in two rounds: when it carries the NUL itself, and when
            // the image link does, which drops the whole set. A NUL in either other link leaves it
            // at "r".
            const bool linksKept = std::string(c.attribute) != "aiu" && std::string(c.attribute) != "aru";
            EXPECT_EQ(sound.affilateRingtoneURL(),
                      linksKept ? std::optional<std::string>("r") : std::nullopt);

            // Archives and reads back to show that the absent field survives as absent and that
            // its neighbours come back unchanged.
            auto archived = store->archivedData();
            ASSERT_TRUE(archived) << archived.error().toString();
            auto read = ListsBase::fromArchivedData(*archived);
            ASSERT_TRUE(read) << read.error().toString();
            const Sound& back = *(*read)->soundList().at(7);
            EXPECT_EQ(c.field(back), std::nullopt);
            EXPECT_EQ(back.title(), sound.title());
            EXPECT_EQ(back.info(), sound.info());
            EXPECT_EQ(back.infoTranslate(), sound.infoTranslate());
            EXPECT_EQ(back.affilateAuthorInfoURL(), sound.affilateAuthorInfoURL());
        }
    }
}

// Every other control character is kept, escaped or sent as a character reference, in every decoded field,
// and the store archives and reads it back unchanged.
TEST_F(FeedReader, ControlCharactersAreKeptAndArchived) {
    struct Case {
        std::string sent;
        std::string kept;
    };
    std::vector<Case> cases;
    // Covers the 31 values from 0x01 to 0x1F. Zero is left out because a decoded NUL is refused.
    for (int byte = 0x01; byte < 0x20; ++byte) {
        // Room for the percent sign, two hexadecimal digits and the terminating zero.
        char escape[4];
        std::snprintf(escape, sizeof escape, "%%%02X", byte);
        cases.push_back(
            {std::string("Bell") + escape + "Ring", "Bell" + std::string(1, char(byte)) + "Ring"});
    }
    cases.push_back({"Bell%7FRing", "Bell\x7FRing"});
    // The XML parser resolves a character reference to the character itself and, unlike a raw tab
    // or line break in an attribute, doesn't turn it into a blank.
    cases.push_back({"Bell&#9;Ring", "Bell\tRing"});
    cases.push_back({"&#10;Bell&#13;", "\nBell\r"});
    cases.push_back({"%0d%0a", "\r\n"});
    // A raw line break or tab in an attribute is a blank once the XML reader has read it.
    cases.push_back({"Bell\tRing\n", "Bell Ring "});
    for (const auto& c : cases) {
        SCOPED_TRACE(c.sent);
        store = ListsBase::create();
        reader->setBase(store);
        // Sends the same text in five attributes. Both "aiu" and "aru" are needed, because the
        // image link is kept only together with another link.
        readText("<root><s id=\"7\" t=\"" + c.sent + "\" i=\"" + c.sent + "\" c=\"" + c.sent + "\" aiu=\"" +
                 c.sent + "\" aru=\"" + c.sent + "\"/></root>");
        ASSERT_EQ(store->soundList().count(7), 1u);
        const Sound& sound = *store->soundList().at(7);
        EXPECT_EQ(sound.title(), c.kept);
        EXPECT_EQ(sound.info(), c.kept);
        EXPECT_EQ(sound.infoTranslate(), c.kept);
        EXPECT_EQ(sound.affilateImageURL(), c.kept);
        EXPECT_EQ(sound.affilateRingtoneURL(), c.kept);

        auto archived = store->archivedData();
        ASSERT_TRUE(archived) << archived.error().toString();
        auto read = ListsBase::fromArchivedData(*archived);
        ASSERT_TRUE(read) << read.error().toString();
        const Sound& back = *(*read)->soundList().at(7);
        EXPECT_EQ(back.title(), c.kept);
        EXPECT_EQ(back.info(), c.kept);
        EXPECT_EQ(back.affilateRingtoneURL(), c.kept);
    }
}

// A missing root doesn't stop the sounds from being stored; the error takes the place of the "end"
// notice. In the second document the sound is itself the outermost element.
TEST_F(FeedReader, DocumentWithoutRootReportsError100AfterStoring) {
    for (const char* document : {"<feed><s id=\"1\"/><t t=\"X\" v=\"1\"/></feed>", "<s id=\"1\"/>"}) {
        SetUp();
        readText(document);
        EXPECT_EQ(delegate->events(), (std::vector<std::string>{"start", RootError})) << document;
        EXPECT_EQ(store->soundList().count(1), 1u);
    }
}

// Covers input that is cut off, input that isn't XML and empty input. The checks look at the last
// event and at counts, so they hold whether or not "start" was reported before the failure.
TEST_F(FeedReader, BrokenInputReportsOneErrorAndNoEnd) {
    const char* documents[] = {"<root><s id=\"1\"/>", "not xml at all", ""};
    for (const char* document : documents) {
        SetUp();
        kit::LogCapture log;
        readText(document);
        auto events = delegate->events();
        ASSERT_FALSE(events.empty());
        EXPECT_TRUE(events.back().starts_with("error:NSXMLParserErrorDomain:"))
            << document << ": " << events.back();
        EXPECT_EQ(std::count_if(events.begin(), events.end(), [](auto& e) { return e.starts_with("error"); }),
                  1);
        EXPECT_EQ(std::count(events.begin(), events.end(), "end"), 0);
        // The parser must be let go after a failed read as well as after a successful one.
        EXPECT_EQ(reader->parser(), nullptr);
    }
}

// A type or collection without attributes is logged and left out, while the sound after it is
// stored and the read ends normally. A sound without attributes is treated differently: it is
// stored under id 0.
TEST_F(FeedReader, TypeWithoutAttributesIsSkippedAndTheReadGoesOn) {
    kit::LogCapture log;
    readText("<root><t/><c/><s id=\"3\"/></root>");
    EXPECT_TRUE(log.contains("Parser error:Missing attributes of type; Type skipped.."));
    EXPECT_TRUE(log.contains("Parser error:Missing attributes of tree; Tree skipped.."));
    EXPECT_EQ(store->soundList().count(3), 1u);
    EXPECT_EQ(delegate->events(), (std::vector<std::string>{"start", "end"}));
}

// SetUp() sets no creator, so there is nothing to read. The failure arrives as a delegate error,
// with neither "start" nor "end".
TEST_F(FeedReader, WithoutAStreamCreatorTheReadFailsWithTheUnknownError) {
    kit::LogCapture log;
    reader->parse();
    wait();
    EXPECT_EQ(delegate->events(),
              (std::vector<std::string>{"error:TNVListsParserErrorDomain:0:Unkown parser error"}));
}

TEST_F(FeedReader, ReaderIsReleasedAfterARead) {
    // A weak pointer doesn't keep the reader alive, so it shows whether a reference remains after
    // the test has dropped its own.
    std::weak_ptr<ListsParser> watch = reader;
    readText(FirstExample);
    reader.reset();
    // The read's own thread lets go of the reader just after it has reported the end, so a busy machine may
    // take a moment; a reader kept alive by a cycle never goes.
    EXPECT_TRUE(kit::RunLoop::main().runUntil([&] { return watch.expired(); }, WaitSeconds));
}

// Serves the feed in small pieces with pauses, so a read can be caught in the middle.
void serveSlowly(LoopbackServer& server, int sounds) {
    // The count is captured by value because the handler runs on requests made after this function
    // has returned.
    server.server().Get("/items", [sounds](const httplib::Request&, httplib::Response& response) {
        response.set_chunked_content_provider(
            "application/xml", [sounds](size_t offset, httplib::DataSink& sink) {
                // Finds the number of the next sound from the bytes already sent. The first piece
                // has 36 bytes and the others 30, so the offsets run 0, 36, 66, 96 and the
                // division gives 0, 1, 2, 3.
                int index = offset == 0 ? 0 : static_cast<int>(offset / 30);
                if (!sink.is_writable()) return false;  // the reader has gone
                if (index >= sounds) {
                    sink.write("</root>", 7);
                    sink.done();
                    return true;
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
                char piece[64];
                int length = std::snprintf(piece, sizeof piece, "%s<s id=\"%05d\"/>",
                                           offset == 0 ? "<root>" : "", index + 1);
                std::string text(piece, static_cast<size_t>(length));
                // Pads with blanks to the fixed size that the division above relies on. The first
                // piece gets six bytes more for "<root>".
                text.resize(offset == 0 ? 30 + 6 : 30, ' ');
                sink.write(text.data(), text.size());
                return true;
            });
    });
}

TEST_F(FeedReader, AbortMidReadStopsWithoutNotice) {
    LoopbackServer server;
    serveSlowly(server, 40);
    reader->setStreamCreator([&server] { return httpStream(server.url("/items")); });
    reader->parse();
    // Waits for three sounds so that the abort falls in the middle of the document, with most of
    // the 40 still to come.
    ASSERT_TRUE(kit::RunLoop::main().runUntil([&] { return store->soundsCount() >= 3; }, WaitSeconds));
    reader->abortParsing();
    // The limit is shorter than the rest of the feed: about 37 pieces at 50 ms would take some
    // 1.85 seconds, so a read that ended by itself would miss it.
    EXPECT_TRUE(kit::RunLoop::main().runUntil([&] { return !reader->isParsing(); }, 1.0));
    auto stored = store->soundsCount();
    // About six more pieces would arrive in this time, so an unchanged count shows that nothing is
    // stored after the abort.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(store->soundsCount(), stored);
    EXPECT_EQ(delegate->events(), (std::vector<std::string>{"start"}));
}

// The second parse() replaces the first read and asks the creator for another stream, as a stream
// partly read can't be started over. Just one "end" may be heard, and it must come last. Sounds
// the first read had already stored don't add to the count, since both reads carry the same ids.
TEST_F(FeedReader, ParseTwiceLeavesOneReadOnAFreshStream) {
    LoopbackServer server;
    serveSlowly(server, 10);
    std::atomic<int> streams{0};
    reader->setStreamCreator([&] {
        ++streams;
        return httpStream(server.url("/items"));
    });
    reader->parse();
    reader->parse();
    wait();
    EXPECT_EQ(streams, 2);
    auto events = delegate->events();
    EXPECT_EQ(std::count(events.begin(), events.end(), "end"), 1) << ::testing::PrintToString(events);
    EXPECT_EQ(events.back(), "end");
    EXPECT_EQ(store->soundsCount(), 10u);
}

// Answers that it does not implement progress, counting how often it was asked.
class DelegateWithoutProgress : public FeedDelegate {
public:
    std::optional<std::monostate> updateProgress(float) override {
        ++asked;
        return std::nullopt;
    }
    std::atomic<int> asked{0};
};

TEST_F(FeedReader, ADelegateWithoutProgressIsAskedOncePerReadAndHearsEverythingElse) {
    auto silent = std::make_shared<DelegateWithoutProgress>();
    reader->setDelegate(silent);
    std::string feed = "<root>";
    for (int id = 1; id <= 300; ++id) feed += "<s id=\"" + std::to_string(id) + "\" t=\"Sound\"/>";
    feed += "</root>";
    // Makes sure that the read takes several blocks, or being asked once would prove nothing. The
    // feed has 6805 bytes, so at least seven blocks of 1024.
    ASSERT_GT(feed.size(), 4 * XMLStreamReader::BlockSize);
    readText(feed);
    EXPECT_EQ(silent->asked, 1);
    EXPECT_EQ(silent->events(), (std::vector<std::string>{"start", "end"}));
    EXPECT_EQ(store->soundsCount(), 300u);
    readText(feed);  // a new read asks again
    EXPECT_EQ(silent->asked, 2);
    EXPECT_EQ(silent->events(), (std::vector<std::string>{"start", "end", "start", "end"}));
}

std::filesystem::path sampleCatalogue() {
    // The build writes it beside the module folders: <build>/sample-catalogue.
    return std::filesystem::read_symlink("/proc/self/exe").parent_path().parent_path().parent_path() /
           "sample-catalogue";
}

// The whole path against the real server: HTTP, parsing, store, server date and progress. SetUp()
// has reset the shared encryptor, so that the date is looked for after a fresh start.
TEST_F(FeedReader, ReadsTheContentServersFeedWithProgressOnTheMainThread) {
    auto started = content::ContentServer::start({sampleCatalogue().string()});
    ASSERT_TRUE(started) << started.error().toString();
    auto& server = **started;
    reader->setStreamCreator(
        [&server] { return httpStream(server.address() + "/items?version=1.0.new&locale=en"); });
    reader->parse();
    wait();
    EXPECT_EQ(delegate->events(), (std::vector<std::string>{"start", "end"}));
    EXPECT_GE(store->soundsCount(), 20u);
    auto sound = store->soundList().at(1);
    ASSERT_TRUE(sound->url());
    EXPECT_TRUE(sound->url()->starts_with(server.address())) << *sound->url();
    EXPECT_TRUE(Encryptor::sharedEncryptor()->customDate().has_value());
    auto progress = delegate->progress();
    ASSERT_FALSE(progress.empty());
    EXPECT_FALSE(delegate->progressOffMain());
    // Progress may repeat a value but not fall, and must finish at exactly 1. Since wait() returns
    // once isParsing() is false, the last report has to reach the main thread before then.
    EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end()));
    EXPECT_EQ(progress.back(), 1.0f);
}

}  // namespace
