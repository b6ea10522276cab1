#include "app/SoundProcessingUtils/TNVMediaPickerControllerWithRotation.h"

#include "kit/foundation/system/Device.h"
#include "kit/runtime/Class.h"

namespace tunavo {

KIT_DEFINE_CLASS(TNVMediaPickerControllerWithRotation, "TNVMediaPickerControllerWithRotation")

std::shared_ptr<TNVMediaPickerControllerWithRotation> TNVMediaPickerControllerWithRotation::create(
    unsigned mediaTypes) {
    auto picker = std::make_shared<TNVMediaPickerControllerWithRotation>();
    picker->setMediaTypes(mediaTypes);
    return picker;
}

bool TNVMediaPickerControllerWithRotation::shouldAutorotateToInterfaceOrientation(
    kit::ui::InterfaceOrientation orientation) const {
    using kit::ui::InterfaceOrientation;
    if (kit::Device::current().idiom() == kit::InterfaceIdiom::Pad)
        return orientation == InterfaceOrientation::Portrait ||
               orientation == InterfaceOrientation::PortraitUpsideDown;
    return orientation == InterfaceOrientation::Portrait;
}

}  // namespace tunavo
