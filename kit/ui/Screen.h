// The main screen over the device's values: bounds in points for the current orientation, scale, and the
// application frame (the bounds less the status bar when it shows). Main thread.
#pragma once

#include "kit/ui/Geometry.h"

namespace kit::ui {

class Screen {
public:
    static Screen& mainScreen();
    Rect bounds() const;
    double scale() const;
    Rect applicationFrame() const;
};

}  // namespace kit::ui
