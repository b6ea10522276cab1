// The attribute set that the stream reader refills for every start tag: whatever was appended, in any
// order and after any earlier fill, must read exactly as a plain ordered map of the same pairs would.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "app/Catalogue/Feed/XMLAttributes.h"

using tunavo::XMLAttributes;

namespace {

using Pairs = std::vector<std::pair<std::string, std::string>>;

// The reference: later pairs of one name replace earlier ones, iteration in byte order of the names.
std::map<std::string, std::string> reference(const Pairs& pairs) {
    std::map<std::string, std::string> map;
    for (const auto& [name, value] : pairs) map[name] = value;
    return map;
}

void expectSame(const XMLAttributes& attributes, const std::map<std::string, std::string>& expected) {
    ASSERT_EQ(attributes.size(), expected.size());
    auto want = expected.begin();
    for (const auto& [name, value] : attributes) {
        EXPECT_EQ(name, want->first);
        EXPECT_EQ(value, want->second);
        ++want;
    }
    for (const auto& [name, value] : expected) {
        ASSERT_NE(attributes.value(name), nullptr) << name;
        EXPECT_EQ(*attributes.value(name), value) << name;
    }
}

Pairs manyPairs(size_t count) {
    Pairs pairs;
    for (size_t i = 0; i < count; ++i) pairs.emplace_back("n" + std::to_string(count - i), std::to_string(i));
    return pairs;
}

TEST(XMLAttributes, RefilledSetsReadAsAnOrderedMapOfTheirPairs) {
    const std::string high = "\xC3\xA9";  // bytes above 0x7F sort after ASCII
    struct Case {
        const char* name;
        Pairs pairs;
    };
    const Case cases[] = {
        {"feed order",
         {{"id", "7"}, {"d", "3"}, {"t", "Bell"}, {"i", "x"}, {"c", "Ring"}, {"u", "http://h/7"}}},
        {"a name and its longer names", {{"ab", "2"}, {"a", "1"}, {"abc", "3"}}},
        {"names alike in their first eight bytes",
         {{"attribute-two", "2"}, {"attribute-one", "1"}, {"attribute", "0"}, {"attributes", "s"}}},
        {"bytes above ASCII", {{high + "t", "2"}, {"z", "1"}, {"a" + high, "3"}, {"a", "4"}}},
        {"a repeated name keeps its last value", {{"k", "first"}, {"j", "x"}, {"k", "last"}}},
        {"prefixed names", {{"xmlns:p", "urn:p"}, {"p:k", "v"}, {"xmlns", "urn:d"}}},
        {"more than a handful", manyPairs(40)},
        {"none", {}},
    };
    // One set refilled for every case, as the reader does: each fill must forget the one before. The
    // reader leaves a fill unordered: lookups and the visit in any order must read it right before
    // anything has ordered it, and the order by name must come right whether asked for or made first.
    XMLAttributes refilled;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        for (const bool sortFirst : {false, true}) {
            SCOPED_TRACE(sortFirst ? "sorted first" : "left unordered");
            refilled.clear();
            for (const auto& [name, value] : c.pairs) refilled.append(name).second = value;
            if (sortFirst) refilled.sortByName();
            for (const auto& [name, value] : reference(c.pairs)) {
                ASSERT_NE(refilled.value(name), nullptr) << name;
                EXPECT_EQ(*refilled.value(name), value) << name;
            }
            EXPECT_EQ(refilled.value("missing"), nullptr);
            EXPECT_EQ(refilled.value("k" + std::string(1, '\0')), nullptr);  // a name's prefix is no match
            std::map<std::string, std::string> visited;
            refilled.forEachPair(
                [&](const std::string& name, const std::string& value) { visited[name] = value; });
            EXPECT_EQ(visited, reference(c.pairs));
            expectSame(refilled, reference(c.pairs));
        }
        // A copy of a fill nobody has ordered yet is ordered itself.
        refilled.clear();
        for (const auto& [name, value] : c.pairs) refilled.append(name).second = value;
        expectSame(XMLAttributes(refilled), reference(c.pairs));

        XMLAttributes set;
        for (const auto& [name, value] : c.pairs) set.set(name, value);
        expectSame(set, reference(c.pairs));
        EXPECT_EQ(set, refilled);

        const XMLAttributes copy = refilled;
        expectSame(copy, reference(c.pairs));
    }
}

TEST(XMLAttributes, SettingANameInAnUnorderedFillKeepsTheOrderByName) {
    XMLAttributes set;
    set.append("t").second = "1";
    set.append("b").second = "2";
    set.append("t").second = "3";
    set.set("a", "4");
    set.set("b", "5");
    expectSame(set, {{"a", "4"}, {"b", "5"}, {"t", "3"}});
    // Appending to an ordered set, without a clear, leaves it unordered again: the latest pairs hold.
    set.append("t").second = "6";
    set.append("c").second = "7";
    EXPECT_EQ(*set.value("t"), "6");
    expectSame(set, {{"a", "4"}, {"b", "5"}, {"c", "7"}, {"t", "6"}});
}

TEST(XMLAttributes, ASwappedOutSetKeepsItsPairsWhileTheOtherIsRefilled) {
    XMLAttributes reader;
    XMLAttributes kept;
    reader.append("long-name-of-an-attribute").second = std::string(100, 'v');
    reader.append("a").second = "1";
    reader.sortByName();
    kept.swap(reader);
    reader.clear();
    reader.append("b").second = "2";
    reader.sortByName();
    expectSame(kept, {{"a", "1"}, {"long-name-of-an-attribute", std::string(100, 'v')}});
    expectSame(reader, {{"b", "2"}});
}

}  // namespace
