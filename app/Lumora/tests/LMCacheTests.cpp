/*
 * Checks how page caches are built from content baked into the bundle, kept from run to run,
 * rebuilt after a language change and filled item by item. The fixture writes a small baked bundle
 * before each test, and the first request for a page's prime cache in a run does the building or
 * the clearing up. Items lie in numbered folders on disk, while the number in use is stored in the
 * configuration. Tests of a later run therefore change both, write the configuration out, and only
 * then reset the two shared objects.
 */
#include <gtest/gtest.h>

#include "app/Lumora/LMCache.h"
#include "app/Lumora/LMCacheManager.h"
#include "app/Lumora/LMPageExpert.h"
#include "app/Lumora/tests/WallTestSupport.h"
#include "kit/foundation/system/FileManager.h"

using namespace tunavo;
using namespace tunavo::walltest;
namespace fs = std::filesystem;

namespace {

// Serves twice: its digest names the baked file, and the address itself is the key for looking the
// picture up.
constexpr const char* BakedImage = "http://lumora-content.invalid/help/logo.png";

class Caches : public WallFixture {
protected:
    void SetUp() override {
        // Must come first, because bundleFolder belongs to the base fixture.
        WallFixture::SetUp();
        const std::string baked = bundleFolder + "/LumoraBaked/iphone";
        // Baked files are named by the digest of their address, just like cached items.
        kit::testing::writeText(baked + "/Help/" + LMCache::sha256HashFromString(BakedImage), "png bytes");
        kit::testing::writeText(baked + "/Help/EN.json", R"({"html":"<p>baked help</p>","files":[]})");
        // Two banners share one group here, so that a test can see the group reduced to one.
        kit::testing::writeText(baked + "/More/WW.json", R"({"pageNumber":"1","slots":{"standard":[
            {"banners":{"en":[{"banner_id":"A","type":"premium"},{"banner_id":"B","type":"premium"}]}}]}})");
    }
    static std::string pageFolder(const std::string& page) {
        return LMCacheManager::rootCachesDirectory() + "/" + page;
    }
    static std::vector<std::string> folders(const std::string& page) {
        std::vector<std::string> names;
        // A page without a folder gives an empty list; iterating over a missing directory would
        // throw.
        if (!fs::exists(pageFolder(page))) return names;
        for (const auto& entry : fs::directory_iterator(pageFolder(page)))
            names.push_back(entry.path().filename());
        // Directory iteration has no defined order, so the names are sorted before they are
        // compared.
        std::sort(names.begin(), names.end());
        return names;
    }
    static kit::Url url(const std::string& text) { return *kit::Url::parse(text); }
    // A missing number reads as 0, which is distinct from the first cache's number of 1.
    static int64_t storedID(const std::string& page) {
        return LMConfig::instance().objectForKey("lmPrimeCacheID_" + page).asInteger().value_or(0);
    }
    // A new run of the application: the stores are read again from disk.
    static void relaunch() {
        // Both objects are dropped, so changes to the configuration that have not been
        // synchronized are lost, as they would be in a real restart.
        LMConfig::resetForTesting();
        LMCacheManager::resetForTesting();
    }
};

}  // namespace

TEST_F(Caches, AFreshInstallBuildsCacheOneFromBakedContent) {
    auto help = LMCacheManager::instance().primeCacheForKey(std::string("Help"));
    ASSERT_NE(help, nullptr);
    EXPECT_EQ(help->cacheID(), 1);
    EXPECT_EQ(storedID("Help"), 1);
    EXPECT_EQ(help->cachedResourceDataForURL(url(BakedImage)),
              std::optional<kit::Data>(textBytes("png bytes")));
    // Baked items carry the fixed BakedDate and not the time at which they were copied.
    EXPECT_EQ(help->cacheDateForResourceWithURL(url(BakedImage))->sinceEpoch, BakedDate);
    auto html = help->cachedResourceDataForURL(*LMPageExpert::instance().internalURLForPage("Help", "html"));
    EXPECT_EQ(html, std::optional<kit::Data>(textBytes("<p>baked help</p>")));
    const LMConfig& config = LMConfig::instance();
    // These values record the conditions the cache was built under. The language is compared in a
    // later run, where a difference leads to a rebuild.
    EXPECT_EQ(config.objectForKey("LMStoredLanguage"), kit::Value("en"));
    EXPECT_EQ(config.objectForKey("LMStoredApplicationBundleVersion"), kit::Value("2.4"));
    EXPECT_EQ(config.objectForKey("LMStoredScreenInfo"), kit::Value("375x667@2x"));
    // The comparison is by pointer: a second request returns the same cache object and builds
    // nothing new.
    EXPECT_EQ(LMCacheManager::instance().primeCacheForKey(std::string("Help")), help);
    EXPECT_EQ(LMCacheManager::instance().primeCacheForKey(std::nullopt), nullptr);

    auto more = LMCacheManager::instance().primeCacheForKey(std::string("More"));
    const kit::Value banners =
        more->archivedValueForURL(*LMPageExpert::instance().internalURLForPage("More", "banners"));
    ASSERT_NE(banners.array(), nullptr);
    ASSERT_EQ(banners.array()->size(), 1u);  // one banner per group
    EXPECT_FALSE(more->archivedValueForURL(
                         *LMPageExpert::instance().internalURLForPage("More", "lumoraInfo"))["pageNumber"]
                     .isNull());
}

