/*
 * Masks a control to a right-pointing arrow drawn once from the loaded frame, with a point whose
 * depth is a device-dependent share of the height.
 */
#include "app/Shell/TNVArrowControl.h"

#include "kit/foundation/system/Device.h"
#include "kit/runtime/Class.h"
#include "kit/ui/Layer.h"

namespace tunavo {

KIT_DEFINE_CLASS(TNVArrowControl, "TNVArrowControl")

namespace {
// Point depth per height: phones 20 of 44, tablets 35 of 69.
constexpr double PhoneDepth = 20, PhoneHeight = 44;
constexpr double TabletDepth = 35, TabletHeight = 69;
}  // namespace

// The fixed ratio keeps the angle of the point the same at any height: a phone control 88 points
// high gets 88 * 20 / 44 = 40.
double TNVArrowControl::pointDepth(double height) {
    if (kit::Device::current().idiom() == kit::InterfaceIdiom::Pad)
        return height * TabletDepth / TabletHeight;
    return height * PhoneDepth / PhoneHeight;
}

void TNVArrowControl::awakeFromNib() {
    Control::awakeFromNib();
    setClipsToBounds(true);
    double w = frame().width(), h = frame().height(), d = pointDepth(h);
    kit::ui::Path arrow;
    arrow.moveTo({0, 0});
    arrow.lineTo({w - d, 0});
    arrow.lineTo({w, h / 2});
    arrow.lineTo({w - d, h});
    arrow.lineTo({0, h});
    arrow.close();
    auto mask = kit::ui::Layer::create();
    mask->setFrame({0, 0, w, h});
    mask->setPath(arrow);
    layer().setMask(mask);
}

}  // namespace tunavo
