/*
 * Turns a point, a view, a title or a name into one touch sequence, and keeps the window's place
 * in the application's list, its level and its root controller's view. Taps and drags all end in
 * deliver(), which begins a TouchSequence, moves it and ends it before returning. Title and name
 * lookups share findFront(), so both search the same shown tree.
 */
#include "kit/ui/Window.h"

#include <algorithm>
#include <functional>

#include "kit/base/Log.h"
#include "kit/foundation/loop/Clock.h"
#include "kit/runtime/Class.h"
#include "kit/ui/Application.h"
#include "kit/ui/GestureRecognizer.h"
#include "kit/ui/TouchSequence.h"
#include "kit/ui/ViewController.h"

namespace kit::ui {

KIT_DEFINE_CLASS(Window, "UIWindow")

namespace {

bool shows(const View& view) {
    return !view.isHidden() && view.alpha() >= View::HiddenAlpha;
}

// Depth-first over the shown tree, front-most (last drawn) first.
View* findFront(View& view, const std::function<bool(View&)>& match) {
    // A hidden or nearly transparent view rules out its whole subtree, even when a view inside it
    // would match.
    if (!shows(view)) return nullptr;
    auto subviews = view.visibleSubviews();
    for (auto it = subviews.rbegin(); it != subviews.rend(); ++it)
        if (View* found = findFront(**it, match)) return found;
    return match(view) ? &view : nullptr;
}

}  // namespace

void Window::didCreate() {
    View::didCreate();
    Application::sharedApplication().addWindow(this);
}

Window::~Window() {
    // The application got a bare pointer in didCreate(), so it must let go of it before the object
    // is gone.
    TouchSequence::forgetWindow(this);
    Application::sharedApplication().removeWindow(this);
}

void Window::setWindowLevel(double level) {
    m_level = level;
    cancelTouchesBelowIfAlert();
}

void Window::setHidden(bool hidden) {
    View::setHidden(hidden);
    cancelTouchesBelowIfAlert();
}

// An alert coming in front takes the touches still down in the windows behind it.
void Window::cancelTouchesBelowIfAlert() {
    // A hidden alert window cancels nothing yet. Both setters come here, so it does not matter
    // whether the level is set before or after showing.
    if (!isHidden() && m_level >= WindowLevelAlert) TouchSequence::cancelBelowLevel(m_level);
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
    // The view joins the tree between the begin and end calls, so the controller's appearance
    // transition surrounds it.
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
        // Loops over a copy, because laying out a view may add or remove subviews. The parent goes
        // first, so children are laid out within its new size.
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
    // Zero or fewer steps would leave only the start point, and the touch would never reach the
    // end.
    steps = std::max(1, steps);
    // From x = 0 to 100 in 4 steps the points are 25, 50, 75 and 100; the last is the end point.
    for (int i = 1; i <= steps; ++i)
        path.push_back({from.x + (to.x - from.x) * i / steps, from.y + (to.y - from.y) * i / steps});
    return deliver(path);
}

// One touch along the path: began at the first point, moved through the middle ones, ended at the last.
bool Window::deliver(const std::vector<Point>& path) {
    auto sequence = TouchSequence::begin(*this, path.front());
    if (!sequence) return false;
    for (size_t i = 1; i < path.size(); ++i) sequence->moveTo(path[i]);
    sequence->end();
    return true;
}

}  // namespace kit::ui
