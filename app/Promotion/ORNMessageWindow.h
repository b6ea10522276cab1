// A window above everything else, at the alert level, for alerts and banners shown without a screen of
// the application. Owned by what shows in it; main thread.
#pragma once

#include <memory>

#include "kit/ui/Window.h"

namespace tunavo {

class ORNMessageWindow : public kit::ui::Window {
    KIT_OBJECT(ORNMessageWindow, kit::ui::Window)
public:
    // Fills the main screen, except where the system sizes windows itself (built for 8.4 or later and
    // running 9.0 or later).
    void updateRect();
    void becomeKeyWindow() override;
    void resignKeyWindow() override;

    // The system version the program was built for, as major * 10000 + minor * 100 + patch.
    static int baseSDKVersion();
    static void setBaseSDKVersion(int version);
    static constexpr int DefaultBaseSDKVersion = 90000;

protected:
    // Made at the screen's size, standing in for the system's own sizing of windows.
    ORNMessageWindow();
    void didCreate();  // an alert-level, clear window that follows the screen's size
};

}  // namespace tunavo
