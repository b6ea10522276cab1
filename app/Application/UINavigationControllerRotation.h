// The rotation rule of every navigation stack of the application: a navigation controller always agrees
// to rotate, and allows portrait and portrait upside down on a tablet, portrait alone on anything else.
// Installed once at start-up as the navigation controller class's own implementations of the two hookable
// operations, so every instance (and subclass without its own) follows it. Main thread.
#pragma once

namespace tunavo {

struct UINavigationControllerRotation {
    // Idempotent.
    static void install();
    // The masks the rule gives.
    static constexpr unsigned TabletMask = 6;  // portrait and portrait upside down
    static constexpr unsigned PhoneMask = 2;   // portrait
};

}  // namespace tunavo
