/*
 * Hands the question of allowed orientations to turnsToPortraitOrientation, so this class holds no
 * rule or state of its own for rotation.
 */
#include "app/SoundProcessingUtils/TNVMediaPickerControllerWithRotation.h"

#include "kit/runtime/Class.h"
#include "kit/ui/Upright.h"

namespace tunavo {

KIT_DEFINE_CLASS(TNVMediaPickerControllerWithRotation, "TNVMediaPickerControllerWithRotation")

bool TNVMediaPickerControllerWithRotation::shouldAutorotateToInterfaceOrientation(
    kit::ui::InterfaceOrientation orientation) const {
    return kit::ui::turnsToPortraitOrientation(orientation);
}

}  // namespace tunavo
