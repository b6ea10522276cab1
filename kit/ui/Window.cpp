#include "kit/ui/Window.h"

#include <algorithm>
#include <functional>

#include "kit/base/Log.h"
#include "kit/foundation/loop/Clock.h"
#include "kit/runtime/Class.h"
#include "kit/ui/Application.h"
#include "kit/ui/GestureRecognizer.h"
#include "kit/ui/ViewController.h"

namespace kit::ui {

KIT_DEFINE_CLASS(Window, "UIWindow")

namespace {

constexpr double HiddenAlpha = 0.01;

bool shows(const View& view) {
    return !view.isHidden() && view.alpha() >= HiddenAlpha;
}

// Depth-first over the shown tree, front-most (last drawn) first.
View* findFront(View& view, const std::function<bool(View&)>& match) {
    if (!shows(view)) return nullptr;
    auto subviews = view.visibleSubviews();
    for (auto it = subviews.rbegin(); it != subviews.rend(); ++it)
        if (View* found = findFront(**it, match)) return found;
    return match(view) ? &view : nullptr;
}

std::vector<GestureRecognizer*> recognizersFor(View* hit) {
    std::vector<GestureRecognizer*> result;
    for (View* v = hit; v; v = v->superview())
        for (auto& r : v->gestureRecognizers())
            if (r->isEnabled()) result.push_back(r.get());
    return result;
}

}  // namespace

void Window::didCreate() {
    View::didCreate();
    Application::sharedApplication().addWindow(this);
}

Window::~Window() {
    Application::sharedApplication().removeWindow(this);
}

void Window::setRootViewController(std::shared_ptr<ViewController> controller) {
    if (m_rootViewController == controller) return;
    if (m_rootViewController && m_rootViewController->isViewLoaded())
        m_rootViewController->view()->removeFromSuperview();
    m_rootViewController = std::move(controller);
    if (!m_rootViewController) return;
    auto view = m_rootViewController->view();
    view->setFrame(bounds());
    view->setAutoresizingMask(AutoresizingFlexibleWidth | AutoresizingFlexibleHeight);
    m_rootViewController->beginAppearanceTransition(true, false);
    addSubview(view);
    m_rootViewController->endAppearanceTransition();
}

void Window::makeKeyAndVisible() {
    setHidden(false);
    makeKeyWindow();
}

void Window::makeKeyWindow() {
    Application::sharedApplication().makeKey(this);
}
bool Window::isKeyWindow() const {
    return Application::sharedApplication().keyWindow() == this;
}

Responder* Window::nextResponder() const {
    return &Application::sharedApplication();
}

void Window::layoutAll() {
    std::function<void(View&)> layout = [&](View& v) {
        v.layoutIfNeeded();
        for (auto& s : std::vector<std::shared_ptr<View>>(v.subviews())) layout(*s);
    };
    layout(*this);
}

bool Window::tapAt(Point point) {
    return deliver({point});
}

bool Window::tapView(const View& view) {
    Rect b = view.bounds();
    return tapAt(view.convertPointToView({b.midX(), b.midY()}, nullptr));
}

View* Window::findVisibleViewWithText(const std::string& text) {
    return findFront(*this, [&](View& v) {
        auto texts = v.dumpTexts();
        return std::find(texts.begin(), texts.end(), text) != texts.end();
    });
}

bool Window::tapTitle(const std::string& title) {
    View* view = findVisibleViewWithText(title);
    if (!view) {
        kit::logf("Window: no visible view shows \"%s\"", title.c_str());
        return false;
    }
    return tapView(*view);
}

bool Window::tapNamed(const std::string& name) {
    View* view = findFront(*this, [&](View& v) { return v.name() == name; });
    if (!view) {
        kit::logf("Window: no visible view is named \"%s\"", name.c_str());
        return false;
    }
    return tapView(*view);
}

bool Window::drag(Point from, Point to, int steps) {
    std::vector<Point> path{from};
    steps = std::max(1, steps);
    for (int i = 1; i <= steps; ++i)
        path.push_back({from.x + (to.x - from.x) * i / steps, from.y + (to.y - from.y) * i / steps});
    return deliver(path);
}

// One touch along the path: began at the first point, moved through the middle ones, ended at the last.
bool Window::deliver(const std::vector<Point>& path) {
    if (Application::sharedApplication().isIgnoringInteractionEvents()) return false;
    layoutAll();
    View* hit = hitTest(path.front(), nullptr);
    if (!hit) return false;
    auto keep = hit->sharedFromThis();
    auto touch = std::make_shared<Touch>(this, hit, path.front(), kit::Clock::now());
    TouchSet touches{touch};
    Event event(touches, kit::Clock::now());
    auto recognizers = recognizersFor(hit);
    for (auto* r : recognizers) r->beginSequence();

    bool delayed =
        std::any_of(recognizers.begin(), recognizers.end(), [](auto* r) { return r->delaysTouchesBegan(); });
    bool viewBegan = false, viewCancelled = false;
    auto cancelIfRecognized = [&] {
        bool cancels = std::any_of(recognizers.begin(), recognizers.end(),
                                   [](auto* r) { return r->hasRecognized() && r->cancelsTouchesInView(); });
        if (cancels && !viewCancelled) {
            viewCancelled = true;
            if (viewBegan) hit->touchesCancelled(touches, &event);
        }
    };

    for (auto* r : recognizers) r->touchesBegan(*touch);
    if (!delayed) {
        viewBegan = true;
        hit->touchesBegan(touches, &event);
    }
    for (size_t i = 1; i < path.size(); ++i) {
        touch->moveTo(path[i], kit::Clock::now(), TouchPhase::Moved);
        for (auto* r : recognizers) r->touchesMoved(*touch);
        cancelIfRecognized();
        if (viewBegan && !viewCancelled) hit->touchesMoved(touches, &event);
    }
    touch->moveTo(path.back(), kit::Clock::now(), TouchPhase::Ended);
    for (auto* r : recognizers) r->touchesEnded(*touch);
    for (auto* r : recognizers) r->resolveAfterEnd();
    cancelIfRecognized();
    if (!viewCancelled) {
        if (!viewBegan) hit->touchesBegan(touches, &event);
        hit->touchesEnded(touches, &event);
    }
    return true;
}

}  // namespace kit::ui
