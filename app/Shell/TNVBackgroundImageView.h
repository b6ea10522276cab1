// An image view that shows the application's background picture once its interface file has loaded.
// Main thread.
#pragma once

#include <memory>

#include "kit/ui/ImageView.h"

namespace tunavo {

class TNVBackgroundImageView : public kit::ui::ImageView {
    KIT_OBJECT(TNVBackgroundImageView, kit::ui::ImageView)
public:
    static std::shared_ptr<TNVBackgroundImageView> create(kit::ui::Rect frame = {}) {
        return make<TNVBackgroundImageView>(frame);
    }
    void awakeFromNib() override;
    static constexpr const char* BackgroundImageName = "backGround.jpg";
};

}  // namespace tunavo
