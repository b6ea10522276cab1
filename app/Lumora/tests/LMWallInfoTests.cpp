/*
 * Checks how a wall document turns into ordered groups of banners, how page names turn into
 * addresses and baked file names, and how JSON bytes are trimmed before parsing. The group tests
 * convert a text with info, call prepareBanners and compare the ids of the result. Language,
 * region and installed apps are shared state that a test sets before it asks for a result. The
 * fixture fixes the random draw, so the order of a group can be predicted.
 */
#include <gtest/gtest.h>

#include "app/Lumora/LMJSONReader.h"
#include "app/Lumora/LMLumoraInfo.h"
#include "app/Lumora/LMPageExpert.h"
#include "app/Lumora/tests/WallTestSupport.h"
#include "tests/support/ScopedRuntime.h"

using namespace tunavo;
using namespace tunavo::walltest;

namespace {

// Uses the conversion by path and not create, so that the slots and banners inside the text become
// objects too.
std::shared_ptr<LMLumoraInfo> info(const std::string& text) {
    auto converted = LMLumoraInfo::infoIn(LMLumoraInfo::lumoraInfoFromSource(json(text)));
    EXPECT_NE(converted, nullptr);
    return converted;
}

// The groups as banner ids, e.g. {{"B1"}, {"S1", "S2"}}.
std::vector<std::vector<std::string>> ids(const std::vector<LMBannerGroup>& groups) {
    std::vector<std::vector<std::string>> result;
    for (const auto& group : groups) {
        std::vector<std::string> names;
        // A banner without an id shows up as "?", so it still counts in the comparison.
        for (const auto& banner : group) names.push_back(banner->banner_id().value_or("?"));
        result.push_back(names);
    }
    return result;
}

class WallInfo : public WallFixture {
protected:
    // No shuffling: every draw is 0, so each group keeps its order.
    tunavo::testing::ScopedReplacement<LMLumoraInfo::UniformRandom> noShuffle{
        LMLumoraInfo::staticClass(), [](const kit::runtime::Class&, uint32_t) { return 0u; }};
    void TearDown() override {
        // The application object is shared, so a scheme left installed would change the choice
        // between upgrade and premium banners in later tests.
        kit::ui::Application::sharedApplication().setApplicationInstalledForScheme("slotapp", false);
        WallFixture::TearDown();
    }
};

}  // namespace

TEST_F(WallInfo, HoldUntilReleaseKeepsOnlyThePublishersSlots) {
    const std::string slots = R"("slots":{"standard":[
        {"publisher":"P","banners":{"en":[{"banner_id":"A","type":"premium"}]}},
        {"publisher":"Q","banners":{"en":[{"banner_id":"B","type":"premium"}]}}]})";
    struct Case {
        const char* hold;
        int latest;
        std::vector<std::vector<std::string>> expected;
    };
    // The running version is 2.4, which weighs 20400. With the hold on and latestAppVersion at
    // 20300 or 20399, only the slot of publisher P is left; at 20400 the slot of Q appears as
    // well.
    const Case cases[] = {
        {"true", 20300, {{"A"}}},
        {"true", 20399, {{"A"}}},  // a point below the running version's weight
        {"false", 20300, {{"A"}, {"B"}}},
        {"true", 20400, {{"A"}, {"B"}}},  // equal weights: no hold
    };
    for (const Case& c : cases) {
        auto wall = info(std::string(R"({"pageNumber":"1","publisher":"P","holdUntilRelease":)") + c.hold +
                         ",\"latestAppVersion\":" + std::to_string(c.latest) + "," + slots + "}");
        EXPECT_EQ(ids(wall->prepareBanners()), c.expected) << c.hold << " " << c.latest;
    }
}

