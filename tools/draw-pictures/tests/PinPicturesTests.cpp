// The trim pins' flags: all eight names the strip asks for, each fitting the pin's flag space beside the
// line (phone pins 46 x 30 above the waveform, tablet pins 86 x 53), the selected flag no smaller.
#include <gtest/gtest.h>

#include <map>

#include "tools/draw-pictures/Pictures.h"

namespace tunavo::pictures {
namespace {

TEST(PinPictures, EveryFlagTheStripAsksForFitsBesideThePinsLine) {
    std::map<std::string, Picture> byName;
    for (auto& picture : allPictures()) byName[picture.name] = picture;
    const struct {
        const char* suffix;
        double halfPin, flagSpace;
    } devices[] = {{"-phone", 23, 30}, {"-pad", 43, 53}};
    for (const auto& d : devices) {
        for (const char* pin : {"a", "b"}) {
            SCOPED_TRACE(std::string(pin) + d.suffix);
            const std::string selectedName = std::string(pin[0] == 'a' ? "A_sel" : "B_sel") + d.suffix;
            ASSERT_EQ(byName.count(pin + std::string(d.suffix)), 1u);
            ASSERT_EQ(byName.count(selectedName), 1u);
            const Picture& normal = byName[pin + std::string(d.suffix)];
            const Picture& selected = byName[selectedName];
            EXPECT_LE(selected.width, d.halfPin);
            EXPECT_LE(selected.height, d.flagSpace);
            EXPECT_GE(selected.height, normal.height);
            EXPECT_GE(selected.width, normal.width);
        }
    }
}

}  // namespace
}  // namespace tunavo::pictures
