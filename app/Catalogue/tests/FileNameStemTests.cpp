#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "app/Catalogue/FileNameStem.h"
#include "app/Catalogue/Sound.h"
#include "app/Catalogue/SoundFileOwners.h"
#include "app/Catalogue/tests/CatalogueTestSupport.h"
#include "kit/foundation/system/Sandbox.h"
#include "tests/support/TestFiles.h"

namespace tunavo {
namespace {

const std::string TwoBytes = "\xc3\xa9";           // é
const std::string ThreeBytes = "\xe9\x9f\xb3";     // a CJK character
const std::string FourBytes = "\xf0\x9f\x98\x80";  // an emoji

std::string as(size_t count) {
    return std::string(count, 'a');
}

// One character to look for in a stem, and whether the rules replace it.
struct StemCharacter {
    const char* name;
    std::string character;  // UTF-8
    bool replaced;
};

// Each character inside a title, at its start and at its end: "_" where it is replaced, itself elsewhere.
void expectReplacedEverywhere(const std::vector<StemCharacter>& cases) {
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string shown = c.replaced ? "_" : c.character;
        for (const auto& [title, stem] :
             {std::pair{"a" + c.character + "b", "a" + shown + "b"},
              std::pair{c.character + "ab", shown + "ab"}, std::pair{"ab" + c.character, "ab" + shown}}) {
            EXPECT_EQ(fileNameStem(title, 10), stem);
            EXPECT_EQ(isUsableFileStem(title, 10), !c.replaced);
        }
    }
}

// Each limit has a case that just fits and one that is one byte over, with the cut landing on each byte of
// a straddling character.
TEST(FileNameStem, KeepsWhatFitsAndCutsOnCharacterBoundaries) {
    struct Case {
        const char* name;
        std::string title;
        size_t max;
        std::string stem;
    };
    const std::vector<Case> cases = {
        {"ten of ten", as(10), 10, as(10)},
        {"eleven of ten", as(11), 10, as(10)},
        {"two-byte character ending at the limit", as(8) + TwoBytes, 10, as(8) + TwoBytes},
        {"two-byte character across the limit", as(9) + TwoBytes, 10, as(9)},
        {"two-byte character just past the limit", as(10) + TwoBytes, 10, as(10)},
        {"three-byte character ending at the limit", as(7) + ThreeBytes, 10, as(7) + ThreeBytes},
        {"three-byte character, one byte over", as(8) + ThreeBytes, 10, as(8)},
        {"three-byte character, two bytes over", as(9) + ThreeBytes, 10, as(9)},
        {"four-byte character ending at the limit", as(6) + FourBytes, 10, as(6) + FourBytes},
        {"four-byte character, one byte over", as(7) + FourBytes, 10, as(7)},
        {"four-byte character, three bytes over", as(9) + FourBytes, 10, as(9)},
        {"characters only", ThreeBytes + ThreeBytes + ThreeBytes + ThreeBytes, 10,
         ThreeBytes + ThreeBytes + ThreeBytes},
        {"a character longer than the limit", FourBytes, 3, "_"},
        // Bytes that are not UTF-8 are cut where the limit falls once no character can start before it.
        {"stray continuation bytes", std::string(12, '\x80'), 10, std::string(10, '\x80')},
        {"a lead byte and four continuation bytes across the limit", as(6) + "\xF0" + std::string(5, '\x80'),
         10, as(6) + "\xF0" + std::string(3, '\x80')},
        {"a lead byte and three continuation bytes across the limit", as(7) + "\xF0" + std::string(3, '\x80'),
         10, as(7)},
        {"separator", "AC/DC", 10, "AC_DC"},
        {"separators and dots", "../../x", 10, "_._.._x"},
        {"NUL", std::string("a\0b", 3), 10, "a_b"},
        {"separator and a cut", "/" + as(10), 10, "_" + as(9)},
        // A name that would be hidden or blank gets a visible one; a dot or a blank elsewhere stays.
        {"one dot", ".", 10, "_"},
        {"two dots", "..", 10, "_."},
        {"a hidden name", ".profile", 10, "_profile"},
        {"a dot after the first character", "a.", 10, "a."},
        {"a dot that a cut leaves first", ".b" + as(10), 10, "_b" + as(8)},
        {"empty", "", 10, "_"},
        {"one blank", " ", 10, "_"},
        {"blanks", "   ", 10, "___"},
        {"blanks and a letter", "  a ", 10, "  a "},
        {"a blank before a dot", " .", 10, " ."},
        {"no-break and ideographic spaces", "\xC2\xA0\xE3\x80\x80", 10, "__"},
        {"a no-break space beside a letter", "\xC2\xA0x", 10, "\xC2\xA0x"},
        {"blank after the cut", " " + as(10), 1, "_"},
        {"a cut that leaves nothing", FourBytes + "a", 3, "_"},
        {"tab as the whole name", "\t", 10, "_"},
        // The control characters beyond ASCII, U+0080 to U+009F, and the characters just beside them.
        {"U+0080",
         "a\xC2\x80"
         "b",
         10, "a_b"},
        {"U+009F",
         "a\xC2\x9F"
         "b",
         10, "a_b"},
        {"U+00A0 stays beside a letter",
         "a\xC2\xA0"
         "b",
         10,
         "a\xC2\xA0"
         "b"},
        {"U+007F",
         "a\x7F"
         "b",
         10, "a_b"},
        {"U+0100 (a lead byte after C2)",
         "a\xC4\x80"
         "b",
         10,
         "a\xC4\x80"
         "b"},
        {"a stray C2 at the end", "ab\xC2", 10, "ab\xC2"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(fileNameStem(c.title, c.max), c.stem);
        EXPECT_EQ(isUsableFileStem(c.title, c.max), c.title == c.stem);
    }
}

// Every control character becomes "_", wherever it stands; the characters just beside the range stay.
TEST(FileNameStem, ControlCharactersBecomeUnderscores) {
    for (int byte = 0; byte < 0x80; ++byte) {
        const char c = static_cast<char>(byte);
        const bool control = byte < 0x20 || byte == 0x7F;
        SCOPED_TRACE(byte);
        for (const std::string& title : {"a" + std::string(1, c) + "b", "ab" + std::string(1, c)}) {
            std::string expected = title;
            if (control || c == '/') std::replace(expected.begin(), expected.end(), c, '_');
            EXPECT_EQ(fileNameStem(title, 10), expected);
            EXPECT_EQ(isUsableFileStem(title, 10), !control && c != '/');
        }
    }
}

// The bidirectional embeddings, overrides and isolates (U+202A to U+202E, U+2066 to U+2069) would show a name
// in another order than it is stored, so each becomes "_" wherever it stands; the characters just outside
// the two ranges stay as they are (U+2029 and U+202F are blanks, kept beside a letter).
TEST(FileNameStem, DirectionFormatCharactersBecomeUnderscores) {
    const std::vector<StemCharacter> cases = {
        {"U+2029, just below the first range", "\xE2\x80\xA9", false},
        {"U+202A, left-to-right embedding", "\xE2\x80\xAA", true},
        {"U+202B, right-to-left embedding", "\xE2\x80\xAB", true},
        {"U+202C, pop directional formatting", "\xE2\x80\xAC", true},
        {"U+202D, left-to-right override", "\xE2\x80\xAD", true},
        {"U+202E, right-to-left override", "\xE2\x80\xAE", true},
        {"U+202F, just above the first range", "\xE2\x80\xAF", false},
        {"U+2065, just below the second range", "\xE2\x81\xA5", false},
        {"U+2066, left-to-right isolate", "\xE2\x81\xA6", true},
        {"U+2067, right-to-left isolate", "\xE2\x81\xA7", true},
        {"U+2068, first strong isolate", "\xE2\x81\xA8", true},
        {"U+2069, pop directional isolate", "\xE2\x81\xA9", true},
        {"U+206A, just above the second range", "\xE2\x81\xAA", false},
    };
    expectReplacedEverywhere(cases);
    // A name that would show as "exe.live" keeps its real order visible; one made of such characters alone
    // is not blank, so each gets its "_".
    EXPECT_EQ(fileNameStem("\xE2\x80\xAE"
                           "evil.exe\xE2\x80\xAC",
                           MaxFileNameBytes),
              "_evil.exe_");
    EXPECT_EQ(fileNameStem("\xE2\x81\xA7\xE2\x81\xA9", 10), "__");
    // The repair comes before the cut: the three bytes of each become one, so more of the name fits.
    EXPECT_EQ(fileNameStem(as(4) + "\xE2\x80\xAE" + as(6), 10), as(4) + "_" + as(5));
}

// The direction marks (U+061C, U+200E, U+200F) move the characters beside them as a letter would, unseen:
// each becomes "_" like the format characters; the characters just beside them stay.
TEST(FileNameStem, DirectionMarksBecomeUnderscores) {
    const std::vector<StemCharacter> cases = {
        {"U+061B, just below the Arabic letter mark", "\xD8\x9B", false},
        {"U+061C, Arabic letter mark", "\xD8\x9C", true},
        {"U+061D, just above it", "\xD8\x9D", false},
        {"U+200D, zero-width joiner, just below the marks", "\xE2\x80\x8D", false},
        {"U+200E, left-to-right mark", "\xE2\x80\x8E", true},
        {"U+200F, right-to-left mark", "\xE2\x80\x8F", true},
        {"U+2010, hyphen, just above them", "\xE2\x80\x90", false},
    };
    expectReplacedEverywhere(cases);
    // A cut before a mark leaves none of it: the two-byte mark goes whole.
    EXPECT_EQ(fileNameStem(as(9) + "\xD8\x9C" + "/", 10), as(9) + "_");
}

// The earlier rules give the names earlier versions gave, so their files can be found: before the marks
// joined they stayed, and before that the format characters stayed too. What every version replaced
// ("/", control characters, a hidden or blank name, a title too long) is repaired alike by each.
TEST(FileNameStem, EarlierRulesReplaceWhatTheyReplacedThen) {
    const std::string rlo = "\xE2\x80\xAE";
    const std::string lrm = "\xE2\x80\x8E";
    struct Case {
        const char* name;
        std::string title;
        std::string current, directionFormats, controlCharacters;
    };
    const std::vector<Case> cases = {
        {"a mark", "a" + lrm, "a_", "a" + lrm, "a" + lrm},
        {"an override", rlo + "a", "_a", "_a", rlo + "a"},
        {"both", lrm + rlo, "__", lrm + "_", lrm + rlo},
        {"a separator and a tab", "a/\t", "a__", "a__", "a__"},
        {"a hidden name", ".a", "_a", "_a", "_a"},
        {"blank", "  ", "__", "__", "__"},
        {"too long, the mark counted whole", as(8) + lrm, as(8) + "_", as(8), as(8)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(fileNameStem(c.title, 10), c.current);
        EXPECT_EQ(fileNameStem(c.title, 10, StemRules::DirectionFormats), c.directionFormats);
        EXPECT_EQ(fileNameStem(c.title, 10, StemRules::ControlCharacters), c.controlCharacters);
    }
}

// The limit is the file system's own: the longest name made fits, one byte more is refused by the system.
TEST(FileNameStem, TheLongestNameMadeIsOneTheFileSystemTakes) {
    kit::testing::TemporaryFolder folder{"file-name-stem"};
    const std::string suffix = ".download";
    const size_t max = MaxFileNameBytes - suffix.size();
    for (const std::string& title : {as(400), as(max - 1) + ThreeBytes, std::string(300, '/'),
                                     std::string(300, ' '), std::string(300, '.'), std::string(300, '\n')}) {
        const std::string name = fileNameStem(title, max) + suffix;
        EXPECT_LE(name.size(), MaxFileNameBytes);
        EXPECT_TRUE(std::ofstream(folder.path() + "/" + name).good()) << name.size() << " bytes";
    }
    EXPECT_FALSE(std::ofstream(folder.path() + "/" + as(MaxFileNameBytes + 1)).good());
}

// The user's next free ringtone name, for the ringtone -5: the title's own stem unless anything in
// Documents has that name, the record gives it to another catalogue sound or to no sound, it ends like a
// catalogue sound's repaired name or the caller refuses it; then the numbered names, cut to the longest
// stem. A name a ringtone held whose file went is free: the note takes it over.
TEST(FileNameStem, TheUsersNextFreeRingtoneNameIsFreeOnDiskAndInTheRecord) {
    namespace fs = std::filesystem;
    const int32_t id = -5;
    const std::string longest = as(Sound::MaxFileStemBytes);
    struct Case {
        const char* name;
        std::string title;
        std::function<void(const fs::path& documents)> plant;
        std::string expected;
        std::function<bool(const std::string&)> alsoTaken = {};
    };
    auto file = [](const std::string& name) {
        return [name](const fs::path& documents) { kit::testing::writeText(documents / name, "a file"); };
    };
    const std::vector<Case> cases = {
        {"nothing there", "Tone", [](const fs::path&) {}, "Tone.m4r"},
        {"a file", "Tone", file("Tone.m4r"), "Tone-1.m4r"},
        {"a file and its first number", "Tone",
         [](const fs::path& documents) {
             kit::testing::writeText(documents / "Tone.m4r", "a file");
             kit::testing::writeText(documents / "Tone-1.m4r", "a file");
         },
         "Tone-2.m4r"},
        {"a folder", "Tone",
         [](const fs::path& documents) { fs::create_directories(documents / "Tone.m4r"); }, "Tone-1.m4r"},
        {"a link leading nowhere", "Tone",
         [](const fs::path& documents) {
             fs::create_directories(documents);
             fs::create_symlink(documents / "nowhere", documents / "Tone.m4r");
         },
         "Tone-1.m4r"},
        {"another name's file", "Tone", file("Tone-1.m4r"), "Tone.m4r"},
        {"a catalogue sound's name", "Tone",
         [](const fs::path&) { ASSERT_TRUE(SoundFileOwners::noteOwner("Tone.m4r", 30)); }, "Tone-1.m4r"},
        {"no sound's name", "Tone",
         [](const fs::path&) {
             ASSERT_TRUE(SoundFileOwners::noteOwner("Tone.m4r", 30));
             ASSERT_TRUE(SoundFileOwners::disown("Tone.m4r", 30));
         },
         "Tone-1.m4r"},
        {"the name of a ringtone whose file went", "Tone",
         [](const fs::path&) { ASSERT_TRUE(SoundFileOwners::noteOwner("Tone.m4r", -7)); }, "Tone.m4r"},
        {"its own name", "Tone",
         [](const fs::path&) { ASSERT_TRUE(SoundFileOwners::noteOwner("Tone.m4r", id)); }, "Tone.m4r"},
        {"a title like a repaired name", "Dup ~103", [](const fs::path&) {}, "Dup ~103-1.m4r"},
        {"a title whose numbers would look like repaired names", "Dup ~", file("Dup ~.m4r"), "Dup _-1.m4r"},
        {"the same, cut to leave room for the number", as(242) + " ~tail", file(as(242) + " ~ta.m4r"),
         as(242) + " _-1.m4r"},
        {"a name the caller refuses", "Tone", [](const fs::path&) {}, "Tone-1.m4r",
         [](const std::string& stem) { return stem == "Tone"; }},
        {"a title to repair", ".a/b", [](const fs::path&) {}, "_a_b.m4r"},
        {"a title over the longest stem", longest + "b", [](const fs::path&) {}, longest + ".m4r"},
        {"the longest stem taken", longest + "b", file(longest + ".m4r"),
         as(Sound::MaxFileStemBytes - 2) + "-1.m4r"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        tunavo::testing::TemporaryHome home;
        const fs::path documents = kit::Sandbox::documentsPath();
        c.plant(documents);
        EXPECT_EQ(freeRingtoneFileName(documents.string(), c.title, id, c.alsoTaken), c.expected);
    }
}

}  // namespace
}  // namespace tunavo
