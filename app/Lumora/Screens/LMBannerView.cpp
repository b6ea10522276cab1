/*
 * Draws the "open" overlay and fades it over a banner. An overlay looks for its picture when it is
 * constructed, first in a record shared by the overlays, then in the bundle. The banner holds its
 * overlay weakly, so the superview and the running fade are what keep it alive.
 */
#include "app/Lumora/Screens/LMBannerView.h"

#include "app/Lumora/LMBannerTools.h"
#include "app/Lumora/Screens/LMBundle.h"
#include "kit/foundation/system/Device.h"
#include "kit/ui/Animator.h"
#include "kit/ui/Screen.h"

namespace tunavo {

KIT_DEFINE_CLASS(LMBannerOpenView, "LMBannerOpenView")
KIT_DEFINE_CLASS(LMBannerView, "LMBannerView")

namespace {

struct LastOpenImage {
    // Weak, so the record does not keep the picture in memory once the last user of it is gone.
    std::weak_ptr<kit::ui::Image> image;
    std::string name;
};

LastOpenImage& lastOpenImage() {
    static LastOpenImage last;
    return last;
}

std::shared_ptr<kit::ui::Image> bundleImage(const std::string& name) {
    auto bundle = lmBundle();
    if (!bundle) return nullptr;
    auto path = bundle->pathForResource(name, "png");
    return path ? LMBannerTools::lmCompleteBannerImageWithPath(*path) : nullptr;
}

}  // namespace

LMBannerOpenView::LMBannerOpenView() {
    const bool retina = kit::ui::Screen::mainScreen().scale() > 1;
    const auto languages = kit::Device::current().preferredLanguages();
    const std::string imageName =
        "open-" + (languages.empty() ? std::string("en") : languages.front()) + (retina ? "@2x" : "");
    const std::string defaultName = retina ? "open-en@2x" : "open-en";
    auto& last = lastOpenImage();
    // The recorded picture is reused just for the same name, which includes language and scale:
    // "de" at scale 2 gives "open-de@2x", with "open-en@2x" as the fallback.
    auto image = last.name == imageName ? last.image.lock() : nullptr;
    std::string loadedName = imageName;
    if (!image) {
        image = bundleImage(imageName);
        if (!image) {
            image = bundleImage(defaultName);
            loadedName = defaultName;
        }
        last = {image, loadedName};
    }
    setImage(image);
}

void LMBannerView::setShowOpenView(bool show) {
    if (show == m_showOpenView) return;
    m_showOpenView = show;
    if (show) {
        auto overlay = LMBannerOpenView::create();
        overlay->setAutoresizingMask(kit::ui::AutoresizingFlexibleWidth |
                                     kit::ui::AutoresizingFlexibleHeight);
        overlay->setFrame(bounds());
        overlay->setAlpha(0.01);
        addSubview(overlay);
        m_openView = overlay;
        kit::ui::Animator::animate(OverlayFadeDuration, [overlay] { overlay->setAlpha(1); });
        return;
    }
    auto overlay = m_openView.lock();
    // Cleared before the fade ends, so a new overlay can be made while this one fades; the
    // closures hold the old one until it is removed.
    m_openView.reset();
    if (!overlay) return;
    kit::ui::Animator::animate(
        OverlayFadeDuration, [overlay] { overlay->setAlpha(0); },
        [overlay](bool) { overlay->removeFromSuperview(); });
}

}  // namespace tunavo
