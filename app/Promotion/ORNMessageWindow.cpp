/*
 * Sets up a clear, alert-level window and keeps its frame on the main screen's bounds, refreshing
 * it at creation and whenever the window becomes key, unless the system sizes windows itself.
 */
#include "app/Promotion/ORNMessageWindow.h"

#include <atomic>

#include "kit/runtime/Class.h"
#include "kit/ui/Application.h"
#include "kit/ui/Availability.h"
#include "kit/ui/Screen.h"

namespace tunavo {

KIT_DEFINE_CLASS(ORNMessageWindow, "ORNMessageWindow")

namespace {
constexpr int SelfSizingBaseSDK = 80400;
constexpr const char* SelfSizingSystem = "9.0";
// Shared by all message windows; a new value takes effect at the next updateRect.
std::atomic<int> g_baseSDKVersion{ORNMessageWindow::DefaultBaseSDKVersion};
}  // namespace

int ORNMessageWindow::baseSDKVersion() {
    return g_baseSDKVersion;
}

void ORNMessageWindow::setBaseSDKVersion(int version) {
    g_baseSDKVersion = version;
}

ORNMessageWindow::ORNMessageWindow() : Window(kit::ui::Screen::mainScreen().bounds()) {}

void ORNMessageWindow::didCreate() {
    Window::didCreate();
    updateRect();
    setWindowLevel(kit::ui::WindowLevelAlert);
    setBackgroundColor(kit::ui::Color::clearColor());
    setAutoresizingMask(kit::ui::AutoresizingFlexibleWidth | kit::ui::AutoresizingFlexibleHeight);
}

void ORNMessageWindow::updateRect() {
    // Both conditions must hold, and the build version must be strictly above 80400: the default
    // 90000 on system 9.0 leaves the frame alone, while 80400, or any system before 9.0, sets it.
    if (baseSDKVersion() > SelfSizingBaseSDK && kit::ui::systemVersionAtLeast(SelfSizingSystem)) return;
    setFrame(kit::ui::Screen::mainScreen().bounds());
}

void ORNMessageWindow::becomeKeyWindow() {
    updateRect();
    Window::becomeKeyWindow();
}

void ORNMessageWindow::resignKeyWindow() {
    Window::resignKeyWindow();
    // Requested after the base class has given up key status, so that the interface can turn to
    // the device's current orientation.
    kit::ui::Application::sharedApplication().attemptRotationToDeviceOrientation();
}

}  // namespace tunavo
