// The music picker as the application presents it: portrait only on a phone, portrait or upside down on a
// tablet. Main thread.
#pragma once

#include <memory>

#include "kit/ui/media/MediaPickerController.h"

namespace tunavo {

class TNVMediaPickerControllerWithRotation : public kit::ui::MediaPickerController {
    KIT_OBJECT(TNVMediaPickerControllerWithRotation, kit::ui::MediaPickerController)
public:
    bool shouldAutorotateToInterfaceOrientation(kit::ui::InterfaceOrientation orientation) const override;

protected:
    explicit TNVMediaPickerControllerWithRotation(unsigned mediaTypes)
        : kit::ui::MediaPickerController(mediaTypes) {}
};

}  // namespace tunavo
