// An image view that shows the application's background picture once its interface file has loaded.
// Main thread.
#pragma once

#include <memory>

#include "kit/ui/ImageView.h"

namespace tunavo {

class TNVBackgroundImageView : public kit::ui::ImageView {
    KIT_OBJECT(TNVBackgroundImageView, kit::ui::ImageView)
public:
    void awakeFromNib() override;
    static constexpr const char* BackgroundImageName = "backGround.jpg";

protected:
    explicit TNVBackgroundImageView(kit::ui::Rect frame = {}) : kit::ui::ImageView(frame) {}
};

}  // namespace tunavo
