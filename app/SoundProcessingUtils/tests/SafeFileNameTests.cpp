/*
 * Checks one function, safeFileNameFromTitle, against a table of titles and expected names. The
 * title is cut to at most 200 bytes without splitting a character, unwanted characters and a
 * leading dot become underscores, and the extension is added after the cut. Each row runs under
 * its own trace, so a mismatch names the row and the rest still run.
 */
#include <gtest/gtest.h>

#include "app/SoundProcessingUtils/SafeFileName.h"

namespace tunavo {
namespace {

std::string letters(size_t count) {
    return std::string(count, 'x');
}

// Titles at the 200-byte limit, with characters of two, three and four bytes ending on it or across it.
TEST(SafeFileName, TitlesAreCutAtTheLimitOnACharacterBoundary) {
    const std::string e = "\xc3\xa9";              // é
    const std::string kanji = "\xe9\x9f\xb3";      // three bytes
    const std::string emoji = "\xf0\x9f\x98\x80";  // four bytes
    struct Case {
        const char* name;
        std::optional<std::string> title;
        std::string fileName;
    };
    // The limit counts the title's bytes alone: 198 letters and the two-byte é make 200 and stay,
    // while 199 and é make 201, so the whole é goes. The NUL row passes its length, 3, because a
    // plain literal would end at the NUL.
    const std::vector<Case> cases = {
        {"200 bytes", letters(200), letters(200) + ".m4r"},
        {"201 bytes", letters(201), letters(200) + ".m4r"},
        {"é ending at 200", letters(198) + e, letters(198) + e + ".m4r"},
        {"é across 200", letters(199) + e, letters(199) + ".m4r"},
        {"three bytes ending at 200", letters(197) + kanji, letters(197) + kanji + ".m4r"},
        {"three bytes, one over", letters(198) + kanji, letters(198) + ".m4r"},
        {"three bytes, two over", letters(199) + kanji, letters(199) + ".m4r"},
        {"four bytes ending at 200", letters(196) + emoji, letters(196) + emoji + ".m4r"},
        {"four bytes, one over", letters(197) + emoji, letters(197) + ".m4r"},
        {"four bytes, three over", letters(199) + emoji, letters(199) + ".m4r"},
        {"separator", "AC/DC", "AC_DC.m4r"},
        {"NUL", std::string("a\0b", 3), "a_b.m4r"},
        {"absent", std::nullopt, "Untitled.m4r"},
        {"empty", "", "Untitled.m4r"},
        {"dot", ".", "Untitled.m4r"},
        {"dot dot", "..", "Untitled.m4r"},
        {"three dots", "...", "_...m4r"},
        {"a hidden name", ".wav", "_wav.m4r"},
        {"blanks", "  ", "__.m4r"},
        {"a tab and a line break", "a\tb\n", "a_b_.m4r"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(safeFileNameFromTitle(c.title, "m4r"), c.fileName);
    }
}

}  // namespace
}  // namespace tunavo
