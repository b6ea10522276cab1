/*
 * Tests string table parsing and bundle lookups against real files in temporary folders. The table
 * tests feed bytes straight to StringTable::parse and compare the entries, and LogCapture shows
 * whether a fault was logged. The bundle tests write an Info.plist and .lproj folders, open them
 * through Bundle::atPath and ask for languages, strings, resources and info values. Device
 * languages and the main bundle are shared by the whole process, so a test that changes them has
 * to put them back.
 */
#include <gtest/gtest.h>

#include <map>

#include "kit/base/Log.h"
#include "kit/foundation/system/Bundle.h"
#include "kit/foundation/system/Device.h"
#include "kit/foundation/system/StringTable.h"
#include "kit/foundation/system/tests/TempFolder.h"

namespace {

using kit::Bundle;
using kit::StringTable;
using kit::testing::TempFolder;

kit::Data textBytes(const std::string& text) {
    return kit::Data(text.begin(), text.end());
}

// UTF-16 with a byte-order mark, from ASCII-only text plus the code units given in `extra` at the end.
kit::Data utf16Bytes(const std::u16string& text, bool bigEndian) {
    // The mark is U+FEFF written in the chosen order, and the units after it must follow the same
    // order: U+00E9 is 00 E9 in big-endian and E9 00 in little-endian.
    kit::Data bytes = bigEndian ? kit::Data{0xFE, 0xFF} : kit::Data{0xFF, 0xFE};
    for (char16_t unit : text) {
        auto high = static_cast<uint8_t>(unit >> 8), low = static_cast<uint8_t>(unit & 0xFF);
        bytes.push_back(bigEndian ? high : low);
        bytes.push_back(bigEndian ? low : high);
    }
    return bytes;
}

// Sets the device's languages for one scope. The destructor resets the device even when an ASSERT
// leaves the test early, so later tests do not inherit the languages.
class DeviceLanguages {
public:
    explicit DeviceLanguages(std::vector<std::string> languages) {
        kit::Device::current().setPreferredLanguages(std::move(languages));
    }
    ~DeviceLanguages() { kit::Device::current().reset(); }
};

TEST(StringTable, ReadsEscapesCommentsAndUnquotedWords) {
    // The text opens with a UTF-8 byte-order mark, which must not become part of the first token.
    // Both comment forms hold something that looks like an entry, so a parser that failed to skip
    // them would add extra keys.
    const std::string text =
        "\xEF\xBB\xBF/* Texts of the player.\n   \"commented\" = \"out\"; */\n"
        "\"Ok\" = \"OK\";\n"
        "// \"line\" = \"comment\";\n"
        "\"quote\" = \"say \\\"hi\\\"\";   \"slash\"=\"a\\\\b\";\n"
        "\"controls\" = \"tab\\tnew\\nline\\rret\";\n"
        "\"unicode\" = \"caf\\U00e9 \\u20AC \\UD83C\\UDFB5\";\n"
        "\"octal\" = \"\\101\";\n"
        "plain_key = plain.value-1;\n"
        "\"alone\";\n"
        "\"Ok\" = \"Okay\"; /* a later entry wins */\n"
        "\"utf8\" = \"Klingelt\xC3\xB6ne\";\n";
    // The pair \UD83C\UDFB5 must join into one character: 0x3C shifted left by 10 plus 0x3B5 plus
    // 0x10000 is U+1F3B5, or F0 9F 8E B5 in UTF-8. Octal 101 is 65, the letter "A", and a key
    // standing alone is its own value.
    const std::map<std::string, std::string> expected = {
        {"Ok", "Okay"},
        {"quote", "say \"hi\""},
        {"slash", "a\\b"},
        {"controls", "tab\tnew\nline\rret"},
        {"unicode", "caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x8E\xB5"},
        {"octal", "A"},
        {"plain_key", "plain.value-1"},
        {"alone", "alone"},
        {"utf8", "Klingelt\xC3\xB6ne"},
    };
    kit::LogCapture quiet;
    EXPECT_EQ(StringTable::parse(textBytes(text), "Localizable.strings").entries(), expected);
    // Repeated keys, lone keys and unquoted words are legal, so none of them may log a line.
    EXPECT_TRUE(quiet.lines().empty());
}

TEST(StringTable, ReadsUtf16InEitherByteOrder) {
    const std::u16string text = u"/* c */ \"title\" = \"Caf\u00e9 \\U266B\";\n\"note\" = \"\U0001F3B5\";";
    for (bool bigEndian : {false, true}) {
        SCOPED_TRACE(bigEndian ? "big-endian" : "little-endian");
        auto table = StringTable::parse(utf16Bytes(text, bigEndian), "Localizable.strings");
        EXPECT_EQ(table.lookup("title"), "Caf\xC3\xA9 \xE2\x99\xAB");
        EXPECT_EQ(table.lookup("note"), "\xF0\x9F\x8E\xB5");
    }
}

TEST(StringTable, MalformedTailKeepsTheEntriesBeforeItAndLogsWhere) {
    struct Case {
        const char* tail;
        int line;
    };
    const Case cases[] = {
        {"\"b\" = \"2\"\n\"c\" = \"3\";", 3},    // missing ";"
        {"\"b\" = \"never closed;\n\n", 2},      // unterminated quote, reported where it opens
        {"/* never closed\n\"b\" = \"2\";", 2},  // unterminated comment
        {"\"b\" = \"\\U12\";", 2},               // short \U escape
        {"\"b\" = ;", 2},                        // value missing
        {"\"b\" \"2\";", 2},                     // "=" missing
        {"= \"2\";", 2},                         // key missing
        {"\"b\" = \"2\"", 2},                    // file ends before ";"
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.tail);
        // A new capture for each case, so that the count of one line below belongs to this case
        // alone.
        kit::LogCapture log;
        auto table = StringTable::parse(textBytes(std::string("\"a\" = \"1\";\n") + c.tail),
                                        "/res/en.lproj/X.strings");
        // Reading stops at the fault: neither the broken entry nor the well-formed "c" after it in
        // the first case may appear.
        EXPECT_EQ(table.entries(), (std::map<std::string, std::string>{{"a", "1"}}));
        ASSERT_EQ(log.lines().size(), 1u);
        EXPECT_NE(log.lines()[0].find(kit::format("/res/en.lproj/X.strings:%d:", c.line)), std::string::npos)
            << log.lines()[0];
    }
}

