// A view: a rectangle in the tree under a window, with its layer, subviews in drawing order, constraints
// installed on it, gesture recognisers, and the virtual hooks screens override (layout, drawing, intrinsic
// size, hit testing, touches, awakeFromNib). A superview owns its subviews; the superview link is plain.
// Main thread only.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "kit/ui/Color.h"
#include "kit/ui/Geometry.h"
#include "kit/ui/Layer.h"
#include "kit/ui/Responder.h"

namespace kit::ui {

class GestureRecognizer;
class GraphicsContext;
class LayoutConstraint;
class ViewController;
class Window;

// The platform's "no intrinsic size on this axis".
inline constexpr double NoIntrinsicMetric = -1;

enum AutoresizingMask : unsigned {
    AutoresizingNone = 0,
    AutoresizingFlexibleLeftMargin = 1 << 0,
    AutoresizingFlexibleWidth = 1 << 1,
    AutoresizingFlexibleRightMargin = 1 << 2,
    AutoresizingFlexibleTopMargin = 1 << 3,
    AutoresizingFlexibleHeight = 1 << 4,
    AutoresizingFlexibleBottomMargin = 1 << 5,
};

enum class ContentMode {
    ScaleToFill = 0,
    ScaleAspectFit = 1,
    ScaleAspectFill = 2,
    Redraw = 3,
    Center = 4,
    Top = 5,
    Bottom = 6,
    Left = 7,
    Right = 8,
};

class View : public Responder {
    KIT_OBJECT(View, Responder)
public:
    ~View() override;

    std::shared_ptr<View> sharedFromThis() { return std::static_pointer_cast<View>(shared_from_this()); }

    // Geometry, all stored in the layer.
    Layer& layer() { return *m_layer; }
    const Layer& layer() const { return *m_layer; }
    std::shared_ptr<Layer> layerPointer() const { return m_layer; }
    Rect frame() const { return m_layer->frame(); }
    void setFrame(const Rect& frame);
    Rect bounds() const { return m_layer->bounds(); }
    void setBounds(const Rect& bounds);
    Point center() const { return m_layer->position(); }
    void setCenter(Point center);
    AffineTransform transform() const { return m_layer->affineTransform(); }
    void setTransform(const AffineTransform& transform);

    // Below this alpha a view is neither drawn nor touched, as if it were hidden.
    static constexpr double HiddenAlpha = 0.01;
    double alpha() const { return m_layer->opacity(); }
    virtual void setAlpha(double alpha);
    bool isHidden() const { return m_layer->isHidden(); }
    virtual void setHidden(bool hidden);
    std::optional<Color> backgroundColor() const { return m_layer->backgroundColor(); }
    void setBackgroundColor(std::optional<Color> color);
    bool clipsToBounds() const { return m_layer->masksToBounds(); }
    void setClipsToBounds(bool clips) { m_layer->setMasksToBounds(clips); }
    bool isUserInteractionEnabled() const { return m_userInteractionEnabled; }
    void setUserInteractionEnabled(bool enabled) { m_userInteractionEnabled = enabled; }
    bool isExclusiveTouch() const { return m_exclusiveTouch; }
    void setExclusiveTouch(bool exclusive) { m_exclusiveTouch = exclusive; }
    int64_t tag() const { return m_tag; }
    void setTag(int64_t tag) { m_tag = tag; }
    ContentMode contentMode() const { return m_contentMode; }
    void setContentMode(ContentMode mode) { m_contentMode = mode; }
    std::optional<Color> tintColor() const;
    void setTintColor(std::optional<Color> color) { m_tintColor = color; }
    // The object name an interface file gave the view (the text dump and input by name use it).
    const std::string& name() const { return m_name; }
    void setName(std::string name) { m_name = std::move(name); }

    unsigned autoresizingMask() const { return m_autoresizingMask; }
    void setAutoresizingMask(unsigned mask) { m_autoresizingMask = mask; }
    bool autoresizesSubviews() const { return m_autoresizesSubviews; }
    void setAutoresizesSubviews(bool value) { m_autoresizesSubviews = value; }
    bool translatesAutoresizingMaskIntoConstraints() const { return m_translatesMask; }
    void setTranslatesAutoresizingMaskIntoConstraints(bool value) { m_translatesMask = value; }

    // The tree.
    View* superview() const { return m_superview; }
    const std::vector<std::shared_ptr<View>>& subviews() const { return m_subviews; }
    void addSubview(std::shared_ptr<View> view);
    void insertSubview(std::shared_ptr<View> view, size_t index);
    void insertSubviewBelow(std::shared_ptr<View> view, const View* sibling);
    void insertSubviewAbove(std::shared_ptr<View> view, const View* sibling);
    void removeFromSuperview();
    void bringSubviewToFront(const View* view);
    void sendSubviewToBack(const View* view);
    bool isDescendantOfView(const View* view) const;
    // This view or the first descendant (depth first) with the tag.
    View* viewWithTag(int64_t tag);
    // The first descendant (or this view) with the interface-file name.
    View* viewNamed(const std::string& name);
    virtual Window* window() const;
    // The root of this view's tree.
    View* rootView();

