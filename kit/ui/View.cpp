/*
 * Keeps the tree of views, with each view's geometry and look stored in its layer. Setters write
 * to the layer and report the old and new values to the animator, and a change of bounds also
 * resizes the subviews and asks for layout. A superview owns its subviews while they point back
 * with a plain pointer, so both sides have to change together. Layout marks travel up to the root
 * and the layout pass follows them down again. Conversions between views go through the root's
 * coordinates, and hit testing builds on them.
 */
#include "kit/ui/View.h"

#include <algorithm>

#include "kit/base/Thread.h"
#include "kit/runtime/Class.h"
#include "kit/ui/Animator.h"
#include "kit/ui/GestureRecognizer.h"
#include "kit/ui/LayoutConstraint.h"
#include "kit/ui/LayoutResolver.h"
#include "kit/ui/ViewController.h"
#include "kit/ui/Window.h"

namespace kit::ui {

KIT_DEFINE_CLASS(View, "UIView")

View::View(Rect frame) : m_layer(Layer::create()), m_frameAtCreate(frame) {
    KIT_ASSERT_MAIN_THREAD();
    m_layer->setView(this);
}

// The frame waits until the object is complete, because a virtual call made inside a constructor
// does not reach a subclass's override.
void View::didCreate() {
    setFrame(m_frameAtCreate);
}

// The layer and the subviews may be held elsewhere and live on, so their pointers to this view are
// cleared. The subclass part is already gone here, so a subclass's resignFirstResponder does not
// run.
View::~View() {
    m_layer->setView(nullptr);
    for (auto& subview : m_subviews) subview->m_superview = nullptr;
    if (isFirstResponder()) resignFirstResponder();
}

void View::setFrame(const Rect& frame) {
    Rect oldBounds = bounds();
    Rect oldFrame = this->frame();
    m_layer->setFrame(frame);
    // The frame is read back from the layer, so the animator records what the layer holds rather
    // than what was asked for.
    Animator::record(*this, "frame", oldFrame, this->frame());
    // Moving a view without resizing it leaves its subviews alone.
    if (oldBounds.size != bounds().size) boundsDidChange(oldBounds);
}

void View::setBounds(const Rect& bounds) {
    Rect old = this->bounds();
    m_layer->setBounds(bounds);
    Animator::record(*this, "bounds", old, bounds);
    // A change of origin alone, as in scrolling, counts here and asks for layout; the size
    // difference is then 0, so autoresizing moves nothing.
    if (old != bounds) boundsDidChange(old);
}

void View::setCenter(Point center) {
    Point old = this->center();
    m_layer->setPosition(center);
    Animator::record(*this, "center", old, center);
}

void View::setTransform(const AffineTransform& transform) {
    AffineTransform old = this->transform();
    m_layer->setAffineTransform(transform);
    Animator::record(*this, "transform", old, transform);
}

void View::setAlpha(double alpha) {
    double old = this->alpha();
    m_layer->setOpacity(alpha);
    Animator::record(*this, "alpha", old, alpha);
}

void View::setHidden(bool hidden) {
    m_layer->setHidden(hidden);
}

void View::setBackgroundColor(std::optional<Color> color) {
    // No colour is recorded as clear, which gives the animator a colour at both ends.
    Color old = backgroundColor().value_or(Color::clearColor());
    m_layer->setBackgroundColor(color);
    Animator::record(*this, "backgroundColor", old, color.value_or(Color::clearColor()));
    setNeedsDisplay();
}

// The nearest view up the chain with a tint of its own decides, this one included; with none, the
// default tint applies.
std::optional<Color> View::tintColor() const {
    for (const View* v = this; v; v = v->m_superview)
        if (v->m_tintColor) return v->m_tintColor;
    return Color::tintColor();
}

// The new bounds must already be in the layer: each subview reads the new size from its superview
// and gets only the old one passed in.
void View::boundsDidChange(const Rect& oldBounds) {
    if (m_autoresizesSubviews)
        for (auto& subview : m_subviews) subview->applyAutoresizing(oldBounds.size);
    setNeedsLayout();
}

// Distributes the superview's change of size over the flexible parts of this view's frame.
void View::applyAutoresizing(Size oldSize) {
    if (m_autoresizingMask == AutoresizingNone || !m_superview) return;
    Size newSize = m_superview->bounds().size;
    Rect f = frame();
    // Each flexible part takes a share of the change in proportion to its length. With the
    // superview going from 100 to 145 wide and a view at x 10, 30 wide, with flexible width and
    // right margin, the parts are 30 + 60 = 90 and the width grows by 45 * 30 / 90 = 15. The
    // trailing margin is not stored; it takes the remaining 30 by itself.
    auto distribute = [](double delta, double& lead, double& size, double trail, bool flexLead, bool flexSize,
                         bool flexTrail) {
        double parts = (flexLead ? lead : 0) + (flexSize ? size : 0) + (flexTrail ? trail : 0);
        int count = int(flexLead) + int(flexSize) + int(flexTrail);
        if (count == 0) return;
        auto share = [&](bool flexible, double value) {
            if (!flexible) return 0.0;
            // Flexible parts that add up to 0 give no proportion to divide by, so they share
            // equally: two of them get 50 each out of 100.
            return parts > 0 ? delta * value / parts : delta / count;
        };
        double leadShare = share(flexLead, lead), sizeShare = share(flexSize, size);
        lead += leadShare;
        size += sizeShare;
    };
    unsigned m = m_autoresizingMask;
    double x = f.origin.x, w = f.size.width, y = f.origin.y, h = f.size.height;
    distribute(newSize.width - oldSize.width, x, w, oldSize.width - f.maxX(),
               m & AutoresizingFlexibleLeftMargin, m & AutoresizingFlexibleWidth,
               m & AutoresizingFlexibleRightMargin);
    distribute(newSize.height - oldSize.height, y, h, oldSize.height - f.maxY(),
               m & AutoresizingFlexibleTopMargin, m & AutoresizingFlexibleHeight,
               m & AutoresizingFlexibleBottomMargin);
    setFrame({x, y, w, h});
}

void View::addSubview(std::shared_ptr<View> view) {
    insertSubview(std::move(view), m_subviews.size());
}

void View::insertSubview(std::shared_ptr<View> view, size_t index) {
    KIT_ASSERT_MAIN_THREAD();
    // Putting a view into itself or into one of its own descendants would make a loop in the tree,
    // so the call is ignored.
    if (!view || view.get() == this || isDescendantOfView(view.get())) return;
    // Read before the tree changes, for moveToWindow to compare with.
    Window* oldWindow = view->window();
    if (view->m_superview == this) {
        auto it = std::find(m_subviews.begin(), m_subviews.end(), view);
        size_t current = static_cast<size_t>(it - m_subviews.begin());
        m_subviews.erase(it);
        // Taking the view out moves the later ones down by one. In [A, B, C], moving A to index 2
        // erases it, lowers the index to 1 and gives [B, A, C].
        if (index > current) --index;
    } else {
        // A view that has another superview hears this twice: with the new superview here, then
        // with null from its removal.
        view->willMoveToSuperview(this);
        if (view->m_superview) view->removeFromSuperview();
    }
    // Clamped last, since the hooks above may have changed the list; an index past the end means
    // the front.
    index = std::min(index, m_subviews.size());
    view->m_superview = this;
    m_subviews.insert(m_subviews.begin() + static_cast<std::ptrdiff_t>(index), view);
    view->didMoveToSuperview();
    view->moveToWindow(oldWindow);
    setNeedsLayout();
}

// When the sibling is not a subview here, the search stops at the end and the view goes in front,
// as it does in insertSubviewAbove.
void View::insertSubviewBelow(std::shared_ptr<View> view, const View* sibling) {
    auto it = std::find_if(m_subviews.begin(), m_subviews.end(), [&](auto& v) { return v.get() == sibling; });
    insertSubview(std::move(view), static_cast<size_t>(it - m_subviews.begin()));
}

void View::insertSubviewAbove(std::shared_ptr<View> view, const View* sibling) {
    auto it = std::find_if(m_subviews.begin(), m_subviews.end(), [&](auto& v) { return v.get() == sibling; });
    size_t index =
        it == m_subviews.end() ? m_subviews.size() : static_cast<size_t>(it - m_subviews.begin()) + 1;
    insertSubview(std::move(view), index);
}

void View::removeFromSuperview() {
    KIT_ASSERT_MAIN_THREAD();
    View* parent = m_superview;
    if (!parent) return;
    // The superview's list may hold the last reference, and erasing it would otherwise destroy
    // this view in the middle of the method.
    auto keep = sharedFromThis();
    Window* oldWindow = window();
    willMoveToSuperview(nullptr);
    // Done while the view is still attached, so a first responder inside it gives up its status
    // before it leaves the tree.
    endEditing(true);
    auto& list = parent->m_subviews;
    list.erase(std::find(list.begin(), list.end(), keep));
    m_superview = nullptr;
    // Constraints installed on the old superview that name this view go with it.
    std::vector<std::shared_ptr<LayoutConstraint>> stale;
    // Gathered first and removed afterwards, because removal changes the list being walked.
    for (auto& c : parent->m_constraints)
        if (c->involves(this)) stale.push_back(c);
    parent->removeConstraints(stale);
    didMoveToSuperview();
    // m_superview is already null, so window() now gives the window after the removal.
    moveToWindow(oldWindow);
    parent->setNeedsLayout();
}

// Tells the whole subtree, but only if the window really changed. The subviews are walked on a
// copy because didMoveToWindow may add or remove some.
void View::moveToWindow(Window* oldWindow) {
    if (window() == oldWindow) return;
    didMoveToWindow();
    for (auto& subview : std::vector<std::shared_ptr<View>>(m_subviews)) subview->moveToWindow(oldWindow);
}

// The last subview is the front one. Only the order changes: no move hooks run and no layout is
// asked for.
void View::bringSubviewToFront(const View* view) {
    auto it = std::find_if(m_subviews.begin(), m_subviews.end(), [&](auto& v) { return v.get() == view; });
    if (it == m_subviews.end()) return;
    // Holds the view while it is out of the list.
    auto keep = *it;
    m_subviews.erase(it);
    m_subviews.push_back(keep);
}

void View::sendSubviewToBack(const View* view) {
    auto it = std::find_if(m_subviews.begin(), m_subviews.end(), [&](auto& v) { return v.get() == view; });
    if (it == m_subviews.end()) return;
    auto keep = *it;
    m_subviews.erase(it);
    m_subviews.insert(m_subviews.begin(), keep);
}

// A view counts as its own descendant; insertSubview and endEditing rely on that.
bool View::isDescendantOfView(const View* view) const {
    for (const View* v = this; v; v = v->m_superview)
        if (v == view) return true;
    return false;
}

// Searches this view first, then each subview's whole branch in turn, so among equal tags the
// first in that order is found.
View* View::viewWithTag(int64_t tag) {
    if (m_tag == tag) return this;
    for (auto& subview : m_subviews)
        if (View* found = subview->viewWithTag(tag)) return found;
    return nullptr;
}

View* View::viewNamed(const std::string& name) {
    if (m_name == name) return this;
    for (auto& subview : m_subviews)
        if (View* found = subview->viewNamed(name)) return found;
    return nullptr;
}

// Looked up through the superviews on each call, so moving a branch leaves no stored window to
// update.
Window* View::window() const {
    return m_superview ? m_superview->window() : nullptr;
}

View* View::rootView() {
    View* v = this;
    while (v->m_superview) v = v->m_superview;
    return v;
}

void View::addConstraint(std::shared_ptr<LayoutConstraint> constraint) {
    if (!constraint) return;
    // Adding the same constraint again changes nothing.
    if (std::find(m_constraints.begin(), m_constraints.end(), constraint) != m_constraints.end()) return;
    constraint->setInstalledView(this);
    m_constraints.push_back(std::move(constraint));
    setNeedsLayout();
}

void View::addConstraints(const std::vector<std::shared_ptr<LayoutConstraint>>& constraints) {
    for (auto& c : constraints) addConstraint(c);
}

void View::removeConstraint(const std::shared_ptr<LayoutConstraint>& constraint) {
    auto it = std::find(m_constraints.begin(), m_constraints.end(), constraint);
    // A constraint not installed here is left as it is, its installed view included.
    if (it == m_constraints.end()) return;
    (*it)->setInstalledView(nullptr);
    m_constraints.erase(it);
    setNeedsLayout();
}

void View::removeConstraints(const std::vector<std::shared_ptr<LayoutConstraint>>& constraints) {
    for (auto& c : constraints) removeConstraint(c);
}

// The walk up stops at the first ancestor already marked, taking those above it to be marked as
// well. Code that sets the mark without marking the ancestors would break this and leave branches
// without layout.
void View::setNeedsLayout() {
    m_needsLayout = true;
    // The layout pass starts from the root, so the ancestors are marked too.
    for (View* v = m_superview; v && !v->m_needsLayout; v = v->m_superview) v->m_needsLayout = true;
}

void View::layoutIfNeeded() {
    KIT_ASSERT_MAIN_THREAD();
    if (!m_needsLayout) return;
    // Constraints are solved before the tree is walked, so layoutSubviews runs after the solver
    // and can adjust its result.
    LayoutResolver::solve(*this);
    layoutTree();
}

void View::layoutTree() {
    if (m_needsLayout) {
        // Cleared before the callbacks, so a setNeedsLayout made during layout stays set for
        // another pass instead of being wiped.
        m_needsLayout = false;
        if (m_viewController) m_viewController->viewWillLayoutSubviews();
        layoutSubviews();
        if (m_viewController) m_viewController->viewDidLayoutSubviews();
    }
    // Goes down only into marked branches, on a copy because layout code may change the subviews.
    for (auto& subview : std::vector<std::shared_ptr<View>>(m_subviews))
        if (subview->m_needsLayout) subview->layoutTree();
}

// Each axis falls back on its own: with an intrinsic height of 40 and no intrinsic width, the
// result is the current width by 40. The size asked for is not used.
Size View::sizeThatFits(Size) const {
    Size intrinsic = intrinsicContentSize();
    Size current = bounds().size;
    return {intrinsic.width == NoIntrinsicMetric ? current.width : intrinsic.width,
            intrinsic.height == NoIntrinsicMetric ? current.height : intrinsic.height};
}

// Set through setFrame, so the change is recorded for animation and the subviews resize with it.
void View::sizeToFit() {
    Rect f = frame();
    f.size = sizeThatFits(f.size);
    setFrame(f);
}

void View::setNeedsDisplay() {
    m_layer->setNeedsDisplay();
}

void View::drawRect(GraphicsContext&, const Rect&) {}

AffineTransform View::transformToRoot() const {
    // Each layer maps its bounds (scroll offset included) into its superview's bounds.
    AffineTransform t;
    // Joins the steps from the innermost outwards. The root's own layer is left out, so the result
    // is in the root's bounds coordinates.
    for (const View* v = this; v->m_superview; v = v->m_superview)
        t = t.concat(v->layer().transformToSuperlayer());
    return t;
}

// Up to the root, then down through the other view's inverse; null stops at the root. Both views
// must be in the same tree, or the two root spaces have nothing to do with each other.
Point View::convertPointToView(Point point, const View* view) const {
    Point inRoot = transformToRoot().apply(point);
    if (!view) return inRoot;
    return view->transformToRoot().inverted().apply(inRoot);
}

Point View::convertPointFromView(Point point, const View* view) const {
    Point inRoot = view ? view->transformToRoot().apply(point) : point;
    return transformToRoot().inverted().apply(inRoot);
}

Rect View::convertRectToView(const Rect& rect, const View* view) const {
    AffineTransform t = transformToRoot();
    // Both steps become one transform first, so the rectangle is transformed only once.
    if (view) t = t.concat(view->transformToRoot().inverted());
    return applyTransform(rect, t);
}

Rect View::convertRectFromView(const Rect& rect, const View* view) const {
    AffineTransform t = view ? view->transformToRoot() : AffineTransform{};
    t = t.concat(transformToRoot().inverted());
    return applyTransform(rect, t);
}

// A view that is hidden, too transparent, or closed to interaction takes its whole branch out of
// the search. So does a point outside its bounds, even where a subview reaches beyond them.
View* View::hitTest(Point point, const Event* event) {
    if (isHidden() || alpha() < HiddenAlpha || !m_userInteractionEnabled) return nullptr;
    if (!pointInside(point, event)) return nullptr;
    auto visible = visibleSubviews();
    // From the back of the list, so that of overlapping subviews the front one is asked first.
    for (auto it = visible.rbegin(); it != visible.rend(); ++it) {
        View* subview = *it;
        Point local = subview->convertPointFromView(point, this);
        if (View* hit = subview->hitTest(local, event)) return hit;
    }
    // No subview took the point, so it belongs to this view.
    return this;
}

bool View::pointInside(Point point, const Event*) const {
    return bounds().contains(point);
}

// Hidden subviews are included here; hitTest turns them down itself. The pointers hold only as
// long as the subviews stay.
std::vector<View*> View::visibleSubviews() const {
    std::vector<View*> result;
    for (auto& subview : m_subviews) result.push_back(subview.get());
    return result;
}

void View::addGestureRecognizer(std::shared_ptr<GestureRecognizer> recognizer) {
    if (!recognizer) return;
    recognizer->setView(this);
    m_recognizers.push_back(std::move(recognizer));
}

// The recogniser's view is cleared because others, such as a touch sequence under way, may still
// hold it after it leaves the list.
void View::removeGestureRecognizer(const GestureRecognizer* recognizer) {
    auto it = std::find_if(m_recognizers.begin(), m_recognizers.end(),
                           [&](auto& r) { return r.get() == recognizer; });
    if (it == m_recognizers.end()) return;
    (*it)->setView(nullptr);
    m_recognizers.erase(it);
}

bool View::endEditing(bool force) {
    Responder* first = Responder::currentFirstResponder();
    auto* firstView = dynamic_cast<View*>(first);
    // True also when nobody is editing, or when the first responder is not a view or lies outside
    // this branch.
    if (!firstView || !firstView->isDescendantOfView(this)) return true;
    bool resigned = firstView->resignFirstResponder();
    if (!resigned && force) return true;
    return resigned;
}

// A view's controller comes between the view and its superview in the chain.
Responder* View::nextResponder() const {
    if (m_viewController) return m_viewController;
    return m_superview;
}

}  // namespace kit::ui