// Bytes that are not UTF-8 become U+FFFD, in keys and values alike, so every entry can be written back.
TEST(StringTable, RepairsBytesThatAreNotUtf8) {
    const std::string fffd = "\xEF\xBF\xBD";
    struct Case {
        const char* name;
        std::string text;
        std::map<std::string, std::string> expected;
    };
    // Each bad byte here gets its own U+FFFD: the two bytes E2 99 of an unfinished character give
    // two, as do C0 and AF. The quote after a cut-off sequence must survive as the end of the
    // string.
    const Case cases[] = {
        {"key and value", "\"key\xFF\" = \"value\xFE\";", {{"key" + fffd, "value" + fffd}}},
        {"a sequence cut short", "\"a\xC3\" = \"\xE2\x99\";", {{"a" + fffd, fffd + fffd}}},
        {"an unquoted word beside one", "w = \"\xC0\xAF\";", {{"w", fffd + fffd}}},
        {"well-formed text is kept", "\"\xC3\xA9\" = \"\\U00e9\";", {{"\xC3\xA9", "\xC3\xA9"}}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(StringTable::parse(textBytes(c.text), "Localizable.strings").entries(), c.expected)
            << c.name;
    }
}

// A bundle folder with an Info.plist and the given localisations, each with a Localizable table.
std::shared_ptr<Bundle> makeBundle(const TempFolder& t, const std::vector<std::string>& localizations,
                                   const std::string& developmentRegion = "en") {
    t.write("App/Info.plist",
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>"
            "<key>CFBundleIdentifier</key><string>com.tunavo.test</string>"
            "<key>CFBundleShortVersionString</key><string>3.1</string>"
            "<key>CFBundleDevelopmentRegion</key><string>" +
                developmentRegion + "</string></dict></plist>");
    for (const auto& localization : localizations) {
        // Each table carries its own language in its values, so "Ok-fr" in a result tells which
        // localisation answered.
        t.write("App/" + localization + ".lproj/Localizable.strings",
                "\"language\" = \"" + localization + "\";\n\"Ok\" = \"Ok-" + localization + "\";");
    }
    return Bundle::atPath(t / "App");
}

TEST(Bundle, PreferredLocalizationsMatchTheDeviceLanguages) {
    struct Case {
        std::vector<std::string> preferred;
        std::vector<std::string> available;
        std::string developmentRegion;
        std::vector<std::string> expected;
    };
    // Results are spelt as the folders are, not as the device asks: "pt_BR" yields "pt-BR". They
    // keep the device's order, and a preferred language without a match adds nothing.
    const Case cases[] = {
        {{"en"}, {"en", "fr"}, "en", {"en"}},
        {{"fr-CA", "en"}, {"en", "fr"}, "en", {"fr", "en"}},  // region dropped
        {{"zh-Hans-CN"},
         {"en", "zh-Hans", "zh-Hant"},
         "en",
         {"zh-Hans"}},                                           // script kept before bare language
        {{"pt_BR"}, {"en", "pt-BR", "pt-PT"}, "en", {"pt-BR"}},  // "_" and "-" alike
        {{"PT-br"}, {"en", "pt-BR"}, "en", {"pt-BR"}},           // letter case ignored
        {{"en"}, {"en-GB", "fr"}, "fr", {"en-GB"}},              // the same bare language
        {{"de", "ja"}, {"en", "fr", "Base"}, "fr", {"fr"}},      // nothing matches: development region
        {{"de"}, {}, "", {"en"}},                                // no region either: "en"
        {{"Base"}, {"Base", "en"}, "en", {"en"}},                // Base is no language
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.preferred.front() + " against " + std::to_string(c.available.size()) +
                     " localisations");
        TempFolder t;
        // Must be in place before the bundle is asked, and is reset at the end of each round,
        // before the next case sets its own languages.
        DeviceLanguages languages(c.preferred);
        std::string plist = "<plist version=\"1.0\"><dict>";
        // An empty region leaves the key out altogether, which is how the case without a region
        // reaches "en".
        if (!c.developmentRegion.empty()) {
            plist += "<key>CFBundleDevelopmentRegion</key><string>" + c.developmentRegion + "</string>";
        }
        t.write("App/Info.plist", plist + "</dict></plist>");
        // The folder alone makes a localisation; it needs no strings table, so an empty file of
        // another name is enough.
        for (const auto& localization : c.available) t.write("App/" + localization + ".lproj/x.txt", "");
        auto bundle = Bundle::atPath(t / "App");
        ASSERT_TRUE(bundle);
        EXPECT_EQ(bundle->preferredLocalizations(), c.expected);
    }
}

