// The tablet's stand-in for a popover: a screen that covers its caller and holds the content screen in a
// fixed rounded rectangle, with a pointer picture just above it. The caller embeds it as a child screen,
// keeps it, and dismisses it with a fade. Main thread.
#pragma once

#include <memory>

#include "kit/ui/ViewController.h"

namespace tunavo {

class TNVPopoverForIOS8 : public kit::ui::ViewController {
    KIT_OBJECT(TNVPopoverForIOS8, kit::ui::ViewController)
public:
    static std::shared_ptr<TNVPopoverForIOS8> popoverControllerWithControler(
        const std::shared_ptr<kit::ui::ViewController>& content);
    // Always fades over 0.3 s, whatever the flag says, then leaves its parent with the content.
    void dismissPopoverAnimated(bool animated);
    // The interface-file action: dismissPopoverAnimated(true).
    void dismissPopover(kit::Object* sender);

    static constexpr double ContentX = 430;
    static constexpr double ContentY = 120;
    static constexpr double ContentWidth = 320;
    static constexpr double ContentHeight = 480;
    static constexpr double ContentCornerRadius = 10;
    static constexpr const char* PointerImageName = "popover_pipka";
    static constexpr double PointerWidth = 33;
    static constexpr double PointerHeight = 13;
    static constexpr double DismissDuration = 0.3;

protected:
    TNVPopoverForIOS8() = default;
};

}  // namespace tunavo
