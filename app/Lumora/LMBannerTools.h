// Banner pictures as the wall shows them: the file's picture (PNG, else JPEG) with its corners rounded,
// 10 pixels on phones and 20 on tablets. Main thread, like every image.
#pragma once

#include <memory>
#include <string>

#include "kit/ui/Image.h"

namespace tunavo {

class LMBannerTools {
public:
    // Null when the file is missing or holds no picture.
    static std::shared_ptr<kit::ui::Image> lmCompleteBannerImageWithPath(const std::string& path);
};

}  // namespace tunavo