TEST_F(WallInfo, PremiumSlotsPreferUpgradesAndFallBackToEnglish) {
    const std::string document =
        R"({"pageNumber":"1","slots":{"premium":[{"type":"premium","app_schema":"slotapp",
        "banners":{"de":{"premium":[{"banner_id":"B1","type":"premium"}]},
                   "en":{"upgrade":[{"banner_id":"B2","type":"upgrade"}],"premium":[{"banner_id":"B3","type":"premium"}]},
                   "fr":"not an object"}}]}})";
    struct Case {
        const char* language;
        std::vector<std::vector<std::string>> expected;
    };
    // "de-DE" finds the list under "de". "fr-FR" finds an entry that is no object and falls back
    // to "en", where the upgrade list with B2 wins over the premium list with B3.
    const Case cases[] = {{"de-DE", {{"B1"}}}, {"fr-FR", {{"B2"}}}, {"en", {{"B2"}}}};
    for (const Case& c : cases) {
        kit::Device::current().setPreferredLanguages({c.language});
        EXPECT_EQ(ids(info(document)->prepareBanners()), c.expected) << c.language;
    }
}

TEST_F(WallInfo, MixedPremiumListsFollowWhetherTheSlotsAppIsInstalled) {
    const std::string document =
        R"({"pageNumber":"1","slots":{"premium":[{"type":"premium","app_schema":"slotapp",
        "banners":{"en":{"premium":[{"banner_id":"U1","type":"upgrade"},{"banner_id":"P1","type":"premium"},
                                    {"banner_id":"U2","type":"upgrade"}]}}}]}})";
    // Here one list holds both types, so each banner's own type decides. While slotapp is not
    // installed only P1 is left; once it is, U1 and U2 are, in their listed order.
    EXPECT_EQ(ids(info(document)->prepareBanners()), (std::vector<std::vector<std::string>>{{"P1"}}));
    kit::ui::Application::sharedApplication().setApplicationInstalledForScheme("slotapp", true);
    EXPECT_EQ(ids(info(document)->prepareBanners()), (std::vector<std::vector<std::string>>{{"U1", "U2"}}));
}

TEST_F(WallInfo, EmptyListsFallBackAndBadShapesGiveNoGroup) {
    kit::Device::current().setPreferredLanguages({"de"});
    // For "de", the first slot has an empty list and falls back to E1. The second has no list
    // under "en", the third has no languages, and the fourth has only "it", which is neither the
    // wanted language nor the fallback. These three add no group, not even an empty one.
    auto wall = info(R"({"pageNumber":"1","slots":{"standard":[
        {"banners":{"de":[],"en":[{"banner_id":"E1","type":"premium"}]}},
        {"banners":{"en":"not a list"}},
        {"banners":{}},
        {"banners":{"it":[{"banner_id":"I1"}]}}]}})");
    EXPECT_EQ(ids(wall->prepareBanners()), (std::vector<std::vector<std::string>>{{"E1"}}));
    EXPECT_TRUE(info(R"({"pageNumber":"1"})")->prepareBanners().empty());
}

TEST_F(WallInfo, ShufflingDrawsUniformlyFromTheRestOfTheGroup) {
    std::vector<uint32_t> bounds;
    // Replaces the same function as the fixture's noShuffle. It ends with the test body, before
    // the fixture's replacement does, so the two are undone in reverse order.
    tunavo::testing::ScopedReplacement<LMLumoraInfo::UniformRandom> lastDraw(
        LMLumoraInfo::staticClass(), [&](const kit::runtime::Class&, uint32_t bound) {
            bounds.push_back(bound);
            return bound - 1;  // always the last remaining element
        });
    auto wall = info(R"({"pageNumber":"1","slots":{"standard":[{"banners":{"en":[
        {"banner_id":"1"},{"banner_id":"2"},{"banner_id":"3"}]}}]}})");
    // Each draw swaps the chosen element to the front of the rest. From 1, 2, 3 the draw 2 gives
    // 3, 2, 1; the draw 1 of the remaining two gives 3, 1, 2; the last draw can only be 0. Taking
    // elements out without a swap would give 3, 2, 1.
    EXPECT_EQ(ids(wall->prepareBanners()), (std::vector<std::vector<std::string>>{{"3", "1", "2"}}));
    EXPECT_EQ(bounds, (std::vector<uint32_t>{3, 2, 1}));
}

TEST_F(WallInfo, VersionWeights) {
    // The weight is major * 10000 + minor * 100 + patch, so "2.3.1" gives 20000 + 300 + 1. Missing
    // parts and parts that are not numbers count as 0, which leaves 200 for "x.2".
    const std::pair<std::optional<std::string>, int64_t> cases[] = {
        {"2.3.1", 20301}, {"2.3", 20300}, {"10.0.12", 100012}, {"", 0}, {std::nullopt, 0}, {"x.2", 200}};
    for (const auto& [version, weight] : cases) EXPECT_EQ(LMLumoraInfo::getVersionWeight(version), weight);
}

