/*
 * Copies the application's current status bar settings and limits rotation to one pair of
 * orientations. Both rotation queries derive from the same mask, so they agree for any master
 * orientation.
 */
#include "app/Promotion/ORNModestViewController.h"

#include "kit/runtime/Class.h"
#include "kit/ui/Application.h"

namespace tunavo {

KIT_DEFINE_CLASS(ORNModestViewController, "ORNModestViewController")

namespace {
constexpr unsigned LandscapeMask =
    kit::ui::OrientationMaskLandscapeRight | kit::ui::OrientationMaskLandscapeLeft;
constexpr unsigned PortraitMask =
    kit::ui::OrientationMaskPortrait | kit::ui::OrientationMaskPortraitUpsideDown;
}  // namespace

bool ORNModestViewController::prefersStatusBarHidden() const {
    return kit::ui::Application::sharedApplication().isStatusBarHidden();
}

kit::ui::StatusBarStyle ORNModestViewController::preferredStatusBarStyle() const {
    return kit::ui::Application::sharedApplication().statusBarStyle();
}

unsigned ORNModestViewController::supportedOrientationsMaskFromMasterOrientation() const {
    bool landscape = m_masterOrientation == kit::ui::InterfaceOrientation::LandscapeRight ||
                     m_masterOrientation == kit::ui::InterfaceOrientation::LandscapeLeft;
    // Every value other than the two landscape ones, including the default Portrait, selects the
    // portrait pair.
    return landscape ? LandscapeMask : PortraitMask;
}

unsigned ORNModestViewController::supportedInterfaceOrientations() const {
    return supportedOrientationsMaskFromMasterOrientation();
}

bool ORNModestViewController::shouldAutorotateToInterfaceOrientation(
    kit::ui::InterfaceOrientation orientation) const {
    // The orientation's numeric value is used as a bit position: value 3 tests 1 << 3 = 8. This
    // relies on the kit's mask constants having the same layout as the enum.
    return (supportedOrientationsMaskFromMasterOrientation() & (1u << static_cast<unsigned>(orientation))) !=
           0;
}

}  // namespace tunavo
