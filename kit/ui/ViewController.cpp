/*
 * Gives a screen its view, its place in a tree of child controllers, its appearance callbacks and
 * modal presentation over the window. The view is made on first request, from an interface file or
 * as a plain one. Presenting and dismissing share one path: both controllers begin an appearance
 * transition, the window's subviews change, and a finish step ends both transitions, at once or
 * after the animation delay. Children and the presented controller are held strongly; the links
 * back to the parent and the presenter don't own. A presentation or dismissal is refused while
 * another is under way on the same controller.
 */
#include "kit/ui/ViewController.h"

#include <algorithm>

#include "kit/base/Log.h"
#include "kit/base/Thread.h"
#include "kit/foundation/loop/Queues.h"
#include "kit/runtime/Class.h"
#include "kit/ui/Application.h"
#include "kit/ui/InterfaceLoader.h"
#include "kit/ui/NavigationBar.h"
#include "kit/ui/NavigationController.h"
#include "kit/ui/Screen.h"
#include "kit/ui/Window.h"

namespace kit::ui {

KIT_DEFINE_CLASS(ViewController, "UIViewController")

ViewController::ViewController() {
    KIT_ASSERT_MAIN_THREAD();
}

// Children can outlive this object through other owners, and their parent link is a plain pointer,
// so it is cleared here. The view's link back is cleared only if it still names this controller,
// as another may have taken the view over.
ViewController::~ViewController() {
    if (m_view && m_view->viewController() == this) m_view->setViewController(nullptr);
    for (auto& child : m_children) child->m_parent = nullptr;
}

// Loads at most once while a view is held. By the time viewDidLoad runs, m_view is set, so calling
// view() from there returns it without loading again. An override of loadView must use setView and
// not call view(), which would recurse.
std::shared_ptr<View> ViewController::view() {
    KIT_ASSERT_MAIN_THREAD();
    if (!m_view) {
        loadView();
        if (!m_view) setView(View::create(Screen::mainScreen().bounds()));
        viewDidLoad();
    }
    return m_view;
}

void ViewController::setView(std::shared_ptr<View> view) {
    if (m_view && m_view->viewController() == this) m_view->setViewController(nullptr);
    m_view = std::move(view);
    if (m_view) m_view->setViewController(this);
}

// May leave m_view null: with no nib name, a failed load, or a file that holds no view. view()
// then supplies a plain one the size of the screen.
void ViewController::loadView() {
    auto name = nibName();
    if (!name) return;
    auto objects = InterfaceLoader::loadNibNamed(*name, shared_from_this());
    if (!objects) {
        kit::logf("ViewController: %s loads a plain view: %s", className().c_str(),
                  objects.error().toString().c_str());
        setView(nullptr);  // a view the file connected before it failed is half made
        return;
    }
    if (m_view) return;  // the file connected the "view" outlet
    // No outlet set the view, so the first view among the file's objects, in their order, is
    // taken.
    for (auto& object : *objects)
        if (auto v = std::dynamic_pointer_cast<View>(object)) {
            setView(v);
            return;
        }
}

void ViewController::willTransitionToTraitCollection(const TraitCollection& collection) {
    m_traits = collection;
}

void ViewController::changeTraitCollection(const TraitCollection& collection) {
    willTransitionToTraitCollection(collection);
    // Set again because an override of the hook may not call the base version.
    m_traits = collection;
    // Iterates over a copy, since a child's hook may add or remove children and would otherwise
    // invalidate the loop.
    for (auto& child : std::vector(m_children)) child->changeTraitCollection(collection);
    if (m_presented) m_presented->changeTraitCollection(collection);
}

// A call that asks for the direction already taken fires no hook. A transition may reverse midway:
// from Appearing, a call with false goes to Disappearing, and viewDidAppear is then never sent for
// that attempt.
void ViewController::beginAppearanceTransition(bool appearing, bool animated) {
    m_appearAnimated = animated;
    if (appearing && m_appearState != AppearState::Appeared && m_appearState != AppearState::Appearing) {
        // Forces the load, so viewDidLoad comes before viewWillAppear.
        view();
        m_appearState = AppearState::Appearing;
        viewWillAppear(animated);
    } else if (!appearing &&
               (m_appearState == AppearState::Appeared || m_appearState == AppearState::Appearing)) {
        m_appearState = AppearState::Disappearing;
        viewWillDisappear(animated);
    }
}

// The state moves on before the hook runs, so a second call finds nothing to end.
void ViewController::endAppearanceTransition() {
    if (m_appearState == AppearState::Appearing) {
        m_appearState = AppearState::Appeared;
        viewDidAppear(m_appearAnimated);
    } else if (m_appearState == AppearState::Disappearing) {
        m_appearState = AppearState::Disappeared;
        viewDidDisappear(m_appearAnimated);
    }
}

void ViewController::setTitle(std::string title) {
    m_title = std::move(title);
    // The navigation bar shows the top screen's title as it changes.
    if (auto* nav = navigationController(); nav && nav->topViewController() == this && nav->isViewLoaded())
        nav->navigationBar().setTitle(m_title);
}

void ViewController::addChildViewController(std::shared_ptr<ViewController> child) {
    // Adding a child already here changes nothing, not even its order. A child of another parent
    // leaves that one first, and the shared pointer held here keeps it alive in between.
    if (!child || child.get() == this) return;
    if (child->m_parent == this) return;
    child->removeFromParentViewController();
    child->willMoveToParentViewController(this);
    child->m_parent = this;
    m_children.push_back(std::move(child));
}

void ViewController::removeFromParentViewController() {
    ViewController* parent = m_parent;
    if (!parent) return;
    // The parent's list may hold the last reference; without this one the erase could destroy the
    // object while it is still running.
    auto keep = sharedFromThis();
    std::erase_if(parent->m_children, [this](auto& c) { return c.get() == this; });
    m_parent = nullptr;
    didMoveToParentViewController(nullptr);
}

NavigationController* ViewController::navigationController() const {
    for (ViewController* p = m_parent; p; p = p->m_parent)
        if (auto* nav = dynamic_cast<NavigationController*>(p)) return nav;
    return nullptr;
}

// For a child inside a container, the answer comes from the nearest ancestor that was itself
// presented.
ViewController* ViewController::presentingViewController() const {
    if (auto p = m_presenting.lock()) return p.get();
    return m_parent ? m_parent->presentingViewController() : nullptr;
}

// As on the platform, touches are ignored while a screen slides in or out: a tap on the screen coming or
// going would ask it for a transition it cannot start until this one ends.
void ViewController::afterAnimatedTransition(std::function<void()> finish) {
    auto& application = Application::sharedApplication();
    application.beginIgnoringInteractionEvents();
    kit::MainQueue::after(PresentationDuration,
                          [finish = std::move(finish), resets = application.resetCount()]() mutable {
                              auto& now = Application::sharedApplication();
                              // If the count was 2 at the start and is 3 now, a reset came in
                              // between and the matching end call is skipped; finish runs either
                              // way.
                              if (now.resetCount() == resets) now.endIgnoringInteractionEvents();
                              finish();
                          });
}

void ViewController::presentViewController(std::shared_ptr<ViewController> controller, bool animated,
                                           std::function<void()> completion) {
    KIT_ASSERT_MAIN_THREAD();
    if (!controller) return;
    if (m_presented || m_transitioning) {
        kit::logf("ViewController: %s already presents %s; %s is not presented", className().c_str(),
                  m_presented ? m_presented->className().c_str() : "a screen",
                  controller->className().c_str());
        return;
    }
    View* host = isViewLoaded() ? m_view->window() : nullptr;
    if (!host) {
        kit::logf("ViewController: %s is not in a window; %s is not presented", className().c_str(),
                  controller->className().c_str());
        return;
    }
    // Recorded before the view loads, so a further presentation requested from the hooks below is
    // refused.
    m_presented = controller;
    controller->m_presenting = sharedFromThis();
    controller->m_beingPresented = true;
    m_transitioning = true;
    auto view = controller->view();
    view->setFrame(host->bounds());
    controller->beginAppearanceTransition(true, animated);
    beginAppearanceTransition(false, animated);
    // The view goes into the window itself, not into this controller's view, and so covers
    // containers too.
    host->addSubview(view);
    if (!animated) {
        finishPresentation(controller, animated, std::move(completion));
        return;
    }
    // The delayed block keeps the presented controller alive but not this one; if this one is gone
    // by then, neither the finish step nor the completion runs.
    std::weak_ptr<ViewController> weak = sharedFromThis();
    afterAnimatedTransition([weak, controller, completion = std::move(completion)]() mutable {
        if (auto self = weak.lock()) self->finishPresentation(controller, true, std::move(completion));
    });
}

void ViewController::finishPresentation(std::shared_ptr<ViewController> presented, bool,
                                        std::function<void()> completion) {
    // Cleared before the hooks and the completion, which may start a dismissal themselves.
    m_transitioning = false;
    presented->endAppearanceTransition();
    endAppearanceTransition();
    presented->m_beingPresented = false;
    if (completion) completion();
}

void ViewController::dismissViewControllerAnimated(bool animated, std::function<void()> completion) {
    KIT_ASSERT_MAIN_THREAD();
    if (!m_presented) {
        // A presented screen asks its presenter to dismiss it.
        if (ViewController* presenter = presentingViewController()) {
            presenter->dismissViewControllerAnimated(animated, std::move(completion));
        } else if (completion) {
            completion();
        }
        return;
    }
    if (m_transitioning) {
        kit::logf("ViewController: %s is between transitions; the dismissal is dropped", className().c_str());
        return;
    }
    // Whatever the presented screen presents goes with it.
    auto presented = m_presented;
    // If A presents B and B presents C, dismissing from A takes C down first, without animation,
    // then B.
    if (presented->m_presented) presented->dismissViewControllerAnimated(false);
    m_transitioning = true;
    presented->m_beingDismissed = true;
    presented->beginAppearanceTransition(false, animated);
    beginAppearanceTransition(true, animated);
    if (!animated) {
        finishDismissal(presented, false, std::move(completion));
        return;
    }
    std::weak_ptr<ViewController> weak = sharedFromThis();
    afterAnimatedTransition([weak, presented, completion = std::move(completion)]() mutable {
        if (auto self = weak.lock()) self->finishDismissal(presented, true, std::move(completion));
    });
}

void ViewController::finishDismissal(std::shared_ptr<ViewController> presented, bool,
                                     std::function<void()> completion) {
    m_transitioning = false;
    presented->view()->removeFromSuperview();
    presented->endAppearanceTransition();
    endAppearanceTransition();
    presented->m_beingDismissed = false;
    presented->m_presenting.reset();
    // Released before the completion runs, so that it can present another screen.
    m_presented.reset();
    if (completion) completion();
}

// Reads m_view directly, so walking the responder chain never loads a view.
Responder* ViewController::nextResponder() const {
    if (m_view && m_view->superview()) return m_view->superview();
    return m_parent;
}

}  // namespace kit::ui
