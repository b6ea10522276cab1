/*
 * Turns the status bar's orientation into a half turn or none, for a view's own transform or for
 * one the caller is building. Device notices only say when to look again; the angle comes from the
 * status bar, not from the notice.
 */
#include "kit/ui/Upright.h"

#include <cmath>
#include <utility>

#include "kit/foundation/loop/NotificationCenter.h"
#include "kit/foundation/system/Device.h"
#include "kit/ui/Animator.h"
#include "kit/ui/View.h"

namespace kit::ui {

std::optional<AffineTransform> uprightTransform(InterfaceOrientation orientation) {
    if (orientation == InterfaceOrientation::PortraitUpsideDown) return AffineTransform::rotation(M_PI);
    if (orientation == InterfaceOrientation::Portrait) return AffineTransform::identity();
    return std::nullopt;
}

// Replaces the view's transform rather than adding to it. The animation block holds the view by
// reference, so the view must still exist when the block runs.
void turnUpright(View& view, double duration) {
    auto transform = uprightTransform(Application::sharedApplication().statusBarOrientation());
    if (!transform) return;
    if (duration > 0)
        Animator::animate(duration, [&view, transform] { view.setTransform(*transform); });
    else
        view.setTransform(*transform);
}

// Unlike uprightTransform, this has a result in landscape as well: the input unchanged.
AffineTransform uprightConcat(const AffineTransform& transform) {
    if (Application::sharedApplication().statusBarOrientation() != InterfaceOrientation::PortraitUpsideDown)
        return transform;
    return transform.concat(AffineTransform::rotation(M_PI));
}

Subscription observeDeviceOrientation(std::function<void()> turn) {
    // The notice is not passed on, so `turn` must look up the orientation itself.
    return NotificationCenter::defaultCenter().addObserver(
        UIDeviceOrientationDidChangeNotification, nullptr,
        [turn = std::move(turn)](const Notification&) { turn(); });
}

// Any idiom other than Pad follows the phone's rule.
bool turnsToPortraitOrientation(InterfaceOrientation orientation) {
    if (Device::current().idiom() == InterfaceIdiom::Pad)
        return orientation == InterfaceOrientation::Portrait ||
               orientation == InterfaceOrientation::PortraitUpsideDown;
    return orientation == InterfaceOrientation::Portrait;
}

}  // namespace kit::ui
