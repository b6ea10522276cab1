/*
 * Runs a table of screens through WaveformGraphConfig and checks the sizes it derives from them.
 * Each row writes an idiom and a screen size to the shared kit::Device and then calls the static
 * functions, which take no arguments, so the device must be set before they are read.
 */
#include <gtest/gtest.h>

#include "app/Views/SoundProcessingViews/WaveformGraphConfig.h"
#include "kit/foundation/system/Device.h"

using namespace tunavo;

namespace {

struct ScreenCase {
    kit::InterfaceIdiom idiom;
    double width;
    double height;
    float graphHeight;
    float boarderOffset;
    float ribbon;
};

class WaveformGraphConfigTest : public ::testing::Test {
protected:
    // The device outlives the test, so the last row's screen would otherwise still be set for
    // whatever runs next.
    void TearDown() override { kit::Device::current().reset(); }
};

}  // namespace

TEST_F(WaveformGraphConfigTest, SizesFollowIdiomAndScreen) {
    // Each ribbon is the width less twice the border offset, rounded up: 375 - 48 = 327, and 768 -
    // 92 = 676 on the pad. The phone heights step on screen height alone: 320 wide gives 68, 150
    // or 164.
    const ScreenCase cases[] = {
        {kit::InterfaceIdiom::Phone, 320, 480, 68, 24, 272},
        {kit::InterfaceIdiom::Phone, 320, 568, 68, 24, 272},
        {kit::InterfaceIdiom::Phone, 375, 667, 150, 24, 327},
        {kit::InterfaceIdiom::Phone, 414, 736, 164, 24, 366},
        {kit::InterfaceIdiom::Phone, 320, 600, 68, 24, 272},   // exactly 600 is not above it
        {kit::InterfaceIdiom::Phone, 320, 700, 150, 24, 272},  // exactly 700 is not above it
        {kit::InterfaceIdiom::Phone, 320, 601, 150, 24, 272},
        {kit::InterfaceIdiom::Phone, 320, 701, 164, 24, 272},
        {kit::InterfaceIdiom::Unspecified, 375, 667, 150, 24, 327},  // no idiom counts as a phone
        {kit::InterfaceIdiom::Pad, 768, 1024, 134, 46, 676},
        {kit::InterfaceIdiom::Phone, 320.5, 480, 68, 24, 273},  // the ribbon rounds up
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << int(c.idiom) << " " << c.width << "x" << c.height);
        kit::Device::current().setIdiom(c.idiom);
        kit::Device::current().setScreenSize({c.width, c.height});
        EXPECT_EQ(WaveformGraphConfig::graphHeight(), c.graphHeight);
        EXPECT_EQ(WaveformGraphConfig::boarderOffset(), c.boarderOffset);
        EXPECT_EQ(WaveformGraphConfig::fullScreenRibbonStretch(), c.ribbon);
        // The share is taken from the rounded ribbon: 273 gives 180.18, while 272.5 would give
        // 179.85 and fail.
        EXPECT_FLOAT_EQ(WaveformGraphConfig::defaultRibbonMaxStretch(), float(c.ribbon * 0.66));
        EXPECT_EQ(WaveformGraphConfig::peakOffset(), 2.0f);
        EXPECT_EQ(WaveformGraphConfig::penWidth(), 1.0f);
    }
}
