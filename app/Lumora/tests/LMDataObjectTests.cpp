/*
 * Checks how data objects wrap parsed JSON: objectForKey filters by declared key and type, while
 * dataDictionary shows what is stored. Later tests convert nested documents, where the path of a
 * dictionary decides which class it becomes. The last one flattens a converted document with
 * plainValue, archives it, reads it back and converts it again to compare the two.
 */
#include <gtest/gtest.h>

#include "app/Lumora/LMBanner.h"
#include "app/Lumora/LMLumoraInfo.h"
#include "app/Lumora/LMSlot.h"
#include "app/Lumora/tests/WallTestSupport.h"
#include "kit/foundation/data/JSON.h"
#include "kit/foundation/data/KeyedArchiver.h"
#include "kit/foundation/data/KeyedUnarchiver.h"

using namespace tunavo;
using namespace tunavo::walltest;

TEST(LMDataObject, ShowsOnlyDeclaredKeysOfTheirTypeAndKeepsTheRest) {
    auto banner = LMBanner::create(json(R"({"banner_id":"7","name":5,"extra":"kept"})"));
    EXPECT_EQ(banner->banner_id(), std::optional<std::string>("7"));
    EXPECT_TRUE(banner->objectForKey("name").isNull());
    EXPECT_TRUE(banner->objectForKey("extra").isNull());
    EXPECT_EQ(banner->count(), 2u);  // banner_id and the computed installed
    // The stored dictionary is not filtered: banner_id, the mistyped name and extra make three,
    // and the computed installed is not among them.
    EXPECT_EQ(banner->dataDictionary().size(), 3u);

    banner->setObject(kit::Value("Bells"), "name");
    EXPECT_EQ(banner->objectForKey("name"), kit::Value("Bells"));
    banner->setObject(kit::Value(5), "name");  // wrong type: the stored name goes
    EXPECT_TRUE(banner->objectForKey("name").isNull());
    EXPECT_EQ(banner->dataDictionary().count("name"), 0u);
    // An undeclared key that came with the source stays stored, but one written through setObject
    // is dropped.
    banner->setObject(kit::Value("ignored"), "undeclared");
    EXPECT_EQ(banner->dataDictionary().count("undeclared"), 0u);
}

TEST(LMDataObject, NumbersTakeIntegersRealsAndBooleans) {
    for (const char* value : {"true", "1", "2.5"}) {
        auto info = LMLumoraInfo::create(json(std::string(R"({"holdUntilRelease":)") + value + "}"));
        EXPECT_FALSE(info->objectForKey("holdUntilRelease").isNull()) << value;
    }
    // Three ways to miss the declared type: text for a number, an array for a dictionary, and an
    // explicit null. Each reads as null and none stops create.
    auto info = LMLumoraInfo::create(json(R"({"holdUntilRelease":"yes","slots":[],"pageNumber":null})"));
    EXPECT_TRUE(info->objectForKey("holdUntilRelease").isNull());
    EXPECT_TRUE(info->objectForKey("slots").isNull());
    EXPECT_TRUE(info->objectForKey("pageNumber").isNull());
}

TEST(LMDataObject, ConvertsByPathPatterns) {
    // The maker applies to the elements, not to the array around them, so the result is still an
    // array.
    auto converted = LMDataObject::dataObjectsWithSource(json(R"([{"type":"upgrade"}])"), std::nullopt,
                                                         &LMDataObject::makerOf<LMBanner>);
    ASSERT_NE(converted.array(), nullptr);
    ASSERT_EQ(converted.array()->size(), 1u);
    EXPECT_NE(converted.array()->front().objectAs<LMBanner>(), nullptr);

    EXPECT_TRUE(LMDataObject::dataObjectsWithSource(kit::Value("text"), std::nullopt).isNull());

    // A * needs a component to stand for. The pattern has six; the first path has six as well, the
    // second ends after "en" with five and so finds no maker.
    const LMMappings mappings{{"/slots/standard/*/banners/*/*", &LMDataObject::makerOf<LMBanner>}};
    bool matched = false;
    EXPECT_NE(LMDataObject::checkPath("/slots/standard/0/banners/en/3", mappings, matched), nullptr);
    EXPECT_TRUE(matched);
    // matched is still true from the call before, so the check below also proves that a miss
    // resets it.
    EXPECT_EQ(LMDataObject::checkPath("/slots/standard/0/banners/en", mappings, matched), nullptr);
    EXPECT_FALSE(matched);
}

TEST(LMDataObject, UnmatchedDictionariesStayPlainWithAllEntries) {
    auto info = LMLumoraInfo::infoIn(LMLumoraInfo::lumoraInfoFromSource(
        json(R"({"pageNumber":"1","slots":{"premium":[],"other":{"a":1,"b":{"c":"d"}}}})")));
    ASSERT_NE(info, nullptr);
    const kit::Value slots = info->objectForKey("slots");
    ASSERT_NE(slots.dictionary(), nullptr);
    EXPECT_EQ(slots["other"]["a"], kit::Value(1));
    EXPECT_EQ(slots["other"]["b"]["c"], kit::Value("d"));
}

TEST(LMDataObject, ArchivesAsAPlainDictionaryAndConvertsBackEqual) {
    auto info = LMLumoraInfo::infoIn(LMLumoraInfo::lumoraInfoFromSource(json(R"({
        "pageNumber":"3","publisher":"P","undeclared":1,
        "slots":{"standard":[{"publisher":"P","banners":{"en":[{"banner_id":"B1","type":"premium",
            "images_set":{"640x100":"http://x.invalid/b.png"}}]}}]},
        "affiliates":{"WW":{"partner_marker":"at=1"}}})")));
    ASSERT_NE(info, nullptr);
    auto bytes = kit::KeyedArchiver::archivedData(LMDataObject::plainValue(kit::Value(info)));
    ASSERT_TRUE(bytes.has_value()) << bytes.error().toString();
    auto read = kit::KeyedUnarchiver::unarchive(*bytes);
    ASSERT_TRUE(read.has_value());
    ASSERT_NE(read->dictionary(), nullptr);
    EXPECT_EQ(read->dictionary()->count("undeclared"), 0u);
    EXPECT_EQ((*read)["slots"]["standard"].array()->front()["banners"]["en"].array()->front()["banner_id"],
              kit::Value("B1"));
    // The archived dictionary takes the same conversion as fresh JSON, so the nested slots become
    // LMSlot objects again, not just the outer object.
    auto again = LMLumoraInfo::infoIn(LMLumoraInfo::lumoraInfoFromSource(*read));
    ASSERT_NE(again, nullptr);
    EXPECT_TRUE(again->isEqual(*info));
    auto slot = again->objectForKey("slots")["standard"].array()->front().objectAs<LMSlot>();
    EXPECT_NE(slot, nullptr);
}