// The first request creates cache 1, and folders 2 to 4 are then planted with 3 stored as the
// prime number. After the relaunch 1, 2 and 4 are gone. The folder of "More" survives because that
// page has not been requested in this run.
TEST_F(Caches, ALaterRunKeepsItsPrimeCacheAndRemovesTheOthers) {
    LMCacheManager::instance().primeCacheForKey(std::string("Help"));
    for (int id : {2, 3, 4})
        kit::testing::writeText(pageFolder("Help") + "/" + std::to_string(id) + "/item", "x");
    kit::testing::writeText(pageFolder("More") + "/2/item", "other page");
    LMConfig::instance().setObject(kit::Value(3), "lmPrimeCacheID_Help");
    LMConfig::instance().synchronize();
    relaunch();
    auto help = LMCacheManager::instance().primeCacheForKey(std::string("Help"));
    EXPECT_EQ(help->cacheID(), 3);
    EXPECT_EQ(folders("Help"), std::vector<std::string>{"3"});
    EXPECT_EQ(folders("More"), std::vector<std::string>{"2"});
}

TEST_F(Caches, AChangedLanguageErasesEverythingOnceAndRebuildsUnderTheStoredID) {
    LMCacheManager::instance().primeCacheForKey(std::string("Help"));
    kit::testing::writeText(pageFolder("Help") + "/3/item", "x");
    LMConfig::instance().setObject(kit::Value(3), "lmPrimeCacheID_Help");
    LMConfig::instance().synchronize();
    relaunch();
    // Changed before the first request of the new run, which is when the difference from the
    // stored language is noticed.
    kit::Device::current().setPreferredLanguages({"de"});
    auto help = LMCacheManager::instance().primeCacheForKey(std::string("Help"));
    EXPECT_EQ(help->cacheID(), 3);
    // Cache 3 keeps its number but not its contents: the planted item is gone and the baked
    // picture has been put back.
    EXPECT_FALSE(fs::exists(pageFolder("Help") + "/3/item"));
    EXPECT_TRUE(help->isCachedResourcePresentForURL(url(BakedImage)));
    EXPECT_EQ(LMConfig::instance().objectForKey("LMStoredLanguage"), kit::Value("de"));
    // Written after the rebuild to show that a second request in the same language does not erase
    // again.
    kit::testing::writeText(pageFolder("Help") + "/3/kept", "y");
    LMCacheManager::instance().primeCacheForKey(std::string("Help"));
    EXPECT_TRUE(fs::exists(pageFolder("Help") + "/3/kept"));
}

TEST_F(Caches, ItemsAreNamedByDigestAndWrittenWithoutTouchingSharedLinks) {
    // The two caches belong to one page but have different numbers, so they are separate folders
    // that can hold the same address.
    LMCache prime("Help", 1);
    LMCache temp("Help", 2);
    const auto a = url("http://lumora-content.invalid/a.css");
    EXPECT_EQ(prime.cachePathForURL(a),
              prime.cacheDirectory() + "/" + LMCache::sha256HashFromString(a.absoluteString()));
    EXPECT_EQ(prime.cachePathForURL(a), prime.cachePathForURL(url("http://lumora-content.invalid/a.css")));
    // The digest covers the whole address including its fragment, so "#x" makes it a different
    // item.
    EXPECT_NE(prime.cachePathForURL(a), prime.cachePathForURL(url("http://lumora-content.invalid/a.css#x")));
    EXPECT_EQ(LMCache::sha256HashFromString("abc"),
              "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");

    prime.addResourceToCachedContentWithURL(a, textBytes("old"), kit::Date{1000});
    EXPECT_EQ(prime.cacheDateForResourceWithURL(a)->sinceEpoch, 1000);
    prime.shareCachedResourceWithURL(a, temp);
    EXPECT_EQ(temp.cachedResourceDataForURL(a), std::optional<kit::Data>(textBytes("old")));
    // Sharing links both caches to the same stored bytes. The new item has to replace the link,
    // since writing through it would change the prime cache as well.
    temp.addResourceToCachedContentWithURL(a, textBytes("new"), std::nullopt);
    EXPECT_EQ(prime.cachedResourceDataForURL(a), std::optional<kit::Data>(textBytes("old")));

    // Sharing never replaces what the target has, and a missing source shares nothing.
    prime.shareCachedResourceWithURL(a, temp);
    EXPECT_EQ(temp.cachedResourceDataForURL(a), std::optional<kit::Data>(textBytes("new")));
    const auto missing = url("http://lumora-content.invalid/missing");
    prime.shareCachedResourceWithURL(missing, temp);
    EXPECT_FALSE(temp.isCachedResourcePresentForURL(missing));

    temp.erase();
    // Erasing removes only this cache's own entries, and the item it once shared remains in the
    // other one.
    EXPECT_TRUE(temp.isEmpty());
    EXPECT_TRUE(prime.isCachedResourcePresentForURL(a));
}

TEST_F(Caches, ABakedDocumentThatIsNotAnObjectGivesTheFilesAlone) {
    // Replaces the fixture's document before the first request, which is when baked content is
    // read. Its top level is an array, so the "html" inside it is not picked up, while the picture
    // is a separate file and still arrives.
    kit::testing::writeText(bundleFolder + "/LumoraBaked/iphone/Help/EN.json",
                            R"([{"html":"<p>array</p>"}])");
    auto help = LMCacheManager::instance().primeCacheForKey(std::string("Help"));
    EXPECT_TRUE(help->isCachedResourcePresentForURL(url(BakedImage)));
    EXPECT_FALSE(
        help->isCachedResourcePresentForURL(*LMPageExpert::instance().internalURLForPage("Help", "html")));
}
