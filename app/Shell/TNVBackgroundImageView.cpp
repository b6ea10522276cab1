/*
 * Puts one bundled picture into an image view on loading; a missing picture is logged and the null
 * image is still handed to setImage.
 */
#include "app/Shell/TNVBackgroundImageView.h"

#include "kit/base/Log.h"
#include "kit/runtime/Class.h"

namespace tunavo {

KIT_DEFINE_CLASS(TNVBackgroundImageView, "TNVBackgroundImageView")

void TNVBackgroundImageView::awakeFromNib() {
    ImageView::awakeFromNib();
    auto image = kit::ui::Image::imageNamed(BackgroundImageName);
    if (!image) kit::logf("TNVBackgroundImageView: the bundle has no picture %s", BackgroundImageName);
    setImage(image);
}

}  // namespace tunavo