    // Constraints installed on this view.
    const std::vector<std::shared_ptr<LayoutConstraint>>& constraints() const { return m_constraints; }
    void addConstraint(std::shared_ptr<LayoutConstraint> constraint);
    void addConstraints(const std::vector<std::shared_ptr<LayoutConstraint>>& constraints);
    void removeConstraint(const std::shared_ptr<LayoutConstraint>& constraint);
    void removeConstraints(const std::vector<std::shared_ptr<LayoutConstraint>>& constraints);

    // Layout: the constraints of this view's tree are solved and each view that needs it gets
    // layoutSubviews, top down.
    void setNeedsLayout();
    bool needsLayout() const { return m_needsLayout; }
    void layoutIfNeeded();
    virtual void layoutSubviews() {}
    virtual Size intrinsicContentSize() const { return {NoIntrinsicMetric, NoIntrinsicMetric}; }
    void invalidateIntrinsicContentSize() { setNeedsLayout(); }
    virtual Size sizeThatFits(Size size) const;
    void sizeToFit();

    // Drawing: drawRect is called by the renderer with the context set up in this view's bounds.
    void setNeedsDisplay();
    bool needsDisplay() const { return m_layer->needsDisplay(); }
    virtual void drawRect(GraphicsContext& context, const Rect& rect);
    // True for the classes that draw something in drawRect (the renderer skips the call otherwise).
    virtual bool drawsContent() const { return false; }

    // Coordinates.
    Point convertPointToView(Point point, const View* view) const;  // null view: the window
    Point convertPointFromView(Point point, const View* view) const;
    Rect convertRectToView(const Rect& rect, const View* view) const;
    Rect convertRectFromView(const Rect& rect, const View* view) const;
    // From this view's bounds to the root's coordinates.
    AffineTransform transformToRoot() const;

    // Hit testing: skipped when hidden, alpha < 0.01 or not interactive; front subviews first.
    virtual View* hitTest(Point point, const Event* event);
    virtual bool pointInside(Point point, const Event* event) const;

    // Gesture recognisers see the touches of this view (and of its subviews) first.
    void addGestureRecognizer(std::shared_ptr<GestureRecognizer> recognizer);
    void removeGestureRecognizer(const GestureRecognizer* recognizer);
    const std::vector<std::shared_ptr<GestureRecognizer>>& gestureRecognizers() const {
        return m_recognizers;
    }

    // The interface loader calls this after every object of the file is made and connected.
    virtual void awakeFromNib() {}
    virtual void willMoveToSuperview(View*) {}
    virtual void didMoveToSuperview() {}
    virtual void didMoveToWindow() {}
    // Resigns the first responder inside this view's tree.
    bool endEditing(bool force);

    Responder* nextResponder() const override;
    // The view controller whose view this is (set by the controller).
    ViewController* viewController() const { return m_viewController; }
    void setViewController(ViewController* controller) { m_viewController = controller; }

    // The text dump: texts shown by the view and its state words ("selected", "disabled"...).
    virtual std::vector<std::string> dumpTexts() const { return {}; }
    virtual std::vector<std::string> dumpState() const { return {}; }
    // Subviews the dump and the renderer walk (a table shows only its visible rows).
    virtual std::vector<View*> visibleSubviews() const;
    // False for views whose subviews are parts of them (a button's title label), left out of the dump.
    virtual bool dumpsSubviews() const { return true; }

protected:
    // initWithFrame: the frame is set by didCreate(), once the whole object is made, so a subclass's
    // boundsDidChange lays out the parts its constructor added.
    explicit View(Rect frame = {});
    // Sets the frame given to the constructor. A subclass's didCreate() calls this first.
    void didCreate();
    // Frame and bounds changes of a subclass that re-lays its parts.
    virtual void boundsDidChange(const Rect& oldBounds);

private:
    void applyAutoresizing(Size oldSize);
    void layoutTree();
    void moveToWindow(Window* oldWindow);

    std::shared_ptr<Layer> m_layer;
    Rect m_frameAtCreate;
    View* m_superview = nullptr;
    std::vector<std::shared_ptr<View>> m_subviews;
    std::vector<std::shared_ptr<LayoutConstraint>> m_constraints;
    std::vector<std::shared_ptr<GestureRecognizer>> m_recognizers;
    ViewController* m_viewController = nullptr;
    std::optional<Color> m_tintColor;
    std::string m_name;
    int64_t m_tag = 0;
    unsigned m_autoresizingMask = AutoresizingNone;
    ContentMode m_contentMode = ContentMode::ScaleToFill;
    bool m_autoresizesSubviews = true;
    bool m_translatesMask = true;
    bool m_userInteractionEnabled = true;
    bool m_exclusiveTouch = false;
    bool m_needsLayout = true;
};

}  // namespace kit::ui
