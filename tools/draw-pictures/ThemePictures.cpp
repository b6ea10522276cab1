// The theme sound picker's Done button, for phones and tablets, in its normal and pressed looks: a rounded
// button face (the button writes its own "Done" over it), darker when pressed. Each is the size of the
// header's button frame: 66 x 40 points on phones, 100 x 60 on tablets.
#include "tools/draw-pictures/Pictures.h"

namespace tunavo::pictures {

namespace {

constexpr Rgb NormalFace{0.2, 0.62, 0.32};
constexpr Rgb PressedFace{0.12, 0.4, 0.2};
constexpr Rgb Edge{0.08, 0.25, 0.12};

struct ButtonSize {
    double width, height;
};
constexpr ButtonSize PhoneDoneButton{66, 40}, TabletDoneButton{100, 60};

Picture doneButton(const std::string& name, ButtonSize size, bool pressed) {
    return {name, size.width, size.height, [pressed](Canvas& c) {
                const double radius = c.height() * 0.2;
                const Box face = c.bounds().inset(c.height() * 0.08);
                c.fillBox(face, pressed ? PressedFace : NormalFace, radius);
                c.strokeBox(face, Edge, 1, radius);
            }};
}

}  // namespace

void addThemePictures(std::vector<Picture>& out) {
    out.push_back(doneButton("done-phone", PhoneDoneButton, false));
    out.push_back(doneButton("done_over-phone", PhoneDoneButton, true));
    out.push_back(doneButton("done-pad", TabletDoneButton, false));
    out.push_back(doneButton("done_over-pad", TabletDoneButton, true));
}

}  // namespace tunavo::pictures
