// What the cross-promotion wall's screen asks of its delegate (the home screen, held weakly) for its look:
// the page units' headers and backgrounds, and the wall's orientations, backgrounds, status bar and
// show/hide notices. Every hook is optional: the default answers empty (the delegate lacks it) and the wall
// then uses its own look. Pages are passed by name ("Help", "More"); orientations as the status bar's
// interface orientation at the time of the call. Main thread.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <variant>

#include "kit/ui/Application.h"
#include "kit/ui/Button.h"
#include "kit/ui/Color.h"
#include "kit/ui/Image.h"
#include "kit/ui/ImageView.h"
#include "kit/ui/Label.h"
#include "kit/ui/View.h"
#include "kit/ui/ViewController.h"

namespace tunavo {

// The answer of a hook that only receives a notice: present when the delegate handled it.
using LMHandled = std::optional<std::monostate>;

class ILMLumoraPageUnitDelegate {
public:
    virtual ~ILMLumoraPageUnitDelegate() = default;
    using Orientation = kit::ui::InterfaceOrientation;

    // The unit's header instead of the default one; asked at set-up and again on every rotation.
    virtual std::optional<std::shared_ptr<kit::ui::View>> lmCustomHeaderForPage(
        const std::string& /*page*/, Orientation, kit::ui::ViewController& /*wall*/) {
        return std::nullopt;
    }
    virtual std::optional<kit::ui::Color> lmDefaultHeaderBackgroundColorForPage(const std::string& /*page*/) {
        return std::nullopt;
    }
    virtual std::optional<std::shared_ptr<kit::ui::Image>> lmDefaultHeaderBackgroundImageForPage(
        const std::string& /*page*/, Orientation) {
        return std::nullopt;
    }
    virtual std::optional<std::shared_ptr<kit::ui::Label>> lmDefaultHeaderTitleLabelForPage(
        const std::string& /*page*/, const std::shared_ptr<kit::ui::Label>& /*current*/) {
        return std::nullopt;
    }
    virtual std::optional<std::shared_ptr<kit::ui::ImageView>> lmDefaultHeaderTitlePictureViewForPage(
        const std::string& /*page*/) {
        return std::nullopt;
    }
    virtual std::optional<std::shared_ptr<kit::ui::Button>> lmDefaultHeaderBackButtonWithCurrent(
        const std::shared_ptr<kit::ui::Button>& /*current*/) {
        return std::nullopt;
    }
    // Called instead of closing the wall when the back button is pressed.
    virtual LMHandled lmOnDefaultHeaderBackButtonPressForController(kit::ui::ViewController& /*wall*/) {
        return std::nullopt;
    }
    virtual std::optional<std::shared_ptr<kit::ui::Button>> lmDefaultHeaderPagesButtonForPage(
        const std::string& /*page*/, const std::shared_ptr<kit::ui::Button>& /*current*/) {
        return std::nullopt;
    }
    // Used when greater than 0.
    virtual std::optional<double> lmHeaderResultHeightForOrientation(Orientation) { return std::nullopt; }
    virtual std::optional<kit::ui::Color> lmBackgroundColorForPage(const std::string& /*page*/) {
        return std::nullopt;
    }
    virtual std::optional<std::shared_ptr<kit::ui::Image>> lmBackgroundImageForPage(
        const std::string& /*page*/, Orientation, const std::shared_ptr<kit::ui::Image>& /*defaultImage*/) {
        return std::nullopt;
    }
};

class ILMLumoraControllerDelegate : public ILMLumoraPageUnitDelegate {
public:
    // Asked until it answers a mask other than 0.
    virtual std::optional<unsigned> lmSupportedUIOrientations() { return std::nullopt; }
    virtual std::optional<kit::ui::Color> lmCommonBackgroundColor() { return std::nullopt; }
    virtual std::optional<std::shared_ptr<kit::ui::Image>> lmCommonBackgroundImageForOrientation(
        Orientation) {
        return std::nullopt;
    }
    virtual std::optional<bool> lmStatusBarHidden() { return std::nullopt; }
    virtual std::optional<kit::ui::StatusBarStyle> lmStatusBarStyle() { return std::nullopt; }
    // Laid under the status bar; the pages start below it. An empty pointer: no underlay.
    virtual std::optional<std::shared_ptr<kit::ui::View>> lmUnderlyingViewForOverlappingStatusBar() {
        return std::nullopt;
    }
    virtual LMHandled lmControllerWillShow(kit::ui::ViewController& /*wall*/) { return std::nullopt; }
    virtual LMHandled lmControllerDidShow(kit::ui::ViewController& /*wall*/) { return std::nullopt; }
    virtual LMHandled lmControllerWillHide(kit::ui::ViewController& /*wall*/) { return std::nullopt; }
    virtual LMHandled lmControllerDidHide(kit::ui::ViewController& /*wall*/) { return std::nullopt; }
};

}  // namespace tunavo
