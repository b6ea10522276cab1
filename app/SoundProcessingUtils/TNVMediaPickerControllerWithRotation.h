// The music picker as the application presents it: portrait only on a phone, portrait or upside down on a
// tablet. Main thread.
#pragma once

#include <memory>

#include "kit/ui/media/MediaPickerController.h"

namespace tunavo {

class TNVMediaPickerControllerWithRotation : public kit::ui::MediaPickerController {
    KIT_OBJECT(TNVMediaPickerControllerWithRotation, kit::ui::MediaPickerController)
public:
    static std::shared_ptr<TNVMediaPickerControllerWithRotation> create(unsigned mediaTypes);

    bool shouldAutorotateToInterfaceOrientation(kit::ui::InterfaceOrientation orientation) const override;

    TNVMediaPickerControllerWithRotation() = default;
};

}  // namespace tunavo
