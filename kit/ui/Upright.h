// Turning with the device the way the application's full-window views and screens do: the status bar's
// orientation decides. A view is kept upright by a half turn when the status bar is upside down and none in
// portrait; the landscape orientations leave it as it is. Screens turn to portrait on a phone, and to
// portrait or upside-down portrait on a tablet. Main thread.
#pragma once

#include <functional>
#include <optional>

#include "kit/foundation/loop/Subscription.h"
#include "kit/ui/Application.h"
#include "kit/ui/Geometry.h"

namespace kit::ui {

class View;

// The transform that keeps a full-window view upright with the status bar in `orientation`: a rotation by
// pi upside down, the identity in portrait, none for the landscape orientations.
std::optional<AffineTransform> uprightTransform(InterfaceOrientation orientation);

// Sets the view's transform to the upright one for the status bar's current orientation, over an animation
// of `duration` seconds when it is above 0; nothing in landscape.
void turnUpright(View& view, double duration);

// `transform` turned with the status bar: followed by the half turn when it is upside down, as it is in
// every other orientation.
AffineTransform uprightConcat(const AffineTransform& transform);

// Calls `turn` on every device-orientation notice of the default notification centre until the
// subscription ends.
[[nodiscard]] Subscription observeDeviceOrientation(std::function<void()> turn);

// Whether a screen turns to `orientation`: portrait on a phone; portrait or upside down on a tablet.
bool turnsToPortraitOrientation(InterfaceOrientation orientation);

}  // namespace kit::ui
