// The touch commands that last across run-loop time: `drag <name> <dx> [dy] [at FX FY] [hold S]`,
// `tap-at <name> <fx> [fy]` and `turn <name> <degrees>`. Each puts one finger down on the front-most shown
// view of that interface-file name (through hit testing, so what lies in front takes the touch and the
// command fails), moves it in small steps with a frame of run-loop time between them, keeps it down when
// asked, and lifts it. A pin of the editor's waveform is grabbed by its flag, above the ribbon, since a
// touch on the ribbon points into it instead.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <optional>

#include "kit/base/Log.h"
#include "kit/foundation/loop/RunLoop.h"
#include "kit/ui/Application.h"
#include "kit/ui/TouchSequence.h"
#include "kit/ui/Window.h"
#include "tools/tunavo-device/DeviceSession.h"

namespace tunavo::device {

namespace {

using kit::ui::Point;
using kit::ui::View;
using kit::ui::Window;

constexpr double StepPoints = 5;   // a drag moves at most this far between two frames
constexpr double StepDegrees = 5;  // a turn moves this far round the centre between two frames
constexpr double FrameSeconds = 1.0 / 60;
constexpr double TurnRadiusShare = 0.4;  // of the view's smaller side
constexpr const char* PinClassName = "PinView";
constexpr double PinFlagHeightShare = 0.08;  // of the pin's height, where its flag is
constexpr const char* AtWord = "at";
constexpr const char* HoldWord = "hold";

kit::Error touchFailure(DeviceErrorCode code, std::string description) {
    return kit::Error{DeviceErrorDomain, code, std::move(description)};
}

std::string describeView(const View& view) {
    std::string text = view.className();
    if (!view.name().empty()) text += " '" + view.name() + "'";
    return text;
}

kit::ErrorOr<double> number(const std::string& text, const char* what) {
    char* end = nullptr;
    const double value = std::strtod(text.c_str(), &end);
    if (text.empty() || *end != '\0' || !std::isfinite(value))
        return kit::fail(
            touchFailure(BadNumber, kit::format("%s must be a number, not \"%s\"", what, text.c_str())));
    return value;
}

View* frontNamed(View& view, const std::string& name) {
    if (!showsOnScreen(view)) return nullptr;
    auto subviews = view.visibleSubviews();
    for (auto it = subviews.rbegin(); it != subviews.rend(); ++it)
        if (View* found = frontNamed(**it, name)) return found;
    return view.name() == name ? &view : nullptr;
}

struct Named {
    Window* window;
    View* view;
};

// The front-most shown view of the name, in the front-most window that has one.
kit::ErrorOr<Named> findNamed(const std::string& name) {
    const auto& windows = kit::ui::Application::sharedApplication().windows();
    for (Window* window : windows) {
        if (window->isHidden()) continue;
        window->layoutAll();
        if (View* view = frontNamed(*window, name)) return Named{window, view};
    }
    return kit::fail(touchFailure(NoSuchView, "no shown view has the name \"" + name + "\""));
}

// The point at fractions of the view's bounds, in its window's coordinates.
Point pointAt(const View& view, double fx, double fy) {
    const auto bounds = view.bounds();
    return view.convertPointToView(
        {bounds.origin.x + bounds.width() * fx, bounds.origin.y + bounds.height() * fy}, nullptr);
}

// Puts the finger down at the point, failing when a window in front, ignored touches, another view or a
// control that lets the touch pass or is disabled would take it.
kit::ErrorOr<std::shared_ptr<kit::ui::TouchSequence>> fingerDown(const Named& target, Point point) {
    KIT_TRY_VOID(touchTaker(*target.window, *target.view, point));
    auto sequence = kit::ui::TouchSequence::begin(*target.window, point);
    if (!sequence)
        return kit::fail(
            touchFailure(TouchBlocked, "nothing took the touch on " + describeView(*target.view)));
    return sequence;
}

void oneFrame() {
    kit::RunLoop::main().runFor(FrameSeconds);
}

}  // namespace

kit::ErrorOr<std::string> DeviceSession::drag(const std::vector<std::string>& arguments) {
    KIT_TRY_VOID(requireTouchable("drag"));
    const std::string& name = arguments[0];
    double dx = 0, dy = 0, hold = 0;
    std::optional<double> fx, fy;
    KIT_TRY(dx, number(arguments[1], "the horizontal distance"));
    size_t at = 2;
    if (at < arguments.size() && arguments[at] != AtWord && arguments[at] != HoldWord) {
        KIT_TRY(dy, number(arguments[at], "the vertical distance"));
        ++at;
    }
    while (at < arguments.size()) {
        if (arguments[at] == AtWord && at + 2 < arguments.size()) {
            double x = 0, y = 0;
            KIT_TRY(x, number(arguments[at + 1], "the start's fraction of the width"));
            KIT_TRY(y, number(arguments[at + 2], "the start's fraction of the height"));
            fx = x, fy = y;
            at += 3;
        } else if (arguments[at] == HoldWord && at + 1 < arguments.size()) {
            KIT_TRY(hold, number(arguments[at + 1], "the seconds to hold"));
            if (hold < 0) return kit::fail(touchFailure(BadNumber, "the seconds to hold cannot be negative"));
            at += 2;
        } else {
            return kit::fail(touchFailure(
                BadNumber,
                "after the distances come \"at FX FY\" and \"hold S\", not \"" + arguments[at] + "\""));
        }
    }
    KIT_TRY(const Named target, findNamed(name));
    const bool pin = target.view->className() == PinClassName;
    const Point start = pointAt(*target.view, fx.value_or(0.5), fy.value_or(pin ? PinFlagHeightShare : 0.5));
    KIT_TRY(auto sequence, fingerDown(target, start));
    const std::string taker = sequence->view() ? describeView(*sequence->view()) : "nothing";
    const int steps = std::max(1, int(std::ceil(std::hypot(dx, dy) / StepPoints)));
    for (int i = 1; i <= steps && sequence->isDown(); ++i) {
        oneFrame();
        sequence->moveTo({start.x + dx * i / steps, start.y + dy * i / steps});
    }
    if (hold > 0 && sequence->isDown()) kit::RunLoop::main().runFor(hold);
    const bool cancelled = !sequence->isDown();
    sequence->end();
    settle();
    return kit::format("dragged %s by %g,%g%s (the touch went to %s)", describeView(*target.view).c_str(), dx,
                       dy, cancelled ? ", cancelled before the lift" : "", taker.c_str());
}

kit::ErrorOr<std::string> DeviceSession::tapAt(const std::vector<std::string>& arguments) {
    KIT_TRY_VOID(requireTouchable("tap-at"));
    double fx = 0, fy = 0.5;
    KIT_TRY(fx, number(arguments[1], "the fraction of the width"));
    if (arguments.size() > 2) {
        KIT_TRY(fy, number(arguments[2], "the fraction of the height"));
    }
    KIT_TRY(const Named target, findNamed(arguments[0]));
    KIT_TRY(auto finger, fingerDown(target, pointAt(*target.view, fx, fy)));
    const std::string taker = finger->view() ? describeView(*finger->view()) : "nothing";
    finger->end();
    settle();
    return kit::format("tapped %s at %g,%g (the touch went to %s)", describeView(*target.view).c_str(), fx,
                       fy, taker.c_str());
}

kit::ErrorOr<std::string> DeviceSession::turn(const std::vector<std::string>& arguments) {
    KIT_TRY_VOID(requireTouchable("turn"));
    double degrees = 0;
    KIT_TRY(degrees, number(arguments[1], "the degrees to turn"));
    KIT_TRY(const Named target, findNamed(arguments[0]));
    const auto bounds = target.view->bounds();
    const Point centre = pointAt(*target.view, 0.5, 0.5);
    const double radius = TurnRadiusShare * std::min(bounds.width(), bounds.height());
    // From the top of the circle; clockwise on the screen (y grows downwards) is a growing angle.
    auto at = [&](double angle) {
        const double radians = angle * M_PI / 180;
        return Point{centre.x + radius * std::sin(radians), centre.y - radius * std::cos(radians)};
    };
    KIT_TRY(auto sequence, fingerDown(target, at(0)));
    const int steps = std::max(1, int(std::ceil(std::fabs(degrees) / StepDegrees)));
    for (int i = 1; i <= steps && sequence->isDown(); ++i) {
        oneFrame();
        sequence->moveTo(at(degrees * i / steps));
    }
    sequence->end();
    settle();
    return kit::format("turned %s by %g degrees", describeView(*target.view).c_str(), degrees);
}

}  // namespace tunavo::device
