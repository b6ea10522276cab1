/*
 * Checks the static device queries against the one shared kit::Device. A test first sets a
 * property on that device, such as the system version, model identifier, idiom or screen size, and
 * then calls queries that are not handed the device and must find the value there themselves. The
 * expectations run over tables of cases, with SCOPED_TRACE naming the row that failed. Because the
 * device outlives a test, whatever a row sets also stays for the next row until the fixture resets
 * it, so a row has to set each property its result depends on.
 */
#include <gtest/gtest.h>

#include <compare>
#include <string>

#include "app/Promotion/ORNDeviceAdditions.h"
#include "kit/foundation/system/Device.h"

using namespace tunavo;

namespace {

using D = ORNDeviceAdditions;
using kit::InterfaceIdiom;

// Every test leaves the shared device as it found it.
class ORNDeviceAdditionsTest : public ::testing::Test {
protected:
    // GoogleTest calls this after a failed assertion too, so a failing test cannot pass its
    // version or screen on to the next one.
    void TearDown() override { device().reset(); }
    static kit::Device& device() { return kit::Device::current(); }
};

TEST_F(ORNDeviceAdditionsTest, SystemVersionComparesRunsOfDigitsAsNumbers) {
    struct Case {
        const char* system;
        const char* argument;
        std::strong_ordering expected;  // the system against the argument
    };
    // The pair 8.10 and 8.9 separates numeric from text order: as numbers 10 > 9, while as text
    // '1' sorts before '9'. The twenty-digit pair is too large for a signed 64-bit integer and
    // differs only in its last digits, so a conversion that overflows or rounds would give the
    // wrong order.
    const Case cases[] = {
        {"9.0", "9.0", std::strong_ordering::equal},
        {"9.1", "9.0", std::strong_ordering::greater},
        {"8.4", "9.0", std::strong_ordering::less},
        {"8.10", "8.9", std::strong_ordering::greater},
        {"8.9", "8.10", std::strong_ordering::less},
        {"10.0", "9.3", std::strong_ordering::greater},
        {"9.0.1", "9.0", std::strong_ordering::greater},
        {"9.0", "9.0.1", std::strong_ordering::less},
        // A version is later than its own prefix, so "9.0" and "9" are not the same version.
        {"9.0", "9", std::strong_ordering::greater},
        {"8.3", "8.3.0", std::strong_ordering::less},
        {"12345678901234567890.1", "12345678901234567889.9", std::strong_ordering::greater},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.system) + " against " + c.argument);
        device().setSystemVersion(c.system);
        // All five answers follow from the one expected ordering. For "8.4" against "9.0" it is
        // less, so the last two queries must be true and the first three false; a query that
        // disagrees with its siblings fails here.
        EXPECT_EQ(D::orn_systemVersionEqualTo(c.argument), c.expected == 0);
        EXPECT_EQ(D::orn_systemVersionGreaterThan(c.argument), c.expected > 0);
        EXPECT_EQ(D::orn_systemVersionGreaterThanOrEqualTo(c.argument), c.expected >= 0);
        EXPECT_EQ(D::orn_systemVersionLessThan(c.argument), c.expected < 0);
        EXPECT_EQ(D::orn_systemVersionLessThanOrEqual(c.argument), c.expected <= 0);
    }
}

TEST_F(ORNDeviceAdditionsTest, ModelNamesComeFromTheTableOrTheSimulatorRule) {
    struct Case {
        const char* identifier;
        double screenWidth;
        const char* expected;
    };
    // An identifier that is neither in the table nor a simulator comes back unchanged, as
    // "iPhone9,1", "x86_32" and the empty text do. For the simulator identifiers the screen width
    // decides: 767 still gives the phone name and 768 the tablet name.
    const Case cases[] = {
        {"iPad4,9", 768, "iPad Mini 3rd gen (Cellular)"},
        {"iPad4,8", 768, "iPad Mini 3rd gen (Cellular)"},
        {"iPhone7,2", 375, "iPhone 6"},
        {"iPhone3,2", 320, "iPhone 4 (GSM Rev A)"},
        {"iPod1,1", 320, "iPod Touch 1st gen"},
        {"iPad5,4", 768, "iPad Air 2 (Cellular)"},
        {"", 375, ""},
        {"iPhone9,1", 375, "iPhone9,1"},
        {"x86_64", 375, "iPhone Simulator"},
        {"x86_64", 768, "iPad Simulator"},
        {"i386", 767, "iPhone Simulator"},
        {"i386", 1024, "iPad Simulator"},
        {"x86_32", 375, "x86_32"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.identifier);
        // The height is 1.5 times the width, so the width stays the shorter side; 768 gives a
        // screen of 768 by 1152.
        device().setScreenSize({c.screenWidth, c.screenWidth * 1.5});
        EXPECT_EQ(D::orn_modelNameForModelIdentifier(c.identifier), c.expected);
    }
}

