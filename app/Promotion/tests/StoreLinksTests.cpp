// Rewriting store links for the storefront, the affiliate token and the campaign; reading a URL's query;
// the store-sheet switch; the affiliate links of a sound.
#include <map>
#include <optional>

#include "app/Promotion/ACPHelper.h"
#include "app/Promotion/SoundAffilation.h"
#include "app/Promotion/tests/PromotionFixture.h"

using namespace tunavo;
using tunavo::testing::PromotionTest;

namespace {

class StoreLinks : public PromotionTest {};

TEST_F(StoreLinks, LinksAreRewrittenForTheRegionWithTokenAndCampaign) {
    // An expected value equal to the link means it is returned untouched, while an empty one means
    // that no URL comes back.
    struct Case {
        const char* region;
        const char* link;
        std::optional<std::string> expected;
    };
    // Holds every part the rewriting deals with. The name segment, mt, sktag and datatag are
    // dropped, the identifier, i and the valid campaign are kept, and the scheme becomes https.
    const std::string app =
        "itms-apps://itunes.apple.com/us/app/ringtones/"
        "id123456?mt=8&i=5&ct=tunavo_track&sktag=0&datatag=e30%3D";
    // In the AR row the storefront turns from us to ar, and "other" is not a valid campaign, so ct
    // becomes "wrapper_" plus the fixture's token "tnv". MX and an empty region end at the us
    // storefront. A store link without an identifier, another host and a mailto link come back
    // unchanged.
    const Case cases[] = {
        {"FR", app.c_str(), "https://itunes.apple.com/gb/app/id123456?at=8r5Tw0&ct=tunavo_track&i=5"},
        // The United Kingdom is reported as "GB"; "UK" stays listed.
        {"GB", app.c_str(), "https://itunes.apple.com/gb/app/id123456?at=8r5Tw0&ct=tunavo_track&i=5"},
        {"UK", app.c_str(), "https://itunes.apple.com/gb/app/id123456?at=8r5Tw0&ct=tunavo_track&i=5"},
        {"AR", "http://itunes.apple.com/us/app/name/id42?mt=8&ct=other&sktag=1",
         "https://itunes.apple.com/ar/app/id42?at=8r5Tw0&ct=wrapper_tnv"},
        {"BR", "https://itunes.apple.com/us/album/song/id77?i=88&ct=tunavo_artist",
         "https://itunes.apple.com/br/album/id77?at=8r5Tw0&ct=tunavo_artist&i=88"},
        {"MX", "https://itunes.apple.com/us/artist/someone/id99",
         "https://itunes.apple.com/us/artist/id99?at=8r5Tw0&ct=wrapper_tnv"},
        {"", "itms-appss://itunes.apple.com/app/id7",
         "https://itunes.apple.com/us/app/id7?at=8r5Tw0&ct=wrapper_tnv"},
        {"FR", "https://itunes.apple.com/us/app/no-identifier?mt=8",
         "https://itunes.apple.com/us/app/no-identifier?mt=8"},
        {"FR", "https://example.com/app/id5?ct=tunavo_track", "https://example.com/app/id5?ct=tunavo_track"},
        {"FR", "mailto:someone@example.com", "mailto:someone@example.com"},
        {"FR", "", std::nullopt},
    };
    auto manager = ALAffiliateManager::sharedManager();
    manager->setValidCampaignsArray(tunavo::testing::ValidCampaigns);
    for (const auto& c : cases) {
        // The region changes between calls on the same manager, so the storefront has to be worked
        // out at each call and not remembered.
        kit::Device::current().setRegionCode(c.region);
        EXPECT_EQ(manager->affiliatedURLWithURL(std::string(c.link)), c.expected)
            << c.region << " " << c.link;
    }
    EXPECT_EQ(manager->affiliatedURLWithURL(std::nullopt), std::nullopt);
}

TEST_F(StoreLinks, TheFallbackCampaignNamesTheCobrandTokenOrUnknown) {
    auto manager = ALAffiliateManager::sharedManager();
    // The campaign is one of ValidCampaigns, so only the list not being set can cause the
    // fallback.
    std::string link = "https://itunes.apple.com/us/app/x/id1?ct=tunavo_track";
    // Without valid campaigns every campaign falls back.
    EXPECT_EQ(manager->affiliatedURLWithURL(link),
              "https://itunes.apple.com/us/app/id1?at=8r5Tw0&ct=wrapper_tnv");
    // An empty token and, further down, a removed one both give "unknown". The manager is not
    // rebuilt in between, so the token is read anew each time.
    kit::Bundle::main()->setInfoValue("ORNAppCobrandToken", "");
    EXPECT_EQ(manager->campaignToken(), "wrapper_unknown");
    kit::Bundle::main()->setInfoValue("ORNAppCobrandToken", kit::Value());
    EXPECT_EQ(manager->affiliatedURLWithURL(link),
              "https://itunes.apple.com/us/app/id1?at=8r5Tw0&ct=wrapper_unknown");
}

TEST_F(StoreLinks, QueryParametersAreReadPairByPair) {
    using Map = std::map<std::string, std::string>;
    struct Case {
        const char* url;
        std::optional<Map> expected;
    };
    // A URL without a query gives an empty map, but a file URL gives no map at all. The last of
    // two equal names wins, a piece without "=" is skipped, and text after a second "=" is cut
    // off, so "a=1=2" gives "1". A plus sign stays a plus. A value that cannot be unescaped also
    // removes the earlier one: "a=1&a=%ZZ" leaves no a.
    const Case cases[] = {
        {"file:///tmp/a?x=1", std::nullopt},
        {"https://h.example/p", Map{}},
        {"https://h.example/p?a=1&a=2", Map{{"a", "2"}}},
        {"https://h.example/p?a=1=2&b=", Map{{"a", "1"}, {"b", ""}}},
        {"https://h.example/p?flag&b=2", Map{{"b", "2"}}},
        {"https://h.example/p?n=%C3%A9t%C3%A9&%C3%A9=x", Map{{"n", "été"}, {"é", "x"}}},
        {"https://h.example/p?q=a+b%2Bc", Map{{"q", "a+b+c"}}},
        {"https://h.example/p?a=1&a=%ZZ&b=2", Map{{"b", "2"}}},
        {"https://h.example/p?%ZZ=1&b=2", Map{{"b", "2"}}},
        {"https://h.example/p??&&a=1?b=2", Map{{"a", "1?b"}}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ALAffiliateManager::sharedManager()->parametersFromURL(std::string(c.url)), c.expected)
            << c.url;
        // The helper has a reader of its own entry point, and both must give the same answer for
        // each row.
        EXPECT_EQ(ACPHelper::parametersFromURL(std::string(c.url)), c.expected) << c.url;
    }
}

TEST_F(StoreLinks, TheStoreSheetSwitchReadsSktagAsTheSystemReadsABoolean) {
    // Leading spaces, one sign and zeros are passed over, and the next character decides: 1 to 9,
    // y or t in either case mean true. So "  +007" is true through its 7, while "00x" stops at x
    // and is false. A missing sktag is false.
    const std::pair<const char*, bool> cases[] = {
        {"?sktag=1", true},   {"?sktag=0", false},   {"?sktag=%20%20+007", true}, {"?sktag=-0", false},
        {"?sktag=yes", true}, {"?sktag=True", true}, {"?sktag=no", false},        {"?sktag=", false},
        {"?other=1", false},  {"?sktag=00x", false},
    };
    for (const auto& [query, expected] : cases) {
        std::string url = std::string("https://itunes.apple.com/us/app/x/id1") + query;
        EXPECT_EQ(ALAffiliateManager::sharedManager()->isEnabledStoreKitForURL(url), expected) << query;
    }
}

TEST_F(StoreLinks, ASoundListsItsLinksWithTitlesAndCampaigns) {
    auto sound = Sound::create();
    // A sound with no links gives no list at all, not an empty one.
    EXPECT_EQ(SoundAffilation::titlesForUrlArray(*sound), std::nullopt);
    EXPECT_EQ(SoundAffilation::urlArray(*sound), std::nullopt);

    sound->setAffilateRingtoneURL("https://itunes.apple.com/us/album/x/id5");
    EXPECT_EQ(SoundAffilation::titlesForUrlArray(*sound),
              std::vector<std::string>{"Get ringtone without sync"});
    EXPECT_EQ(SoundAffilation::urlArray(*sound),
              std::vector<std::string>{"https://itunes.apple.com/us/album/x/id5?ct=tunavo_ringtone"});

    // This link already has a query, so the campaign is joined with "&", where the ringtone link
    // above needed "?".
    sound->setAffilateAuthorInfoURL("https://itunes.apple.com/us/artist/y/id6?mt=1");
    // A link outside the store gets no campaign. The lists below run author, sound, ringtone,
    // although the ringtone link was set first.
    sound->setAffilateSoundInfoURL("https://example.com/track?id=3");
    EXPECT_EQ(SoundAffilation::titlesForUrlArray(*sound),
              (std::vector<std::string>{"Learn more...", "More music...", "Get ringtone without sync"}));
    EXPECT_EQ(SoundAffilation::urlArray(*sound),
              (std::vector<std::string>{"https://itunes.apple.com/us/artist/y/id6?mt=1&ct=tunavo_artist",
                                        "https://example.com/track?id=3",
                                        "https://itunes.apple.com/us/album/x/id5?ct=tunavo_ringtone"}));

    auto empty = Sound::create();
    // An empty text still counts as a link that is set, so it keeps its title and its place in
    // both lists.
    empty->setAffilateSoundInfoURL("");
    EXPECT_EQ(SoundAffilation::titlesForUrlArray(*empty), std::vector<std::string>{"More music..."});
    EXPECT_EQ(SoundAffilation::urlArray(*empty), std::vector<std::string>{""});

    // Type 3 lies past the three kinds of link, and each lookup answers with nothing.
    EXPECT_EQ(SoundAffilation::titleForType(3), std::nullopt);
    EXPECT_EQ(SoundAffilation::affilateParameterForType(3), std::nullopt);
    EXPECT_EQ(SoundAffilation::urlForType(*sound, 3), std::nullopt);
}

}  // namespace
