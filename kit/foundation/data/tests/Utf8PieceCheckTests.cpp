// The UTF-8 check by pieces: it agrees with the check of the whole text wherever the pieces are cut, also
// inside a character, and a text that ends inside a character is refused.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kit/foundation/data/Utf8.h"
#include "kit/foundation/data/Utf8PieceCheck.h"

namespace {

struct PieceCase {
    const char* name;
    std::string text;
    bool valid;
};

// Every character width, and the faults a cut between pieces could hide: a lead whose continuation comes in
// the next piece but is wrong, an overlong form, a surrogate, a code point above U+10FFFF, a stray
// continuation byte, and a text that stops one byte short of its last character.
const std::vector<PieceCase> kPieceCases = {
    {"ascii", "<root>feed</root>", true},
    {"two bytes", "caf\xC3\xA9", true},
    {"three bytes", "\xE2\x82\xAC 12", true},
    {"four bytes", "a\xF0\x9F\x8E\xB5z", true},
    {"widest code point", "\xF4\x8F\xBF\xBF", true},
    {"above U+10FFFF", "\xF4\x90\x80\x80", false},
    {"overlong slash", "a\xC0\xAF", false},
    {"surrogate", "\xED\xA0\x80", false},
    {"stray continuation", "a\x80z", false},
    {"lead then ascii", "\xE2\x82z", false},
    {"ends one byte short of four", "ok\xF0\x9F\x8E", false},
    {"ends after a lead", "ok\xC3", false},
    {"empty", "", true},
};

TEST(Utf8PieceCheck, AgreesWithTheWholeTextWhereverThePiecesAreCut) {
    for (const auto& c : kPieceCases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(kit::isValidUtf8(c.text) && c.text.find('\0') == std::string::npos, c.valid);
        for (size_t step = 1; step <= 5; ++step) {
            SCOPED_TRACE("pieces of " + std::to_string(step));
            kit::Utf8PieceCheck check;
            bool taken = true;
            for (size_t at = 0; at < c.text.size(); at += step)
                taken = check.add(c.text.data() + at, std::min(step, c.text.size() - at)) && taken;
            EXPECT_EQ(check.finish(), c.valid);
            if (c.valid) EXPECT_TRUE(taken) << "a piece of good text was refused";
        }
    }
}

TEST(Utf8PieceCheck, ARefusalLastsWhateverFollows) {
    kit::Utf8PieceCheck check;
    EXPECT_FALSE(check.add("\x80z", 2));
    EXPECT_FALSE(check.add("plain", 5));
    EXPECT_FALSE(check.finish());

    kit::Utf8PieceCheck refused;
    EXPECT_TRUE(refused.add("plain", 5));
    refused.refuse();
    EXPECT_FALSE(refused.add("more", 4));
    EXPECT_FALSE(refused.finish());
}

}  // namespace
