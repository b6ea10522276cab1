// Property-list values: kinds, typed reads and equality.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "kit/foundation/data/Value.h"
#include "kit/foundation/data/tests/PlainObject.h"

namespace {

using kit::testing::PlainObject;

using kit::Value;

struct EqualityCase {
    const char* name;
    Value left;
    Value right;
    bool equal;
};

TEST(Value, EqualityComparesKindsAndContentsDeeply) {
    // 2^53 is where doubles stop holding every integer: 2^53 + 1 rounds to 2^53 when converted.
    // The row built from it expects false, which an equality that merely cast the integer to
    // double would get wrong.
    const int64_t big = int64_t{1} << 53;
    // Shared by the identity rows: the same pointer on both sides must be equal, while a second,
    // freshly made PlainObject must not be.
    const auto object = std::make_shared<PlainObject>();
    const EqualityCase cases[] = {
        {"null equals null", Value(), Value(nullptr), true},
        {"null is not empty string", Value(), Value(""), false},
        {"null is not zero", Value(), Value(0), false},
        {"empty string is not zero", Value(""), Value(0), false},
        {"integer equals same real", Value(1), Value(1.0), true},
        {"real equals same integer", Value(2.0), Value(2), true},
        {"integer is not a near real", Value(1), Value(1.5), false},
        {"2^53+1 is not the real 2^53", Value(big + 1), Value(static_cast<double>(big)), false},
        {"boolean is not a number", Value(true), Value(1), false},
        {"strings compare bytes", Value("Bell"), Value("bell"), false},
        {"data compares bytes", Value(kit::Data{1, 2}), Value(kit::Data{1, 2}), true},
        {"dates compare time", Value(kit::Date{5}), Value(kit::Date{5}), true},
        {"arrays deep", Value(kit::Array{1, "a", kit::Array{2.0}}),
         Value(kit::Array{1.0, "a", kit::Array{2}}), true},
        {"arrays order matters", Value(kit::Array{1, 2}), Value(kit::Array{2, 1}), false},
        {"dictionaries deep", Value(kit::Dictionary{{"a", kit::Array{1}}}),
         Value(kit::Dictionary{{"a", kit::Array{1}}}), true},
        {"dictionaries differ in a value", Value(kit::Dictionary{{"a", 1}}), Value(kit::Dictionary{{"a", 2}}),
         false},
        {"empty array is not empty dictionary", Value(kit::Array{}), Value(kit::Dictionary{}), false},
        {"objects by identity", Value(object), Value(object), true},
        {"distinct objects differ", Value(object), Value(std::make_shared<PlainObject>()), false},
        {"NaN is not equal to itself", Value(std::nan("")), Value(std::nan("")), false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.left == c.right, c.equal)
            << c.name << ": " << c.left.description() << " vs " << c.right.description();
        // An integer and a real can meet in either order, so the swapped check catches a
        // conversion handled on one side only.
        EXPECT_EQ(c.right == c.left, c.equal) << c.name << " (reversed)";
    }
}

TEST(Value, TypedReadsAnswerOnlyForTheirKinds) {
    // Expected answers of one value. An empty optional means that the read must give nothing,
    // which differs from a present false, 0 or empty string.
    struct Case {
        const char* name;
        Value value;
        Value::Type type;
        std::optional<bool> asBool;
        std::optional<int64_t> asInteger;
        std::optional<double> asReal;
        std::optional<std::string> asString;
    };
    // The numeric rows fix the conversions. 2.9 reads as 2 and -2.9 as -2, where rounding down
    // would give -3; 1e30 lies above the int64_t limit of about 9.2e18, so it has no integer yet
    // still reads as true and as a real. The string "12" is not parsed into a number.
    const Case cases[] = {
        {"null", Value(), Value::Type::Null, {}, {}, {}, {}},
        {"true", Value(true), Value::Type::Boolean, true, {}, {}, {}},
        {"integer", Value(-7), Value::Type::Integer, true, -7, -7.0, {}},
        {"zero", Value(0), Value::Type::Integer, false, 0, 0.0, {}},
        {"real truncates", Value(2.9), Value::Type::Real, true, 2, 2.9, {}},
        {"negative real truncates toward zero", Value(-2.9), Value::Type::Real, true, -2, -2.9, {}},
        {"real beyond integers", Value(1e30), Value::Type::Real, true, {}, 1e30, {}},
        {"infinity",
         Value(std::numeric_limits<double>::infinity()),
         Value::Type::Real,
         true,
         {},
         std::numeric_limits<double>::infinity(),
         {}},
        {"string", Value("12"), Value::Type::String, {}, {}, {}, "12"},
        {"empty string", Value(""), Value::Type::String, {}, {}, {}, ""},
        {"data", Value(kit::Data{}), Value::Type::Bytes, {}, {}, {}, {}},
        {"date", Value(kit::Date{1}), Value::Type::Date, {}, {}, {}, {}},
        {"array", Value(kit::Array{}), Value::Type::List, {}, {}, {}, {}},
        {"dictionary", Value(kit::Dictionary{}), Value::Type::Map, {}, {}, {}, {}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.value.type(), c.type) << c.name;
        // Comparing optionals checks presence as well as content, so Value(0) has to answer false
        // here and a string has to answer nothing.
        EXPECT_EQ(c.value.asBool(), c.asBool) << c.name;
        EXPECT_EQ(c.value.asInteger(), c.asInteger) << c.name;
        EXPECT_EQ(c.value.asReal(), c.asReal) << c.name;
        EXPECT_EQ(c.value.asString(), c.asString) << c.name;
        // The pointer accessors must give non-null exactly for their own kind, so the rows with
        // empty data, an empty array and an empty dictionary still expect a pointer.
        EXPECT_EQ(c.value.string() != nullptr, c.type == Value::Type::String) << c.name;
        EXPECT_EQ(c.value.data() != nullptr, c.type == Value::Type::Bytes) << c.name;
        EXPECT_EQ(c.value.date().has_value(), c.type == Value::Type::Date) << c.name;
        EXPECT_EQ(c.value.array() != nullptr, c.type == Value::Type::List) << c.name;
        EXPECT_EQ(c.value.dictionary() != nullptr, c.type == Value::Type::Map) << c.name;
        EXPECT_EQ(c.value.object(), nullptr) << c.name;
    }
}

TEST(Value, NullObjectIsAbsentNotAnObject) {
    std::shared_ptr<kit::Object> none;
    // A typed null pointer must become the null kind, so code that checks isNull() needs no second
    // check for an Object holding nothing.
    EXPECT_TRUE(Value(none).isNull());
    auto object = std::make_shared<PlainObject>();
    const Value held(object);
    EXPECT_EQ(held.type(), Value::Type::Object);
    EXPECT_EQ(held.object(), object);
    EXPECT_EQ(held.objectAs<kit::Object>(), object);
}

TEST(Value, DictionaryLookupGivesNullForMissingKeysAndOtherKinds) {
    const Value dict(kit::Dictionary{{"title", "Bell"}, {"empty", ""}});
    EXPECT_EQ(dict["title"], Value("Bell"));
    // A stored empty string must come back as a string, distinct from the null that a missing key
    // gives.
    EXPECT_EQ(dict["empty"], Value(""));
    EXPECT_TRUE(dict["missing"].isNull());
    EXPECT_TRUE(Value("text")["title"].isNull());
    // The array does have an element at index 0, but a string key is not taken as an index.
    EXPECT_TRUE(Value(kit::Array{1})["0"].isNull());
}

}  // namespace
