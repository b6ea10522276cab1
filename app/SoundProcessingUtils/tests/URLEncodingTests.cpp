/*
 * Pins the text helpers for URLs with tables of inputs and exact expected results, covering
 * escapes, plus signs, malformed bytes and query parsing. The cases share no state, so each can
 * run alone.
 */
#include <gtest/gtest.h>

#include "app/SoundProcessingUtils/URLEncoding.h"

using namespace tunavo;

namespace {

struct TextCase {
    const char* input;
    const char* expected;
};

}  // namespace

TEST(URLEncoding, DecodesTitlesAndQueries) {
    // The results need two rounds of decoding: in "1%2B2" the first round gives "1+2" and the
    // second turns that plus into a space.
    const TextCase decodeCases[] = {
        {"My_Song+1%2B2", "My Song 1 2"},
        {"50%2525", "50'"},
        {"Plain title.m4a", "Plain title.m4a"},
        {"semi%253Bcolon", "semi;colon"},  // an escape written twice
        {"%D0%9F%D0%B5%D1%81%D0%BD%D1%8F", "Песня"},
        {"recorder_voice.caf", "recorder voice.caf"},
    };
    for (const auto& c : decodeCases) EXPECT_EQ(urlDecode(c.input), c.expected) << c.input;

    EXPECT_EQ(stringByUnescapingFromURLQuery("a%20b+c"), "a b c");
    EXPECT_EQ(urlEncode("a b+c"), "a+b%2Bc");
    EXPECT_EQ(urlEncode("50% off;/?"), "50%+off%3B%2F%3F");
    // Unlike the query decoder above, this one leaves a plus alone.
    EXPECT_EQ(URLDecodedString("a%20b+c"), "a b+c");
    EXPECT_EQ(URLEncodedString("a b/ü!"), "a%20b%2F%C3%BC%21");
}

TEST(URLEncoding, EscapesThatAreNotUtf8StayAsWritten) {
    const TextCase cases[] = {
        {"100%", "100%"},
        {"50%zz", "50%zz"},
        {"bad%FFbyte", "bad%FFbyte"},
        {"cut%C3", "cut%C3"},       // a character missing its second byte
        {"%C3%A9%FF%41", "é%FFA"},  // the good characters of a run are still decoded
        {"overlong%C0%AF", "overlong%C0%AF"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(stringByUnescapingFromURLQuery(c.input), c.expected) << c.input;
        EXPECT_EQ(URLDecodedString(c.input), c.expected) << c.input;
    }
    // A title always results, even from a file name the decoding cannot read.
    EXPECT_EQ(urlDecode("my_song%FF.m4a"), "my song%FF.m4a");
}

TEST(URLEncoding, QueryDictionary) {
    // Both & and ; separate pairs. The repeated "a" keeps its last value, "f=" stays as an empty
    // string, and "d" (no equals sign) and "e=1=2" (two of them) are dropped.
    const auto query = queryDictionaryUsingEncoding("a=1&&b=x+y;c=%41%42&d&e=1=2&a=last&f=");
    const std::map<std::string, std::string> expected = {{"a", "last"}, {"b", "x y"}, {"c", "AB"}, {"f", ""}};
    EXPECT_EQ(query, expected);
}
