/*
 * Computes screen rectangles on each call from the current device and the application's status
 * bar, storing nothing, so a rotation shows in the next call. Only bounds and the application
 * frame built on it follow the orientation.
 */
#include "kit/ui/Screen.h"

#include "kit/foundation/system/Device.h"
#include "kit/ui/Application.h"

namespace kit::ui {

Screen& Screen::mainScreen() {
    static Screen screen;
    return screen;
}

Rect Screen::bounds() const {
    kit::ScreenSize size = kit::Device::current().screenSize();
    auto orientation = Application::sharedApplication().statusBarOrientation();
    bool landscape = orientation == InterfaceOrientation::LandscapeLeft ||
                     orientation == InterfaceOrientation::LandscapeRight;
    // The device size is taken as portrait, so landscape swaps the sides: 320 by 480 becomes 480
    // by 320.
    return landscape ? Rect{0, 0, size.height, size.width} : Rect{0, 0, size.width, size.height};
}

double Screen::scale() const {
    return kit::Device::current().screenScale();
}

Rect Screen::applicationFrame() const {
    Rect b = bounds();
    double bar = Application::sharedApplication().statusBarFrame().height();
    // With bounds 320 by 480 and a 20 point bar this gives {0, 20, 320, 460}.
    return {0, bar, b.width(), b.height() - bar};
}

Rect Screen::fixedCoordinateSpaceBounds() const {
    kit::ScreenSize size = kit::Device::current().screenSize();
    return {0, 0, size.width, size.height};
}

Rect Screen::nativeBounds() const {
    kit::ScreenSize size = kit::Device::current().screenSize();
    double native = nativeScale();
    return {0, 0, size.width * native, size.height * native};
}

double Screen::nativeScale() const {
    return kit::Device::current().nativeScale();
}

}  // namespace kit::ui
