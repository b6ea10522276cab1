// View animations on the run loop's clock. An animation sets the model values at once, records each
// change (view, property, from, to, delay, duration) for tests and the text dump, and completes after
// delay + duration on the main run loop, so the manual clock drives it. Covers block animations, the older
// begin/commit form with a did-stop call, cross-dissolve transitions (of one view's contents, or from one
// view to another), and blocks run without animation. Main thread.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include "kit/ui/Color.h"
#include "kit/ui/Geometry.h"

namespace kit::ui {

class View;

enum AnimationOptions : unsigned {
    AnimationOptionNone = 0,
    AnimationOptionAllowUserInteraction = 1 << 1,
    AnimationOptionBeginFromCurrentState = 1 << 2,
    AnimationOptionCurveEaseInOut = 0,
    AnimationOptionCurveLinear = 3 << 16,
    AnimationOptionTransitionCrossDissolve = 5 << 20,
};

class Animator {
public:
    using AnimatedValue = std::variant<double, Point, Rect, AffineTransform, Color>;
    struct Record {
        const View* view;  // identity only; the view may be gone
        std::string property;
        AnimatedValue from;
        AnimatedValue to;
        double delay;
        double duration;
    };
    using Completion = std::function<void(bool finished)>;

    static void animate(double duration, double delay, unsigned options,
                        const std::function<void()>& animations, Completion completion = {});
    static void animate(double duration, const std::function<void()>& animations, Completion completion = {});
    // Replaces the view's drawn contents over the duration; records a "transition" of the view.
    static void transitionWithView(View& view, double duration, unsigned options,
                                   const std::function<void()>& animations, Completion completion = {});
    // Replaces one view by another: `to` takes `from`'s place among its superview's subviews and `from`
    // leaves it at once (nothing moves when `from` has no superview), and the two dissolve over the
    // duration; records a "transition" of each (from 1 to 0, to 0 to 1). The completion comes after the
    // duration on the run loop's clock (on a later turn without animation).
    static void transitionFromView(View& from, const std::shared_ptr<View>& to, double duration,
                                   unsigned options, Completion completion = {});

    // The older form: changes between begin and commit animate together; didStop runs at the end.
    static void beginAnimations(const std::string& animationID);
    static void setAnimationDuration(double duration);
    static void setAnimationDelay(double delay);
    static void setAnimationDidStop(std::function<void()> didStop);
    static void commitAnimations();

    static void setAnimationsEnabled(bool enabled);
    static bool areAnimationsEnabled();
    static void performWithoutAnimation(const std::function<void()>& changes);

    // Called by the animatable setters of views.
    static void record(const View& view, const char* property, AnimatedValue from, AnimatedValue to);

    // Tests: the recorded changes since the last clear, and how many animations have not completed yet.
    static const std::vector<Record>& recorded();
    static void clearRecorded();
    static int runningAnimations();
};

}  // namespace kit::ui
