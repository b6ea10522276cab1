// The alert controller of ORNAlert: the kit's alert controller with a callback run once its view has
// disappeared. Owned by whoever presents it; main thread.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "kit/ui/AlertController.h"

namespace tunavo {

class ORNAlertController : public kit::ui::AlertController {
    KIT_OBJECT(ORNAlertController, kit::ui::AlertController)
public:
    static std::shared_ptr<ORNAlertController> alertControllerWithTitle(std::string title,
                                                                        std::string message,
                                                                        kit::ui::AlertControllerStyle style);
    void setDidDismissBlock(std::function<void()> block) { m_didDismissBlock = std::move(block); }
    void viewDidDisappear(bool animated) override;

protected:
    ORNAlertController(std::string title, std::string message, kit::ui::AlertControllerStyle style)
        : AlertController(std::move(title), std::move(message), style) {}

private:
    std::function<void()> m_didDismissBlock;
};

}  // namespace tunavo
