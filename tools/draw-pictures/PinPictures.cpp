// The trim pins' flags, for phones and tablets: "a" (left) and "b" (right) in their normal look, "A_sel" and
// "B_sel" when selected. A flag is a rounded tab with its letter; the pin draws its own line, so the left
// flag's straight edge is on its right (it hangs left of the line) and the right flag's on its left. The
// selected flag is a little larger and in the highlight colour, so the pin the wheel moves stands out. Each
// fits the pin's flag space above the waveform: 30 points on phones, 53 on tablets.
#include "tools/draw-pictures/Pictures.h"

namespace tunavo::pictures {

namespace {

constexpr Rgb NormalFlag{0.96, 0.96, 0.97};
constexpr Rgb NormalLetter = colors::Ink;
constexpr Rgb SelectedFlag = colors::Highlight;
constexpr Rgb SelectedLetter = colors::Black;

struct FlagSize {
    double width, height;
};
constexpr FlagSize PhoneNormal{20, 26}, PhoneSelected{22, 30};
constexpr FlagSize TabletNormal{38, 46}, TabletSelected{42, 53};

// A tab rounded on the side away from the line, square on the line's side.
void drawFlag(Canvas& c, const char* letter, bool lineOnRight, Rgb fill, Rgb ink) {
    const double w = c.width(), h = c.height();
    const double radius = h * 0.3;
    c.fillBox(c.bounds(), fill, radius);
    // Square off the line's side.
    c.fillBox(Box{lineOnRight ? w - radius : 0, 0, radius, h}, fill);
    c.strokeBox(c.bounds().inset(0.5), colors::Ink, 1, radius * 0.8);
    c.text(letter, w / 2, h / 2, h * 0.6, ink);
}

Picture flag(const std::string& name, FlagSize size, const char* letter, bool lineOnRight, bool selected) {
    return {name, size.width, size.height, [letter, lineOnRight, selected](Canvas& c) {
                drawFlag(c, letter, lineOnRight, selected ? SelectedFlag : NormalFlag,
                         selected ? SelectedLetter : NormalLetter);
            }};
}

}  // namespace

void addPinPictures(std::vector<Picture>& out) {
    const struct {
        const char* suffix;
        FlagSize normal, selected;
    } devices[] = {{"-phone", PhoneNormal, PhoneSelected}, {"-pad", TabletNormal, TabletSelected}};
    for (const auto& d : devices) {
        out.push_back(flag(std::string("a") + d.suffix, d.normal, "A", true, false));
        out.push_back(flag(std::string("A_sel") + d.suffix, d.selected, "A", true, true));
        out.push_back(flag(std::string("b") + d.suffix, d.normal, "B", false, false));
        out.push_back(flag(std::string("B_sel") + d.suffix, d.selected, "B", false, true));
    }
}

}  // namespace tunavo::pictures
