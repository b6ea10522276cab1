/*
 * Checks the values the process-wide Device reports, what is derived from them, and that one can
 * be read while another thread writes it. The tests share the single object behind
 * Device::current(), so each ends with reset() to give the next one the defaults it expects.
 */
#include <gtest/gtest.h>

#include <thread>

#include "kit/foundation/system/Device.h"

namespace {

using kit::Device;

TEST(Device, DefaultsAreAPhoneOnSystem93AndResetRestoresThem) {
    Device& device = Device::current();
    // Values are moved off their defaults first, so that the checks below can pass only if reset()
    // puts them back.
    device.setIdiom(kit::InterfaceIdiom::Pad);
    device.setSystemVersion("8.4");
    device.setAdvertisingIdentifier(std::nullopt);
    device.setPreferredLanguages({});
    device.setRegionCode("");
    device.reset();

    EXPECT_EQ(device.idiom(), kit::InterfaceIdiom::Phone);
    EXPECT_EQ(device.screenSize().width, 375);
    EXPECT_EQ(device.screenSize().height, 667);
    EXPECT_EQ(device.screenScale(), 2);
    EXPECT_EQ(device.systemVersion(), "9.3");
    EXPECT_EQ(device.systemName(), "iPhone OS");
    EXPECT_EQ(device.preferredLanguages(), std::vector<std::string>{"en"});
    EXPECT_EQ(device.regionCode(), "US");
    EXPECT_EQ(device.localeIdentifier(), "en_US");
    EXPECT_EQ(device.timeZone(), "UTC");
    ASSERT_TRUE(device.advertisingIdentifier());
    EXPECT_EQ(device.advertisingIdentifier()->size(), 36u);
}

TEST(Device, SystemInfoAnswersTheModelNames) {
    Device& device = Device::current();
    device.setModelIdentifier("iPhone7,2");
    struct Case {
        const char* name;
        const char* value;
    };
    // hw.machine follows the identifier set above, while hw.model answers a value this test did
    // not set. An unknown or empty name gives an empty string.
    const Case cases[] = {{"hw.machine", "iPhone7,2"}, {"hw.model", "N71AP"}, {"hw.unknown", ""}, {"", ""}};
    for (const auto& c : cases) {
        EXPECT_EQ(device.systemInfo(c.name), c.value) << c.name;
    }
    device.reset();
}

TEST(Device, LocaleIdentifierJoinsLanguageAndRegion) {
    struct Case {
        std::vector<std::string> languages;
        const char* region;
        const char* identifier;
    };
    // Only the first language counts, and only its part before the first hyphen: zh-Hans-CN with
    // CN gives zh_CN. Without a region there is no underscore, and without languages en is used.
    const Case cases[] = {
        {{"en"}, "US", "en_US"},
        {{"de-AT", "en"}, "AT", "de_AT"},
        {{"zh-Hans-CN"}, "CN", "zh_CN"},
        {{"fr"}, "", "fr"},
        {{}, "GB", "en_GB"},
    };
    Device& device = Device::current();
    for (const auto& c : cases) {
        device.setPreferredLanguages(c.languages);
        device.setRegionCode(c.region);
        EXPECT_EQ(device.localeIdentifier(), c.identifier);
    }
    device.reset();
}

TEST(Device, ValuesMayBeReadWhileAnotherThreadSetsThem) {
    Device& device = Device::current();
    std::thread writer([&] {
        for (int i = 0; i < 2000; ++i) device.setSystemVersion(i % 2 ? "9.0" : "10.3.1");
    });
    for (int i = 0; i < 2000; ++i) {
        std::string version = device.systemVersion();
        // 9.3 is the default, seen until the writer's first call. The two written values differ in
        // length, so a half-written string would match none of the three.
        ASSERT_TRUE(version == "9.3" || version == "9.0" || version == "10.3.1") << version;
    }
    writer.join();
    device.reset();
}

}  // namespace