TEST_F(ORNDeviceAdditionsTest, ModelQueriesReadTheDevicesSystemInformation) {
    // The two identifiers differ, so a query that reads the wrong one is caught. An unknown system
    // information name has to give empty text.
    device().setModelIdentifier("iPhone7,1");
    device().setInternalModelIdentifier("N56AP");
    EXPECT_EQ(D::orn_getSysInfoByName("hw.machine"), "iPhone7,1");
    EXPECT_EQ(D::orn_getSysInfoByName("kern.nothing"), "");
    EXPECT_EQ(D::orn_modelIdentifier(), "iPhone7,1");
    EXPECT_EQ(D::orn_internalModelIdentifier(), "N56AP");
    EXPECT_EQ(D::orn_modelName(), "iPhone 6 Plus");
    EXPECT_FALSE(D::orn_isSimulator());
}

TEST_F(ORNDeviceAdditionsTest, DeviceFamilyFollowsTheModelIdentifier) {
    // The family follows the start of the identifier: 0 for a phone, 1 for an iPod, 2 for a
    // tablet. Simulators, empty text and other devices share 3.
    const std::pair<const char*, int> cases[] = {
        {"iPhone7,2", 0}, {"iPod5,1", 1}, {"iPad4,9", 2}, {"x86_64", 3}, {"", 3}, {"AppleTV5,3", 3},
    };
    for (const auto& [identifier, family] : cases) {
        SCOPED_TRACE(identifier);
        device().setModelIdentifier(identifier);
        EXPECT_EQ(D::orn_deviceFamily(), family);
    }
}

TEST_F(ORNDeviceAdditionsTest, PhoneScreenClassesCountEitherOrientationButNeverATablet) {
    struct Case {
        InterfaceIdiom idiom;
        double width;
        double height;
        bool is35, is5, is6, is6Plus;
    };
    // Sizes appear both upright and turned, as 320x568 and 568x320 must give the same class. The
    // idiom matters too: 320x568 on a Pad matches no class, while an Unspecified idiom is treated
    // like a phone. A phone of 768x1024 fits none of them.
    const Case cases[] = {
        {InterfaceIdiom::Phone, 320, 480, true, false, false, false},
        {InterfaceIdiom::Phone, 480, 320, true, false, false, false},
        {InterfaceIdiom::Phone, 320, 568, false, true, false, false},
        {InterfaceIdiom::Phone, 568, 320, false, true, false, false},
        {InterfaceIdiom::Phone, 375, 667, false, false, true, false},
        {InterfaceIdiom::Phone, 667, 375, false, false, true, false},
        {InterfaceIdiom::Phone, 414, 736, false, false, false, true},
        {InterfaceIdiom::Phone, 736, 414, false, false, false, true},
        {InterfaceIdiom::Phone, 768, 1024, false, false, false, false},
        {InterfaceIdiom::Unspecified, 320, 568, false, true, false, false},
        {InterfaceIdiom::Pad, 320, 568, false, false, false, false},
        {InterfaceIdiom::Pad, 768, 1024, false, false, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message()
                     << "idiom " << static_cast<int>(c.idiom) << ", " << c.width << "x" << c.height);
        device().setIdiom(c.idiom);
        device().setScreenSize({c.width, c.height});
        EXPECT_EQ(D::orn_isIPhone35(), c.is35);
        EXPECT_EQ(D::orn_isIPhone5(), c.is5);
        EXPECT_EQ(D::orn_isIPhone6(), c.is6);
        EXPECT_EQ(D::orn_isIPhone6Plus(), c.is6Plus);
    }
}

TEST_F(ORNDeviceAdditionsTest, TabletAndRetinaFollowIdiomAndScale) {
    struct Case {
        InterfaceIdiom idiom;
        double scale;
        bool isIPad;
        bool isRetina;
    };
    // Scale 1 is not retina, while 2 and 3 both are, so an exact comparison with 2 would fail the
    // third row. An Unspecified idiom is not a tablet.
    const Case cases[] = {
        {InterfaceIdiom::Pad, 1, true, false},
        {InterfaceIdiom::Phone, 2, false, true},
        {InterfaceIdiom::Unspecified, 3, false, true},
        {InterfaceIdiom::Phone, 1, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "idiom " << static_cast<int>(c.idiom) << ", scale " << c.scale);
        device().setIdiom(c.idiom);
        device().setScreenScale(c.scale);
        EXPECT_EQ(D::orn_isIPad(), c.isIPad);
        EXPECT_EQ(D::orn_isRetina(), c.isRetina);
    }
}

}  // namespace
