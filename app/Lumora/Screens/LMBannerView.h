// A banner of the promoted-apps page: the banner's picture, and the "open" overlay shown over the banner
// of an installed app (faded in and out in 0.3 seconds; one overlay at a time). Main thread.
#pragma once

#include <memory>

#include "kit/ui/ImageView.h"

namespace tunavo {

// The overlay: the "open-<language>" picture of the wall's bundle, else "open-en" (the "@2x" form on
// screens of scale above 1).
class LMBannerOpenView : public kit::ui::ImageView {
    KIT_OBJECT(LMBannerOpenView, kit::ui::ImageView)
protected:
    LMBannerOpenView();
};

class LMBannerView : public kit::ui::ImageView {
    KIT_OBJECT(LMBannerView, kit::ui::ImageView)
public:
    static constexpr double OverlayFadeDuration = 0.3;
    bool showOpenView() const { return m_showOpenView; }
    void setShowOpenView(bool show);
    std::shared_ptr<LMBannerOpenView> openView() const { return m_openView.lock(); }

protected:
    explicit LMBannerView(kit::ui::Rect frame = {}) : ImageView(frame) {}

private:
    bool m_showOpenView = false;
    std::weak_ptr<LMBannerOpenView> m_openView;
};

}  // namespace tunavo
