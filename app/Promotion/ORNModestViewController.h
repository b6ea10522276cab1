// The root screen of an ORNMessageWindow: takes the status bar's look from the application and allows only
// the orientations of its master orientation's kind (landscape or portrait). Owned by its window; main
// thread.
#pragma once

#include <memory>

#include "kit/ui/ViewController.h"

namespace tunavo {

class ORNModestViewController : public kit::ui::ViewController {
    KIT_OBJECT(ORNModestViewController, kit::ui::ViewController)
public:
    kit::ui::InterfaceOrientation masterOrientation() const { return m_masterOrientation; }
    void setMasterOrientation(kit::ui::InterfaceOrientation orientation) {
        m_masterOrientation = orientation;
    }

    bool prefersStatusBarHidden() const override;
    kit::ui::StatusBarStyle preferredStatusBarStyle() const override;
    unsigned supportedOrientationsMaskFromMasterOrientation() const;
    unsigned supportedInterfaceOrientations() const override;
    bool shouldAutorotateToInterfaceOrientation(kit::ui::InterfaceOrientation orientation) const override;

protected:
    ORNModestViewController() = default;

private:
    kit::ui::InterfaceOrientation m_masterOrientation = kit::ui::InterfaceOrientation::Portrait;
};

}  // namespace tunavo
