// The check a fetched feed body passes before it may replace the feed copy: UTF-8 (kit's check by pieces)
// and no NUL byte, wherever the pieces are cut.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/Catalogue/Feed/FeedTextCheck.h"

using namespace tunavo;

namespace {

struct FeedTextCase {
    const char* name;
    std::vector<std::string> pieces;
    bool feedText;
};

TEST(FeedTextCheck, TakesUtf8WithoutNulAndRefusesANulInAnyPiece) {
    using namespace std::string_literals;
    const std::vector<FeedTextCase> cases = {
        {"one piece", {"<root t=\"caf\xC3\xA9\"/>"}, true},
        {"a character cut between pieces", {"<root t=\"caf\xC3", "\xA9\"/>"}, true},
        {"a NUL in the first piece", {"<root>\0"s, "</root>"}, false},
        {"a NUL alone in the last piece", {"<root></root>", "\0"s}, false},
        {"a NUL after a cut character", {"<r>\xE2\x82", "\xAC\0</r>"s}, false},
        {"not UTF-8", {"<root>\xFF</root>"}, false},
        {"ends inside a character", {"<root/>\xE2\x82"}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FeedTextCheck check;
        bool taken = true;
        for (const auto& piece : c.pieces) taken = check.add(piece.data(), piece.size()) && taken;
        EXPECT_EQ(check.finish(), c.feedText);
        if (c.feedText) EXPECT_TRUE(taken);
    }
}

TEST(FeedTextCheck, ARefusedNulIsNotForgottenByLaterText) {
    FeedTextCheck check;
    EXPECT_FALSE(check.add("\0", 1));
    EXPECT_FALSE(check.add("<root/>", 7));
    EXPECT_FALSE(check.finish());
}

}  // namespace
