// JSON: round trips keep integers and reals apart; malformed text and values without a JSON form are errors.
#include <gtest/gtest.h>

#include <cmath>

#include "kit/foundation/data/JSON.h"
#include "kit/foundation/data/tests/PlainObject.h"

namespace {

using kit::testing::PlainObject;

using kit::Array;
using kit::Dictionary;
using kit::JSON;
using kit::Value;

TEST(JSON, ParsesAndWritesCompactText) {
    struct Case {
        const char* text;
        Value value;
    };
    const Case cases[] = {
        {R"({"a":1,"b":[true,false,null],"c":"x"})",
         Value(Dictionary{{"a", 1}, {"b", Array{true, false, Value()}}, {"c", "x"}})},
        {R"([1,1.5,-2,0.0,1e+300])", Value(Array{1, 1.5, -2, 0.0, 1e300})},
        {R"({"Home":[{"Type":-3}],"empty":{},"none":[]})",
         Value(Dictionary{
             {"Home", Array{Dictionary{{"Type", -3}}}}, {"empty", Dictionary{}}, {"none", Array{}}})},
        {R"(["caf\u00e9","tab\t","quote\"","slash/","\u266a"])",
         Value(Array{"caf\xC3\xA9", "tab\t", "quote\"", "slash/", "\xE2\x99\xAA"})},
        {R"([9223372036854775807,-9223372036854775808])",
         Value(Array{std::numeric_limits<int64_t>::max(), std::numeric_limits<int64_t>::min()})},
    };
    for (const auto& c : cases) {
        auto parsed = JSON::parse(std::string(c.text));
        ASSERT_TRUE(parsed) << c.text << ": " << parsed.error().toString();
        EXPECT_EQ(*parsed, c.value) << c.text;
        auto written = JSON::write(c.value);
        ASSERT_TRUE(written) << c.text;
        auto again = JSON::parse(*written);
        ASSERT_TRUE(again) << *written;
        EXPECT_EQ(*again, c.value) << *written;
    }
    // The exact spelling is pinned once here: no spaces, and keys in sorted order because a
    // Dictionary is a std::map, so "a" comes before "b" although it was given second.
    EXPECT_EQ(*JSON::write(Value(Dictionary{{"b", Array{1, 2.5}}, {"a", "x y"}})),
              R"({"a":"x y","b":[1,2.5]})");
}

// Value equality treats 3 and 3.0 as equal, so comparing values would not notice a changed kind.
// This test looks at type() and at the written text instead.
TEST(JSON, KeepsIntegersAndRealsApart) {
    auto parsed = JSON::parse(std::string(R"([3,3.0,18446744073709551615])"));
    ASSERT_TRUE(parsed);
    const Array& items = *parsed->array();
    EXPECT_EQ(items[0].type(), Value::Type::Integer);
    EXPECT_EQ(items[1].type(), Value::Type::Real);
    // Beyond the signed range only an approximation is possible.
    EXPECT_EQ(items[2].type(), Value::Type::Real);
    EXPECT_EQ(*JSON::write(Value(Array{3, 3.0})), "[3,3.0]");
}

TEST(JSON, MalformedTextIsAnError) {
    const char* cases[] = {
        "",
        "   ",
        "{",
        "{\"a\":}",
        "[1,]",
        "{'a':1}",
        "[1] trailing",
        "{\"a\" 1}",
        "[\"\xC3\x28\"]",  // not UTF-8
        "[01]",
        "[NaN]",
        "/* comment */ []",
    };
    for (const char* text : cases) {
        auto parsed = JSON::parse(std::string(text));
        // The message is built only when the check fails, and then there is a value to describe.
        EXPECT_FALSE(parsed) << "\"" << text << "\" was read as " << parsed->description();
        if (!parsed) {
            EXPECT_EQ(parsed.error().code, JSON::ReadError);
        }
    }
    // The brackets balance, so nesting depth is the one thing wrong with this text. It must end in
    // an error and not in a crash.
    const std::string deep = std::string(100000, '[') + std::string(100000, ']');
    EXPECT_FALSE(JSON::parse(deep)) << "nesting deep enough to exhaust the stack";
}

TEST(JSON, TopLevelScalarsOnlyWhenFragmentsAreAllowed) {
    EXPECT_FALSE(JSON::parse(std::string("5")));
    EXPECT_FALSE(JSON::parse(std::string("\"text\"")));
    // The second argument permits a scalar at the top level. It is off by default, which is why
    // the same "5" is refused above.
    EXPECT_EQ(*JSON::parse(std::string("5"), true), Value(5));
    EXPECT_EQ(*JSON::parse(kit::Data{'n', 'u', 'l', 'l'}, true), Value());
    EXPECT_EQ(*JSON::parse(kit::Data{'[', '2', ']'}), Value(Array{2}));
}

TEST(JSON, ValuesWithoutAJsonFormAreErrorsNamingWhere) {
    struct Case {
        const char* name;
        Value value;
        // Text the error must contain: the path to the offending value, with keys and indexes
        // joined by dots. An object at index 0 of the list under "item" is "item.0". Bare indexes
        // are searched with their quotes, so that a stray digit in the message does not match.
        const char* where;
    };
    const Case cases[] = {
        {"object", Value(Dictionary{{"item", Array{std::make_shared<PlainObject>()}}}), "item.0"},
        {"data", Value(Array{kit::Data{1}}), "\"0\""},
        {"date", Value(Dictionary{{"when", kit::Date{0}}}), "when"},
        {"infinity", Value(Array{1, HUGE_VAL}), "\"1\""},
        {"NaN", Value(std::nan("")), "top level"},
        {"text not UTF-8", Value(Dictionary{{"t", "\xFF"}}), "t"},
    };
    for (const auto& c : cases) {
        auto written = JSON::write(c.value);
        ASSERT_FALSE(written) << c.name << " written as " << *written;
        EXPECT_NE(written.error().description.find(c.where), std::string::npos)
            << c.name << ": " << written.error().description;
    }
}

}  // namespace
