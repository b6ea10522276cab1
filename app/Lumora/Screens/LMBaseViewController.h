// The base of the wall's screens: a screen made with initWithDefaultNib loads its view from the interface
// file named after its class in the wall's bundle (the application's own bundle when the wall's is missing);
// each preloads with completion blocks (the blocks of a run wait until the subclass calls
// completePreloading, then reach the main queue in the order given, always on a later turn) and drops its
// view on a memory warning while it is off screen. Main thread; preloadWithCompletion and
// completePreloading may be called from any thread.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "kit/ui/ViewController.h"

namespace tunavo {

class LMBaseViewController : public kit::ui::ViewController {
    KIT_OBJECT(LMBaseViewController, kit::ui::ViewController)
public:
    // The class's own name when the screen uses its default interface file.
    std::optional<std::string> nibName() const override;
    void loadView() override;
    void viewDidLoad() override;
    void didReceiveMemoryWarning() override;

    void preloadWithCompletion(std::function<void()> completion);
    bool isPreloaded() const;
    bool isPreloadingNow() const { return m_isPreloading; }
    bool shouldAutorotate() const override { return true; }
    unsigned supportedInterfaceOrientations() const override { return kit::ui::OrientationMaskAll; }

    // The subclass's work starts here; it calls completePreloading exactly once when done.
    virtual void initiatePreloading() {}
    void completePreloading();
    // Releases the screen's content and its view, so both are made again when next needed.
    virtual void sweepControllerOnMemoryWarning();

protected:
    LMBaseViewController() = default;
    // The view comes from the interface file named after the screen's class.
    void initWithDefaultNib() { m_usesDefaultNib = true; }

private:
    void runPreloading(std::function<void()> completion);

    bool m_usesDefaultNib = false;
    bool m_isPreloading = false;
    bool m_wasPreloaded = false;
    // The completion blocks of the run under way, in the order given.
    std::vector<std::function<void()>> m_waiting;
};

// A bare screen that stays in the orientation it was first shown in (the mail composer is shown in one).
class LMOrientedViewController : public kit::ui::ViewController {
    KIT_OBJECT(LMOrientedViewController, kit::ui::ViewController)
public:
    unsigned supportedUIOrientations() const;
    unsigned supportedInterfaceOrientations() const override { return supportedUIOrientations(); }
    kit::ui::InterfaceOrientation preferredInterfaceOrientationForPresentation() const;

protected:
    LMOrientedViewController() = default;

private:
    mutable unsigned m_supportedUIOrientations = 0;
};

}  // namespace tunavo
