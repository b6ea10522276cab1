/*
 * Keeps a stack of screens and shows the view of the top one below the bar. Push, pop and replace
 * each work out a complete new stack from plannedStack() and hand it to transition(), which swaps
 * m_stack, places the new view and makes the will-calls. finishTransition() then removes the old
 * view and makes the did-calls, at once or after PushDuration. While an animated move runs,
 * m_transitioning sends further moves to m_pendingMoves, and finishTransition() takes the next one
 * from there.
 */
#include "kit/ui/NavigationController.h"

#include <algorithm>

#include "kit/base/Log.h"
#include "kit/foundation/loop/Queues.h"
#include "kit/runtime/Class.h"
#include "kit/ui/NavigationBar.h"
#include "kit/ui/Screen.h"

namespace kit::ui {

namespace {
// These bodies run when the two overrides below go through invoke(). They pass the question to the
// top screen; with an empty stack rotation is allowed, in all orientations but upside down.
void registerNavigationMethods(const kit::runtime::Class& cls) {
    kit::runtime::addMethod<ShouldAutorotate>(cls, [](NavigationController& nav) {
        ViewController* top = nav.topViewController();
        return top ? top->shouldAutorotate() : true;
    });
    kit::runtime::addMethod<SupportedInterfaceOrientations>(cls, [](NavigationController& nav) {
        ViewController* top = nav.topViewController();
        return top ? top->supportedInterfaceOrientations() : unsigned{OrientationMaskAllButUpsideDown};
    });
}
constexpr double StatusBarOffset = 20;
}  // namespace

KIT_DEFINE_CLASS_WITH_METHODS(NavigationController, "UINavigationController", &registerNavigationMethods)

void NavigationController::didCreate() {
    // Moving the root out leaves m_rootAtCreate empty, so afterwards the stack decides how long
    // that screen is held.
    if (auto root = std::move(m_rootAtCreate)) setViewControllers({root}, false);
}

bool NavigationController::shouldAutorotate() const {
    return kit::runtime::invoke<ShouldAutorotate>(const_cast<NavigationController&>(*this));
}

unsigned NavigationController::supportedInterfaceOrientations() const {
    return kit::runtime::invoke<SupportedInterfaceOrientations>(const_cast<NavigationController&>(*this));
}

ViewController* NavigationController::visibleViewController() const {
    ViewController* top = topViewController();
    if (!top) return nullptr;
    // Follows the chain of presented screens to its end: if the top presents A and A presents B,
    // the result is B.
    ViewController* shown = top;
    while (shown->presentedViewController()) shown = shown->presentedViewController().get();
    return shown;
}

void NavigationController::loadView() {
    // The view must be set first, since the lines below and contentFrame() read its bounds.
    setView(View::create(Screen::mainScreen().bounds()));
    m_bar = NavigationBar::create(Rect{0, StatusBarOffset, view()->bounds().width(), NavigationBar::Height});
    m_bar->setAutoresizingMask(AutoresizingFlexibleWidth);
    m_bar->setHidden(m_barHidden);
    view()->addSubview(m_bar);
    // Screens put on the stack before the view was loaded have not been placed by transition(),
    // which returns early in that case, so the top one is installed here. Inserting it below the
    // bar keeps the bar visible and touchable.
    if (auto* top = topViewController()) {
        auto content = top->view();
        content->setFrame(contentFrame());
        view()->insertSubviewBelow(content, m_bar.get());
        m_bar->setTitle(top->title());
    }
}

NavigationBar& NavigationController::navigationBar() {
    // Called for its effect: loading the view runs loadView(), which creates m_bar. Without it the
    // dereference below could meet a null pointer.
    view();
    return *m_bar;
}

Rect NavigationController::contentFrame() const {
    Rect b = isViewLoaded() ? const_cast<NavigationController*>(this)->view()->bounds()
                            : Screen::mainScreen().bounds();
    // A hidden bar gives the content the full bounds, including the strip above the bar. Otherwise
    // the content starts at 20 + 44 = 64, so a 320 by 480 view leaves {0, 64, 320, 416}.
    if (m_barHidden) return b;
    double top = StatusBarOffset + NavigationBar::Height;
    return {0, top, b.width(), b.height() - top};
}

void NavigationController::layoutContent() {
    // Before loading there is nothing to lay out; loadView() applies m_barHidden and the content
    // frame itself.
    if (!isViewLoaded()) return;
    if (m_bar) m_bar->setHidden(m_barHidden);
    if (auto* top = topViewController()) top->view()->setFrame(contentFrame());
}

void NavigationController::setNavigationBarHidden(bool hidden, bool) {
    m_barHidden = hidden;
    layoutContent();
}

void NavigationController::pushViewController(std::shared_ptr<ViewController> controller, bool animated) {
    if (!controller) return;
    // The check is against the planned stack, so a screen whose push is still waiting counts as
    // present, and one that a waiting pop will remove may be pushed again.
    const auto& planned = plannedStack();
    if (std::find(planned.begin(), planned.end(), controller) != planned.end()) {
        kit::logf("NavigationController: %s is already on the stack; not pushed",
                  controller->className().c_str());
        return;
    }
    auto stack = planned;
    stack.push_back(controller);
    transition(std::move(stack), animated, true);
}

std::shared_ptr<ViewController> NavigationController::popViewControllerAnimated(bool animated) {
    auto stack = plannedStack();
    // The root can't be popped. The screen is returned at once even if the move has to wait: with
    // [A, B] shown and a push of C waiting, the pop plans [A, B] and returns C.
    if (stack.size() < 2) return nullptr;
    auto popped = stack.back();
    stack.pop_back();
    transition(std::move(stack), animated, false);
    return popped;
}

std::vector<std::shared_ptr<ViewController>> NavigationController::popToRootViewControllerAnimated(
    bool animated) {
    const auto& planned = plannedStack();
    if (planned.empty()) return {};
    return popToViewController(planned.front().get(), animated);
}

std::vector<std::shared_ptr<ViewController>> NavigationController::popToViewController(
    const ViewController* controller, bool animated) {
    const auto planned = plannedStack();
    auto it = std::find_if(planned.begin(), planned.end(), [&](auto& c) { return c.get() == controller; });
    // Nothing moves when the screen is not on the planned stack or is already its top. Otherwise
    // the target stays: popping [A, B, C, D] to B returns [C, D] and leaves [A, B].
    if (it == planned.end() || it + 1 == planned.end()) return {};
    std::vector<std::shared_ptr<ViewController>> popped(it + 1, planned.end());
    transition({planned.begin(), it + 1}, animated, false);
    return popped;
}

void NavigationController::setViewControllers(std::vector<std::shared_ptr<ViewController>> controllers,
                                              bool animated) {
    const auto& planned = plannedStack();
    bool forward = controllers.empty() || planned.empty() ||
                   std::find(planned.begin(), planned.end(), controllers.back()) == planned.end();
    transition(std::move(controllers), animated, forward);
}

// Moves from the current top to the new stack's top: will-calls now, did-calls at the end.
void NavigationController::transition(std::vector<std::shared_ptr<ViewController>> newStack, bool animated,
                                      bool forward) {
    if (m_transitioning) {
        // As on the platform, a move asked for while another runs is not lost: it follows once that ends.
        m_pendingMoves.push_back({std::move(newStack), animated, forward});
        return;
    }
    // Must be read before m_stack is moved from below; it also keeps the outgoing screen alive
    // until the move is finished.
    auto from = m_stack.empty() ? nullptr : m_stack.back();
    for (auto& old : m_stack)
        if (std::find(newStack.begin(), newStack.end(), old) == newStack.end()) {
            old->setMovingFromParent(true);
        }
    auto oldStack = std::move(m_stack);
    // The new stack is in place before the delegate and the will-calls run, so topViewController()
    // already gives them the new top.
    m_stack = std::move(newStack);
    // Screens kept from the old stack already have this controller as parent and are not added a
    // second time.
    for (auto& c : m_stack)
        if (c->parentViewController() != this) {
            c->setMovingToParent(true);
            addChildViewController(c);
        }
    auto to = m_stack.empty() ? nullptr : m_stack.back();
    bool visible = isViewLoaded() && isAppeared();
    // With no loaded view there is nothing to move on screen, and with an unchanged top its view
    // simply stays, so only the child controllers are updated. Replacing [A, B, C] by [C] removes
    // A and B from their parent and calls neither the delegate nor the observers.
    if (!isViewLoaded() || from == to) {
        for (auto& old : oldStack)
            if (std::find(m_stack.begin(), m_stack.end(), old) == m_stack.end())
                old->removeFromParentViewController();
        for (auto& c : m_stack) c->setMovingToParent(false);
        return;
    }
    // Off screen there is nothing to animate, so the move finishes at once, and the delegate and
    // observers are told it was not animated.
    animated = animated && visible;
    if (auto d = m_delegate.lock(); d && to) d->willShowViewController(*this, *to, animated);
    if (to) {
        // Asking for the view may load it, so this comes before the appearance call, and the
        // will-appear step comes before the view enters the tree.
        auto content = to->view();
        content->setFrame(contentFrame());
        if (visible) to->beginAppearanceTransition(true, animated);
        view()->insertSubviewBelow(content, m_bar.get());
        m_bar->setTitle(to->title());
    }
    if (from && visible) from->beginAppearanceTransition(false, animated);
    (void)forward;
    // The captured oldStack keeps removed screens alive until their did-calls. Comparing with
    // m_stack later is sound in an animated move because transition() changes nothing while
    // m_transitioning is set.
    auto finish = [this, from, to, animated, oldStack] {
        for (auto& old : oldStack)
            if (std::find(m_stack.begin(), m_stack.end(), old) == m_stack.end())
                old->removeFromParentViewController();
        finishTransition(from, to, animated);
    };
    if (!animated) {
        finish();
        return;
    }
    m_transitioning = true;
    // The closure holds a bare this, so the weak pointer decides whether it may run: if the
    // controller is gone when the delay ends, finish is skipped.
    std::weak_ptr<ViewController> weak = sharedFromThis();
    kit::MainQueue::after(PushDuration, [weak, finish] {
        if (weak.lock()) finish();
    });
}

void NavigationController::finishTransition(std::shared_ptr<ViewController> from,
                                            std::shared_ptr<ViewController> to, bool animated) {
    // Cleared before any callback, so a move asked for by the delegate or an observer can start
    // right away instead of being queued.
    m_transitioning = false;
    bool visible = isAppeared();
    if (from && from != to) {
        if (from->isViewLoaded()) from->view()->removeFromSuperview();
        if (visible) from->endAppearanceTransition();
        from->setMovingFromParent(false);
    }
    if (to) {
        if (visible) to->endAppearanceTransition();
        to->setMovingToParent(false);
        if (auto d = m_delegate.lock()) d->didShowViewController(*this, *to, animated);
        // Iterating over a copy lets an observer add another one without invalidating the loop;
        // the added one is first called for a later move.
        auto observers = m_observers;
        for (auto& o : observers) o(*to, animated);
    }
    // The flag is tested again because a callback above may have started an animated move; the
    // queue then waits for that one's end.
    if (!m_transitioning && !m_pendingMoves.empty()) {
        // The entry leaves the queue before its move starts, since an unanimated move comes back
        // into finishTransition() within this call and would otherwise find the same entry again.
        PendingMove next = std::move(m_pendingMoves.front());
        m_pendingMoves.pop_front();
        transition(std::move(next.stack), next.animated, next.forward);
    }
}

const std::vector<std::shared_ptr<ViewController>>& NavigationController::plannedStack() const {
    // Each waiting move holds a complete stack, so the last one is the final result: with [A]
    // shown and [A, B] then [A, B, C] waiting, this is [A, B, C]. The reference points into
    // m_stack or the queue, so callers copy what they need before calling transition().
    return m_pendingMoves.empty() ? m_stack : m_pendingMoves.back().stack;
}

void NavigationController::viewWillAppear(bool animated) {
    // The controller's own appearance is passed on to the top screen in two halves: begin in the
    // will-methods, end in the matching did-methods.
    if (auto* top = topViewController()) top->beginAppearanceTransition(true, animated);
}
void NavigationController::viewDidAppear(bool) {
    if (auto* top = topViewController()) top->endAppearanceTransition();
}
void NavigationController::viewWillDisappear(bool animated) {
    if (auto* top = topViewController()) top->beginAppearanceTransition(false, animated);
}
void NavigationController::viewDidDisappear(bool) {
    if (auto* top = topViewController()) top->endAppearanceTransition();
}

}  // namespace kit::ui
