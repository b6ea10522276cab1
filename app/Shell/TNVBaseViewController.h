// The base of every screen of the application. It names the interface file a screen loads (by class name,
// screen height and device family, falling back up the class chain), and once the view has loaded it
// mirrors marked buttons for right-to-left interface languages, drops the marked constraints, enlarges
// the marked constants on 667- and 736-point phones, keeps the content below the status bar and paints
// the background black. Owned by whoever shows it; main thread.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "kit/ui/LayoutConstraint.h"
#include "kit/ui/ViewController.h"

namespace tunavo {

class TNVBaseViewController : public kit::ui::ViewController {
    KIT_OBJECT(TNVBaseViewController, kit::ui::ViewController)
public:
    void viewDidLoad() override;
    void willTransitionToTraitCollection(const kit::ui::TraitCollection& collection) override;
    kit::ui::StatusBarStyle preferredStatusBarStyle() const override {
        return kit::ui::StatusBarStyle::LightContent;
    }
    bool shouldAutorotateToInterfaceOrientation(kit::ui::InterfaceOrientation orientation) const override;
    // The interface file of the screen's class, else of the nearest superclass that has one; empty when
    // none has.
    std::optional<std::string> nibName() const override;
    // The interface file of one class on this device, or empty when the bundle has no such file.
    static std::optional<std::string> nibNameForClass(const kit::runtime::Class& cls);

    // Outlets (set from the screen's interface file, held strongly; each may be absent).
    const std::vector<std::shared_ptr<kit::ui::LayoutConstraint>>& constraintsToResize() const {
        return m_constraintsToResize;
    }
    void setConstraintsToResize(std::vector<std::shared_ptr<kit::ui::LayoutConstraint>> c) {
        m_constraintsToResize = std::move(c);
    }
    std::shared_ptr<kit::ui::LayoutConstraint> topConstraint() const { return m_topConstraint; }
    void setTopConstraint(std::shared_ptr<kit::ui::LayoutConstraint> c) { m_topConstraint = std::move(c); }
    const std::vector<std::shared_ptr<kit::ui::View>>& buttonsToTransform() const {
        return m_buttonsToTransform;
    }
    void setButtonsToTransform(std::vector<std::shared_ptr<kit::ui::View>> v) {
        m_buttonsToTransform = std::move(v);
    }
    const std::vector<std::shared_ptr<kit::ui::LayoutConstraint>>& constraintsForFreeVersionbannerOffset()
        const {
        return m_constraintsForFreeVersionbannerOffset;
    }
    void setConstraintsForFreeVersionbannerOffset(std::vector<std::shared_ptr<kit::ui::LayoutConstraint>> c) {
        m_constraintsForFreeVersionbannerOffset = std::move(c);
    }

protected:
    TNVBaseViewController() = default;

private:
    void mirrorMarkedButtons();
    void resizeMarkedConstraints();
    void placeBelowStatusBar();

    std::vector<std::shared_ptr<kit::ui::LayoutConstraint>> m_constraintsToResize;
    std::shared_ptr<kit::ui::LayoutConstraint> m_topConstraint;
    std::vector<std::shared_ptr<kit::ui::View>> m_buttonsToTransform;
    std::vector<std::shared_ptr<kit::ui::LayoutConstraint>> m_constraintsForFreeVersionbannerOffset;
};

// The system version compared with another numerically, part by part ("7.0" > "6.1.3").
bool systemVersionIsBelow(const std::string& version);

}  // namespace tunavo
