// The application's default font by size: "HelveticaNeue". Main thread.
#pragma once

#include "kit/ui/Font.h"

namespace tunavo {

kit::ui::Font defaultFontWithSize(float size);

}  // namespace tunavo
