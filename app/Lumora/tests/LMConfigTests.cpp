/*
 * Checks how the configuration singleton and the device name lookup turn stored values and device
 * settings into what the application reads. A test changes the bundle's file, the keys or the
 * simulated device first, then reads back through the shared instance. Configuration files are
 * looked at again only by a new instance, so a test that changes or removes them must drop the old
 * one before it reads. Device settings need no such reset: the next call already sees them.
 */
#include <gtest/gtest.h>

#include "app/Lumora/LMDeviceInfo.h"
#include "app/Lumora/tests/WallTestSupport.h"
#include "kit/foundation/system/FileManager.h"
#include "kit/foundation/system/Keychain.h"

using namespace tunavo;
using namespace tunavo::walltest;

using WallConfig = WallFixture;

TEST_F(WallConfig, TheBundlesFileIsCopiedOnceAndThenOnlyTheCopyIsRead) {
    LMConfig& config = LMConfig::instance();
    EXPECT_TRUE(kit::FileManager::fileExists(LMConfig::configPath()));
    EXPECT_EQ(config.applicationSDKKey(), std::optional<std::string>(SdkKey));
    // Stored and synchronised before the instance is dropped, so finding DE again below shows that
    // the new instance read the copy.
    config.setObject(kit::Value("DE"), LMConfigKeys::ServerDetectedCountryCode);
    config.synchronize();

    // The bundle's file now disagrees with the copy about the address, and the old address must
    // win.
    kit::Dictionary changed = defaultConfig();
    changed["LMBaseAPIAddress"] = kit::Value("http://elsewhere.invalid/");
    writeBundleConfig(changed);
    LMConfig::resetForTesting();
    EXPECT_EQ(LMConfig::instance().baseAPIAddress()->absoluteString(), ApiAddress);
    EXPECT_EQ(LMConfig::instance().serverDetectedCountryCode(), std::optional<std::string>("DE"));
}

TEST_F(WallConfig, IndexesAreClampedToWhatExists) {
    // A null value stands for a key that is absent from the configuration.
    struct Case {
        kit::Value page;
        kit::Value banner;
        int64_t pageIndex;
        int64_t bannerIndex;
    };
    // A page index that is negative or past the end becomes 0, not the nearest valid one: with two
    // pages, 2 gives 0 and not 1. The banner index has only its lower bound checked here, so -3
    // gives 0 while 5 stays 5.
    const Case cases[] = {
        {kit::Value(-1), kit::Value(-3), 0, 0},
        {kit::Value(2), kit::Value(5), 0, 5},  // two pages: index 2 is past the end
        {kit::Value(1), kit::Value(0), 1, 0},
        {kit::Value(), kit::Value(), 0, 0},
    };
    for (const Case& c : cases) {
        kit::Dictionary config = defaultConfig();
        // Erased first, so that the null row really tests a missing key and not the fixture's
        // default.
        config.erase("LMDefaultPageIndex");
        if (!c.page.isNull()) config["LMDefaultPageIndex"] = c.page;
        if (!c.banner.isNull()) config["LMDefaultBannerIndex"] = c.banner;
        useConfig(config);
        EXPECT_EQ(LMConfig::instance().defaultPageIndex(), c.pageIndex) << c.page.description();
        EXPECT_EQ(LMConfig::instance().defaultBannerIndex(), c.bannerIndex) << c.banner.description();
    }
}

