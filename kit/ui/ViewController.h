// A screen: owns its view (made on first use, from the interface file its nibName names or plainly), runs
// the lifecycle calls (load, appear and disappear, layout, memory warning, trait changes), holds child
// screens, and presents and dismisses other screens modally with fixed transition times on the run loop
// clock. The presenter owns what it presents; a parent owns its children. Main thread.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "kit/ui/Application.h"
#include "kit/ui/Responder.h"
#include "kit/ui/View.h"

namespace kit::ui {

class NavigationController;

enum class SizeClass { Unspecified = 0, Compact = 1, Regular = 2 };

struct TraitCollection {
    SizeClass horizontalSizeClass = SizeClass::Compact;
    SizeClass verticalSizeClass = SizeClass::Regular;
};

// The orientation masks the screens answer with.
enum InterfaceOrientationMask : unsigned {
    OrientationMaskPortrait = 1 << 1,
    OrientationMaskPortraitUpsideDown = 1 << 2,
    OrientationMaskLandscapeRight = 1 << 3,
    OrientationMaskLandscapeLeft = 1 << 4,
    OrientationMaskAll = 0x1E,
    OrientationMaskAllButUpsideDown = 0x1A,
};

class ViewController : public Responder {
    KIT_OBJECT(ViewController, Responder)
public:
    ~ViewController() override;
    std::shared_ptr<ViewController> sharedFromThis() {
        return std::static_pointer_cast<ViewController>(shared_from_this());
    }

    // The interface file of the screen's view; empty (nil) makes a plain view of the screen's size.
    virtual std::optional<std::string> nibName() const { return m_nibName; }
    void setNibName(std::optional<std::string> name) { m_nibName = std::move(name); }

    // The view, loaded on first use (loadView, then viewDidLoad).
    std::shared_ptr<View> view();
    bool isViewLoaded() const { return m_view != nullptr; }
    void setView(std::shared_ptr<View> view);
    virtual void loadView();
    virtual void viewDidLoad() {}
    // After the interface file that made this screen is loaded and connected.
    virtual void awakeFromNib() {}
    virtual void viewWillAppear(bool /*animated*/) {}
    virtual void viewDidAppear(bool /*animated*/) {}
    virtual void viewWillDisappear(bool /*animated*/) {}
    virtual void viewDidDisappear(bool /*animated*/) {}
    virtual void viewWillLayoutSubviews() {}
    virtual void viewDidLayoutSubviews() {}
    virtual void didReceiveMemoryWarning() {}
    virtual void willTransitionToTraitCollection(const TraitCollection& collection);
    const TraitCollection& traitCollection() const { return m_traits; }
    // The device's trait change (tests and the device post it): tells this screen and its children.
    void changeTraitCollection(const TraitCollection& collection);

    // Appearance calls as containers drive them.
    void beginAppearanceTransition(bool appearing, bool animated);
    void endAppearanceTransition();
    bool isAppeared() const { return m_appearState == AppearState::Appeared; }

    virtual bool shouldAutorotate() const { return true; }
    virtual unsigned supportedInterfaceOrientations() const { return OrientationMaskAllButUpsideDown; }
    virtual bool shouldAutorotateToInterfaceOrientation(InterfaceOrientation orientation) const {
        return orientation == InterfaceOrientation::Portrait;
    }
    virtual StatusBarStyle preferredStatusBarStyle() const { return StatusBarStyle::Default; }
    virtual bool prefersStatusBarHidden() const { return false; }

    const std::string& title() const { return m_title; }
    void setTitle(std::string title);

    // Containment.
    const std::vector<std::shared_ptr<ViewController>>& childViewControllers() const { return m_children; }
    void addChildViewController(std::shared_ptr<ViewController> child);
    void removeFromParentViewController();
    virtual void willMoveToParentViewController(ViewController* /*parent*/) {}
    virtual void didMoveToParentViewController(ViewController* /*parent*/) {}
    ViewController* parentViewController() const { return m_parent; }
    NavigationController* navigationController() const;

    // Modal presentation. Animated transitions take PresentationDuration, during which the application
    // ignores touches; without animation they end at once. A screen that already presents one refuses
    // another (logged).
    void presentViewController(std::shared_ptr<ViewController> controller, bool animated,
                               std::function<void()> completion = {});
    void dismissViewControllerAnimated(bool animated, std::function<void()> completion = {});
    std::shared_ptr<ViewController> presentedViewController() const { return m_presented; }
    ViewController* presentingViewController() const;
    bool isBeingPresented() const { return m_beingPresented; }
    bool isBeingDismissed() const { return m_beingDismissed; }
    bool isMovingToParentViewController() const { return m_movingToParent; }
    bool isMovingFromParentViewController() const { return m_movingFromParent; }
    void setMovingToParent(bool moving) { m_movingToParent = moving; }
    void setMovingFromParent(bool moving) { m_movingFromParent = moving; }

    Responder* nextResponder() const override;

    static constexpr double PresentationDuration = 0.4;

protected:
    ViewController();  // on the main thread

private:
    enum class AppearState { Disappeared, Appearing, Appeared, Disappearing };
    static void afterAnimatedTransition(std::function<void()> finish);
    void finishPresentation(std::shared_ptr<ViewController> presented, bool animated,
                            std::function<void()> completion);
    void finishDismissal(std::shared_ptr<ViewController> presented, bool animated,
                         std::function<void()> completion);

    std::optional<std::string> m_nibName;
    std::shared_ptr<View> m_view;
    std::string m_title;
    TraitCollection m_traits;
    std::vector<std::shared_ptr<ViewController>> m_children;
    ViewController* m_parent = nullptr;
    std::shared_ptr<ViewController> m_presented;
    std::weak_ptr<ViewController> m_presenting;
    AppearState m_appearState = AppearState::Disappeared;
    bool m_appearAnimated = false;
    bool m_beingPresented = false;
    bool m_beingDismissed = false;
    bool m_movingToParent = false;
    bool m_movingFromParent = false;
    bool m_transitioning = false;
};

}  // namespace kit::ui
