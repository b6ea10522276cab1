// The main screen over the device's values: bounds in points for the current orientation, scale, and the
// application frame (the bounds less the status bar when it shows); the portrait bounds that do not turn
// with the interface, and the physical pixels. Main thread.
#pragma once

#include "kit/ui/Geometry.h"

namespace kit::ui {

class Screen {
public:
    static Screen& mainScreen();
    Rect bounds() const;
    double scale() const;
    Rect applicationFrame() const;
    // The bounds in points as in portrait, whatever the interface orientation.
    Rect fixedCoordinateSpaceBounds() const;
    // The physical screen in pixels, as in portrait: the portrait bounds times the native scale.
    Rect nativeBounds() const;
    double nativeScale() const;
};

}  // namespace kit::ui