TEST_F(WallConfig, LanguagesAndCountries) {
    // The region is dropped and the case lowered: pt-BR gives pt, EN gives en. Traditional Chinese
    // is the exception with a code of its own, zt, while zh-Hans stays zh.
    const std::pair<const char*, const char*> languages[] = {
        {"zh-Hant-TW", "zt"}, {"zh-Hans", "zh"}, {"EN", "en"}, {"pt-BR", "pt"}};
    for (const auto& [preferred, language] : languages) {
        kit::Device::current().setPreferredLanguages({preferred});
        EXPECT_EQ(LMConfig::instance().language(), language) << preferred;
    }
    LMConfig& config = LMConfig::instance();
    // An empty region means no country at all, yet an address still needs one and gets WW.
    kit::Device::current().setRegionCode("");
    EXPECT_FALSE(config.countryCode().has_value());
    EXPECT_EQ(config.addressCountryCode(), "WW");
    kit::Device::current().setRegionCode("fr");
    EXPECT_EQ(config.countryCode(), std::optional<std::string>("FR"));

    // XX and the empty string count as not detected and fall back to the device's region, FR from
    // above. DE must stay the last row, because the checks after the loop expect it to be the
    // stored value.
    const std::pair<std::optional<std::string>, std::string> stored[] = {
        {"XX", "FR"}, {"", "FR"}, {"DE", "DE"}};
    for (const auto& [value, expected] : stored) {
        config.setObject(kit::Value(value.value_or("")), LMConfigKeys::ServerDetectedCountryCode);
        EXPECT_EQ(config.serverDetectedCountryCode(), std::optional<std::string>(expected));
    }
    // Neither an empty nor an absent country may overwrite the DE left by the loop.
    config.setServerDetectedCountryCode(std::string(""));
    config.setServerDetectedCountryCode(std::nullopt);
    EXPECT_EQ(config.serverDetectedCountryCode(), std::optional<std::string>("DE"));
    // Storing a null value does not erase the key either.
    config.setObject(kit::Value(), LMConfigKeys::ServerDetectedCountryCode);
    EXPECT_EQ(config.objectForKey(LMConfigKeys::ServerDetectedCountryCode), kit::Value("DE"));
}

TEST_F(WallConfig, AdvertisingIdentifierIsZerosWhenTrackingIsOff) {
    kit::Device::current().setAdvertisingIdentifier("abcdef01-2345-6789-abcd-ef0123456789");
    EXPECT_EQ(LMConfig::instance().advertisingIdentifier(), "ABCDEF01-2345-6789-ABCD-EF0123456789");
    kit::Device::current().setAdvertisingIdentifier(std::nullopt);
    EXPECT_EQ(LMConfig::instance().advertisingIdentifier(), "00000000-0000-0000-0000-000000000000");
}

TEST_F(WallConfig, TheDownloadFlagLivesInTheKeychainUnderTheSdkKey) {
    LMConfig& config = LMConfig::instance();
    EXPECT_FALSE(config.isDownloadReported());
    config.setIsDownloadReported(true);
    EXPECT_TRUE(config.isDownloadReported());
    // Read past LMConfig, to pin the stored form: the text 1, filed under the SDK key.
    EXPECT_EQ(kit::Keychain::stringForKey(SdkKey, "isDownloadReported"), std::optional<std::string>("1"));
}

TEST_F(WallConfig, WithoutAConfigurationNothingHasAnAddress) {
    // Both files have to go: the copy alone would still be read, and the bundle's file alone would
    // be copied again. The reset then drops what was already loaded.
    std::filesystem::remove(bundleFolder + "/Lumora-Config.plist");
    std::filesystem::remove(LMConfig::configPath());
    LMConfig::resetForTesting();
    EXPECT_FALSE(LMConfig::instance().baseContentAddress().has_value());
    EXPECT_TRUE(LMConfig::instance().lumoraPages().empty());
    EXPECT_FALSE(LMConfig::instance().applicationAESKey().has_value());
}

TEST_F(WallConfig, MachineNames) {
    // A model missing from the table is named by the idiom, and an unspecified idiom is treated as
    // a phone, which is why Watch1,1 ends as Unknown iPhone.
    const std::tuple<const char*, kit::InterfaceIdiom, const char*> cases[] = {
        {"iPhone7,2", kit::InterfaceIdiom::Phone, "iPhone 6"},
        {"iPad4,8", kit::InterfaceIdiom::Pad, "iPad Mini 3rd gen"},
        {"x86_64", kit::InterfaceIdiom::Phone, "Simulator"},
        {"iPhone99,1", kit::InterfaceIdiom::Phone, "Unknown iPhone"},
        {"iPad99,1", kit::InterfaceIdiom::Pad, "Unknown iPad"},
        {"Watch1,1", kit::InterfaceIdiom::Unspecified, "Unknown iPhone"},
    };
    for (const auto& [machine, idiom, name] : cases) {
        kit::Device::current().setModelIdentifier(machine);
        kit::Device::current().setIdiom(idiom);
        EXPECT_EQ(LMDeviceInfo::lmDevice(), name) << machine;
    }
}