TEST(Bundle, LocalizedStringFallsBackToTheValueThenTheKey) {
    TempFolder t;
    DeviceLanguages languages({"fr-FR", "en"});
    auto bundle = makeBundle(t, {"en", "fr"});
    // Written after the bundle was opened, so the lookup has to find a table that was not there at
    // that time.
    t.write("App/fr.lproj/Errors.strings", "\"File Error\" = \"Erreur de fichier\";");
    struct Case {
        const char* key;
        const char* value;
        const char* table;
        const char* expected;
    };
    // "File Error" shows that a key may hold a space, and "Ok" in "Errors" comes back as the key
    // although the Localizable table has "Ok-fr".
    const Case cases[] = {
        {"Ok", "", "", "Ok-fr"},  // the default table of the first preferred language
        {"Ok", "", "Localizable", "Ok-fr"},
        {"missing", "", "", "missing"},           // no entry, no value: the key
        {"missing", "Fallback", "", "Fallback"},  // no entry: the value
        {"File Error", "", "Errors", "Erreur de fichier"},
        {"Ok", "", "Errors", "Ok"},  // another table does not borrow from Localizable
        {"Ok", "", "NoSuchTable", "Ok"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(bundle->localizedString(c.key, c.value, c.table), c.expected) << c.key << " in " << c.table;
    }
}

TEST(Bundle, FindsResourcesInTheLocalizationBeforeTheRoot) {
    TempFolder t;
    DeviceLanguages languages({"fr"});
    auto bundle = makeBundle(t, {"en", "fr"});
    // The same name exists in the root and in fr.lproj, so the result shows which place is
    // searched first; pk-KEY.pem is in the root alone and proves the fallback.
    t.write("App/backGround.jpg", "root");
    t.write("App/fr.lproj/backGround.jpg", "french");
    t.write("App/pk-KEY.pem", "key");
    t.write("App/Interface/Main.json", "{}");
    t.write("App/Lumora.bundle/Info.plist", "<plist version=\"1.0\"><dict/></plist>");

    EXPECT_EQ(bundle->pathForResource("backGround", "jpg"), t / "App/fr.lproj/backGround.jpg");
    EXPECT_EQ(bundle->pathForResource("backGround.jpg"), t / "App/fr.lproj/backGround.jpg");
    EXPECT_EQ(bundle->pathForResource("pk-KEY", "pem"), t / "App/pk-KEY.pem");
    EXPECT_EQ(bundle->pathForResource("Main", "json", "Interface"), t / "App/Interface/Main.json");
    // A folder counts as a resource too, whether it is a nested bundle or an .lproj folder.
    EXPECT_EQ(bundle->pathForResource("Lumora", "bundle"), t / "App/Lumora.bundle");
    EXPECT_EQ(bundle->pathForResource("en", "lproj"), t / "App/en.lproj");
    EXPECT_EQ(bundle->pathForResource("pk-OTHER", "pem"), std::nullopt);
    // The file exists under Interface, but a search without that folder name does not descend into
    // it.
    EXPECT_EQ(bundle->pathForResource("Main", "json"), std::nullopt);
    // Interface and Lumora.bundle are folders as well, but only those ending in .lproj are
    // localisations.
    EXPECT_EQ(bundle->localizations(), (std::vector<std::string>{"en", "fr"}));
}

TEST(Bundle, InfoValuesComeFromInfoPlistAndOverridesWin) {
    TempFolder t;
    auto bundle = makeBundle(t, {"en"});
    EXPECT_EQ(bundle->identifier(), "com.tunavo.test");
    EXPECT_EQ(bundle->shortVersion(), "3.1");
    EXPECT_TRUE(bundle->infoValue("NoSuchKey").isNull());

    bundle->setInfoValue("TNVContentServer", kit::Value("http://127.0.0.1:8123"));
    bundle->setInfoValue("CFBundleShortVersionString", kit::Value("9.9"));
    // A null value as an override hides the key from Info.plist instead of uncovering it:
    // identifier is absent, and the merged dictionary below has no such key.
    bundle->setInfoValue("CFBundleIdentifier", kit::Value());
    EXPECT_EQ(bundle->infoValue("TNVContentServer"), kit::Value("http://127.0.0.1:8123"));
    EXPECT_EQ(bundle->shortVersion(), "9.9");
    EXPECT_EQ(bundle->identifier(), std::nullopt);
    // Kept in a local because the pointer taken from it on the next line is used until the end of
    // the test.
    const kit::Value info = bundle->infoDictionary();
    const kit::Dictionary* all = info.dictionary();
    ASSERT_NE(all, nullptr);
    EXPECT_EQ(all->count("CFBundleIdentifier"), 0u);
    // Keys without an override still come through from Info.plist.
    EXPECT_EQ(all->at("CFBundleDevelopmentRegion"), kit::Value("en"));
}

TEST(Bundle, BundlesAreSharedByPathAndAbsentForMissingFolders) {
    TempFolder t;
    auto bundle = makeBundle(t, {"en"});
    // Compares the shared pointers themselves: a second request for the same path must give the
    // same object, so overrides set through one are seen through the other.
    EXPECT_EQ(Bundle::atPath(t / "App"), bundle);
    EXPECT_EQ(Bundle::atPath(t / "Missing"), nullptr);

    // Remembered so that the last line can restore the main bundle. The checks between are
    // EXPECTs, which carry on after a failure, so the restoring line is still reached.
    auto previous = Bundle::main();
    Bundle::setMainBundlePath(t / "App");
    EXPECT_EQ(Bundle::main()->bundlePath(), t / "App");
    EXPECT_EQ(Bundle::main()->shortVersion(), "3.1");
    Bundle::setMainBundlePath(previous->bundlePath());
}

TEST(Bundle, UnreadableInfoPlistIsLoggedAndReadsAsEmpty) {
    TempFolder t;
    t.write("App/Info.plist", "<plist><dict><key>broken");
    // Starts before the bundle is opened, so the line is caught whether the plist is read on
    // opening or at the first question.
    kit::LogCapture log;
    auto bundle = Bundle::atPath(t / "App");
    EXPECT_TRUE(bundle->infoValue("CFBundleIdentifier").isNull());
    EXPECT_TRUE(log.contains(t / "App/Info.plist")) << (log.lines().empty() ? "" : log.lines()[0]);
    // With no .lproj folder and no readable region the answer is "en", whatever languages the
    // device has, so none are set here.
    EXPECT_EQ(bundle->preferredLocalizations(), std::vector<std::string>{"en"});
}

}  // namespace
