// The home screen as the wall screen's delegate: the wall's look and the header it shows on both pages
// (the "LM_header" strip with the logo, a back button that closes the wall and a page button naming the
// other page).
#include <algorithm>

#include "app/Shell/LocalizedText.h"
#include "app/Shell/TNVButtonLocalised.h"
#include "app/Shell/TNVViewController.h"
#include "kit/foundation/system/Device.h"
#include "kit/ui/AttributedString.h"
#include "kit/ui/Font.h"
#include "kit/ui/Screen.h"

namespace tunavo {

namespace {

// Picks between the two sets of sizes, image names and orientations used below; every idiom other
// than Pad gets the phone set.
bool isPad() {
    return kit::Device::current().idiom() == kit::InterfaceIdiom::Pad;
}

// The components run from 0 to 1, so 128 becomes about 0.502. The decimal point in 128.0 matters,
// because integer division would give 0, which is black.
const kit::ui::Color PageButtonGrey{128.0 / 255, 128.0 / 255, 128.0 / 255, 1};

}  // namespace

std::optional<unsigned> TNVViewController::lmSupportedUIOrientations() {
    // The masks are combined as bits and cast to unsigned, so both branches have the one type that
    // the optional holds.
    return isPad() ? unsigned(kit::ui::OrientationMaskPortrait | kit::ui::OrientationMaskPortraitUpsideDown)
                   : unsigned(kit::ui::OrientationMaskPortrait);
}

std::optional<kit::ui::Color> TNVViewController::lmCommonBackgroundColor() {
    return kit::ui::Color::blackColor();
}

std::optional<kit::ui::Color> TNVViewController::lmBackgroundColorForPage(const std::string& /*page*/) {
    return kit::ui::Color::blackColor();
}

// The strip spans the screen's width at the moment of the call and is 20 points high; it gets no
// colour here.
std::optional<std::shared_ptr<kit::ui::View>> TNVViewController::lmUnderlyingViewForOverlappingStatusBar() {
    const double width = kit::ui::Screen::mainScreen().bounds().width();
    return std::shared_ptr<kit::ui::View>(kit::ui::View::create(kit::ui::Rect{0, 0, width, 20}));
}

std::optional<kit::ui::StatusBarStyle> TNVViewController::lmStatusBarStyle() {
    return kit::ui::StatusBarStyle::LightContent;
}

std::optional<std::shared_ptr<kit::ui::Image>> TNVViewController::lmBackgroundImageForPage(
    const std::string& /*page*/, Orientation /*orientation*/,
    const std::shared_ptr<kit::ui::Image>& /*defaultImage*/) {
    return kit::ui::Image::imageNamed("LM_bg");
}

// Builds the header anew on each call, sized from the main screen and not from the wall's view.
// Subviews are added from back to front: strip, logo, then the two buttons, so the buttons lie on
// top and receive the touches.
std::optional<std::shared_ptr<kit::ui::View>> TNVViewController::lmCustomHeaderForPage(
    const std::string& page, Orientation /*orientation*/, kit::ui::ViewController& wall) {
    const bool pad = isPad();
    const std::string suffix = pad ? "-pad" : "-phone";
    const double W = kit::ui::Screen::mainScreen().bounds().width();
    // Phone button positions are given for a 320-point width and scaled by this factor. At 375
    // points s is about 1.17, so the back button starts at about 31.6 instead of 27. The tablet
    // frames are fixed and ignore it.
    const double s = W / 320;

    auto stripImage = kit::ui::Image::imageNamed("LM_header");
    // The strip image decides the header's height; 64 is used when the image cannot be found.
    const double H = stripImage ? stripImage->size().height : 64;
    auto strip = kit::ui::ImageView::createWithImage(stripImage);
    strip->setFrame({0, 0, W, H});
    auto container = kit::ui::View::create(strip->frame());
    container->setAutoresizingMask(
        kit::ui::AutoresizingFlexibleLeftMargin | kit::ui::AutoresizingFlexibleWidth |
        kit::ui::AutoresizingFlexibleRightMargin | kit::ui::AutoresizingFlexibleTopMargin);
    container->addSubview(strip);

    // The logo's window is smaller than the strip. With the 64-point fallback height on a phone it
    // is 54 points high, which leaves the lowest 10 points of the strip uncovered.
    auto clip = kit::ui::View::create(pad ? kit::ui::Rect{0, 0, W - 20, H - 40}
                                          : kit::ui::Rect{0, 0, W - 10, H - 10});
    clip->setClipsToBounds(true);
    auto logo = kit::ui::ImageView::createWithImage(
        kit::ui::Image::imageNamed(pad ? "Tunavo_logo_up_pad" : "Tunavo_logo_up-568h"));
    // The frame is as high as the clip view, so the phone's offset of 4 pushes its last 4 points
    // past the lower edge. With the image aligned to the bottom, those points of the logo are cut
    // off.
    logo->setFrame({0, pad ? 0.0 : 4.0, clip->frame().width(), clip->frame().height()});
    logo->setContentMode(kit::ui::ContentMode::Bottom);
    clip->addSubview(logo);
    container->addSubview(clip);

    auto back = kit::ui::Button::buttonWithType(kit::ui::ButtonType::Custom);
    back->setFrame(pad ? kit::ui::Rect{110, 0, 80, 90} : kit::ui::Rect{27 * s, 0, 39 * s, 38});
    back->setImage(kit::ui::Image::imageNamed("back" + suffix), kit::ui::ControlStateNormal);
    back->setImage(kit::ui::Image::imageNamed("back_over" + suffix), kit::ui::ControlStateHighlighted);
    // The back button acts on the wall itself, while the page button below acts on this home
    // screen.
    back->addTarget(wall.sharedFromThis(), "closeBack", kit::ui::ControlEventTouchUpInside);
    back->setName("backButton");
    container->addSubview(back);

    auto pages = TNVButtonLocalised::create();
    // On phones the left edge is measured from the right side: at a width of 320 it is 320 - 92 =
    // 228, and the button ends at 298.
    pages->setFrame(pad ? kit::ui::Rect{530, 0, 130, 90} : kit::ui::Rect{W - 92 * s, 0, 70 * s, 38});
    // Any page other than "Help" is given the title "Help"; only "Help" leads to "More".
    const std::string title = localizedText(page == "Help" ? "More" : "Help");
    pages->setTitle(title, kit::ui::ControlStateNormal);
    pages->setTitleColor(PageButtonGrey, kit::ui::ControlStateNormal);
    pages->setTitleColor(kit::ui::Color::whiteColor(), kit::ui::ControlStateHighlighted);
    const auto font = kit::ui::Font::boldSystemFontOfSize(pad ? 21 : 14);
    // An attributed title carries its own font and colour, so both states need one, or the text
    // would not turn white while pressed.
    pages->setAttributedTitle(kit::ui::AttributedString(title, {font, PageButtonGrey, std::nullopt}),
                              kit::ui::ControlStateNormal);
    pages->setAttributedTitle(
        kit::ui::AttributedString(title, {font, kit::ui::Color::whiteColor(), std::nullopt}),
        kit::ui::ControlStateHighlighted);
    pages->addTarget(shared_from_this(), "changeSelectedPageForLumora", kit::ui::ControlEventTouchUpInside);
    container->addSubview(pages);
    return container;
}

}  // namespace tunavo