TEST_F(WallInfo, PageAddressesFollowLanguageAndCountry) {
    // Language and country come from separate settings. The More address names its file by country
    // and has the language only as a fragment, while Help has language, version and country in its
    // path.
    kit::Device::current().setPreferredLanguages({"de-AT"});
    kit::Device::current().setRegionCode("AT");
    const LMPageExpert& expert = LMPageExpert::instance();
    EXPECT_EQ(expert.externalURLForPage("More")->absoluteString(),
              std::string(ContentBase) + "lumoras/live/" + SdkKey + "/AT.data#de");
    EXPECT_EQ(expert.externalURLForPage("Help")->absoluteString(),
              std::string(ContentBase) + "about/" + SdkKey + "/de/2.4/AT.json");
    EXPECT_EQ(expert.bakedJSONForPage("Help"), std::optional<std::string>("DE.json"));
    EXPECT_EQ(expert.defaultBakedJSONForPage("Help"), std::optional<std::string>("EN.json"));
    // The baked file for More is WW.json although the region is AT.
    EXPECT_EQ(expert.bakedJSONForPage("More"), std::optional<std::string>("WW.json"));
    EXPECT_EQ(expert.defaultHeaderTitleForPage("More"), std::optional<std::string>("More apps by Orvane"));
    EXPECT_EQ(expert.internalURLForPage("More", "banners")->absoluteString(),
              std::string(ContentBase) + "More.banners");
    // The way back from an internal address takes the page name without the ".banners" part.
    EXPECT_EQ(LMPageExpert::pageForInternalURL(*expert.internalURLForPage("More", "banners")), "More");
    EXPECT_FALSE(expert.externalURLForPage("Unknown").has_value());
}

TEST_F(WallInfo, ALocaleWithoutACountryUsesTheDefaultCountry) {
    // An empty region gives WW in both addresses, and the language part is not affected.
    kit::Device::current().setRegionCode("");
    const LMPageExpert& expert = LMPageExpert::instance();
    EXPECT_EQ(expert.externalURLForPage("More")->absoluteString(),
              std::string(ContentBase) + "lumoras/live/" + SdkKey + "/WW.data#en");
    EXPECT_EQ(expert.externalURLForPage("Help")->absoluteString(),
              std::string(ContentBase) + "about/" + SdkKey + "/en/2.4/WW.json");
}

TEST(LMJSONReader, TrimsPaddingAndTrailingBytesBelow33) {
    struct Case {
        std::string input;
        std::string trimmed;
    };
    // Bytes are dropped from the end until one has a signed value of 33 or more. In the last case
    // the space (32) and 128 go, and "!" stays. The first input states its length, because a C
    // string would stop at its first zero byte.
    const Case cases[] = {
        {std::string("{}\0\0\0\n", 6), "{}"},
        {"[1]\xC3\xA9", "[1]"},  // a letter outside ASCII at the end goes too
        {"   ", ""},
        {"{\"a\":1} \t\r\n", "{\"a\":1}"},
        {"[1]!", "[1]!"},        // 33 is kept
        {"[1]\x7F", "[1]\x7F"},  // so is 127, the highest value read as signed
        {"[1]!\x80 ", "[1]!"},   // 128 reads as -128
    };
    for (const Case& c : cases) {
        kit::Data bytes(c.input.begin(), c.input.end());
        LMJSONReader::lm_removeTrailingGarbageFromJSONData(bytes);
        EXPECT_EQ(std::string(bytes.begin(), bytes.end()), c.trimmed);
    }
    kit::Data empty;
    // The result has two layers: the outer one tells whether reading succeeded, the inner one
    // whether there was an object. Empty data is a success without an object, broken JSON is an
    // error.
    auto none = LMJSONReader::lm_JSONObjectWithMutableData(empty);
    ASSERT_TRUE(none.has_value());
    EXPECT_FALSE(none->has_value());
    kit::Data broken{'{', 'x'};
    EXPECT_FALSE(LMJSONReader::lm_JSONObjectWithMutableData(broken).has_value());
}
