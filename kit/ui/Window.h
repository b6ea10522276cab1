// A window: the root of a view tree, with a level, a root view controller and the input entry points.
// Input (tap, drag, swipe, by point, view, title or name) is delivered through hit testing: gesture
// recognisers of the hit view and its ancestors see the touch first, then the hit view, whose unhandled
// phases travel up the responder chain. The application lists its windows; the caller keeps the window
// alive. Main thread.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "kit/ui/View.h"

namespace kit::ui {

class ViewController;

inline constexpr double WindowLevelNormal = 0;
inline constexpr double WindowLevelStatusBar = 1000;
inline constexpr double WindowLevelAlert = 2000;

class Window : public View {
    KIT_OBJECT(Window, View)
public:
    ~Window() override;

    double windowLevel() const { return m_level; }
    // A shown window raised to the alert level cancels the touches still down in the windows below it.
    void setWindowLevel(double level);
    void setHidden(bool hidden) override;
    std::shared_ptr<ViewController> rootViewController() const { return m_rootViewController; }
    void setRootViewController(std::shared_ptr<ViewController> controller);
    void makeKeyAndVisible();
    void makeKeyWindow();
    bool isKeyWindow() const;
    // Told by the application when the window becomes or stops being the key window.
    virtual void becomeKeyWindow() {}
    virtual void resignKeyWindow() {}

    Window* window() const override { return const_cast<Window*>(this); }
    Responder* nextResponder() const override;

    // Input. Each returns false when nothing took the touch (no view hit, or events ignored).
    bool tapAt(Point point);
    bool tapView(const View& view);
    // The front-most visible view whose texts include the title.
    bool tapTitle(const std::string& title);
    bool tapNamed(const std::string& name);
    // A drag from one point to another in `steps` moves (a swipe is a short quick drag).
    bool drag(Point from, Point to, int steps = 10);
    bool swipe(Point from, Point to) { return drag(from, to, 3); }

    // The front-most visible view (in this window) whose texts include the title, or null.
    View* findVisibleViewWithText(const std::string& text);
    // Layout of the whole tree, as the platform runs before drawing.
    void layoutAll();

protected:
    explicit Window(Rect frame) : View(frame) {}
    void didCreate();  // joins the application's windows

private:
    bool deliver(const std::vector<Point>& path);
    void cancelTouchesBelowIfAlert();
    std::shared_ptr<ViewController> m_rootViewController;
    double m_level = WindowLevelNormal;
};

}  // namespace kit::ui
