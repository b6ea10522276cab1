// A navigation controller: a stack of screens with push, pop, pop to root and a whole new stack, each
// animated or not (animated moves take PushDuration on the run loop clock: will-calls at the start,
// did-calls at the end), a navigation bar that can be hidden, and did-show observers. Its
// shouldAutorotate and supportedInterfaceOrientations are hookable so the application can decide them
// for every instance. Owns its screens; main thread.
#pragma once

#include <deque>
#include <functional>
#include <memory>
#include <vector>

#include "kit/runtime/Hookable.h"
#include "kit/ui/ViewController.h"

namespace kit::ui {

class NavigationBar;
class NavigationController;

class NavigationControllerDelegate {
public:
    virtual ~NavigationControllerDelegate() = default;
    virtual void willShowViewController(NavigationController&, ViewController&, bool /*animated*/) {}
    virtual void didShowViewController(NavigationController&, ViewController&, bool /*animated*/) {}
};

class NavigationController : public ViewController {
    KIT_OBJECT(NavigationController, ViewController)
public:
    const std::vector<std::shared_ptr<ViewController>>& viewControllers() const { return m_stack; }
    ViewController* topViewController() const { return m_stack.empty() ? nullptr : m_stack.back().get(); }
    ViewController* visibleViewController() const;
    void pushViewController(std::shared_ptr<ViewController> controller, bool animated);
    std::shared_ptr<ViewController> popViewControllerAnimated(bool animated);
    std::vector<std::shared_ptr<ViewController>> popToRootViewControllerAnimated(bool animated);
    std::vector<std::shared_ptr<ViewController>> popToViewController(const ViewController* controller,
                                                                     bool animated);
    void setViewControllers(std::vector<std::shared_ptr<ViewController>> controllers, bool animated);

    bool isNavigationBarHidden() const { return m_barHidden; }
    void setNavigationBarHidden(bool hidden, bool animated = false);
    NavigationBar& navigationBar();

    void setDelegate(kit::Weak<NavigationControllerDelegate> delegate) { m_delegate = std::move(delegate); }
    // Observers of every finished move (several may listen; the delegate is one more).
    using DidShowObserver = std::function<void(ViewController& shown, bool animated)>;
    void addDidShowObserver(DidShowObserver observer) { m_observers.push_back(std::move(observer)); }

    bool shouldAutorotate() const override;
    unsigned supportedInterfaceOrientations() const override;

    void loadView() override;
    void viewWillAppear(bool animated) override;
    void viewDidAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;
    void viewDidDisappear(bool animated) override;

    static constexpr double PushDuration = 0.35;

protected:
    explicit NavigationController(std::shared_ptr<ViewController> root = nullptr)
        : m_rootAtCreate(std::move(root)) {}
    void didCreate();  // pushes the root controller given

private:
    void transition(std::vector<std::shared_ptr<ViewController>> newStack, bool animated, bool forward);
    void finishTransition(std::shared_ptr<ViewController> from, std::shared_ptr<ViewController> to,
                          bool animated);
    Rect contentFrame() const;
    void layoutContent();
    // The stack as it will be once the moves waiting for the running one are done.
    const std::vector<std::shared_ptr<ViewController>>& plannedStack() const;

    struct PendingMove {
        std::vector<std::shared_ptr<ViewController>> stack;
        bool animated = false;
        bool forward = true;
    };

    std::shared_ptr<ViewController> m_rootAtCreate;  // until didCreate()
    std::vector<std::shared_ptr<ViewController>> m_stack;
    std::shared_ptr<NavigationBar> m_bar;
    bool m_barHidden = false;
    bool m_transitioning = false;
    std::deque<PendingMove> m_pendingMoves;
    kit::Weak<NavigationControllerDelegate> m_delegate;
    std::vector<DidShowObserver> m_observers;
};

using ShouldAutorotate = kit::runtime::Op<NavigationController, "shouldAutorotate", bool()>;
using SupportedInterfaceOrientations =
    kit::runtime::Op<NavigationController, "supportedInterfaceOrientations", unsigned()>;

}  // namespace kit::ui
