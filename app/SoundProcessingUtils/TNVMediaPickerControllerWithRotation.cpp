#include "app/SoundProcessingUtils/TNVMediaPickerControllerWithRotation.h"

#include "kit/foundation/system/Device.h"
#include "kit/runtime/Class.h"

namespace tunavo {

KIT_DEFINE_CLASS(TNVMediaPickerControllerWithRotation, "TNVMediaPickerControllerWithRotation")

bool TNVMediaPickerControllerWithRotation::shouldAutorotateToInterfaceOrientation(
    kit::ui::InterfaceOrientation orientation) const {
    using kit::ui::InterfaceOrientation;
    if (kit::Device::current().idiom() == kit::InterfaceIdiom::Pad)
        return orientation == InterfaceOrientation::Portrait ||
               orientation == InterfaceOrientation::PortraitUpsideDown;
    return orientation == InterfaceOrientation::Portrait;
}

}  // namespace tunavo
