// A window above everything else, at the alert level, for alerts and banners shown without a screen of
// the application. Owned by what shows in it; main thread.
#pragma once

#include <memory>

#include "kit/ui/Window.h"

namespace tunavo {

class ORNMessageWindow : public kit::ui::Window {
    KIT_OBJECT(ORNMessageWindow, kit::ui::Window)
public:
    static std::shared_ptr<ORNMessageWindow> create();

    // Fills the main screen, except where the system sizes windows itself (built for 8.4 or later and
    // running 9.0 or later).
    void updateRect();
    void becomeKeyWindow() override;
    void resignKeyWindow() override;

    // The system version the program was built for, as major * 10000 + minor * 100 + patch.
    static int baseSDKVersion();
    static void setBaseSDKVersion(int version);
    static constexpr int DefaultBaseSDKVersion = 90000;
};

}  // namespace tunavo
