#include "app/Shell/DefaultFont.h"

namespace tunavo {

namespace {
constexpr const char* DefaultFontName = "HelveticaNeue";
}

kit::ui::Font defaultFontWithSize(float size) {
    // The kit knows this name, so the lookup always succeeds.
    return kit::ui::Font::fontWithName(DefaultFontName, size).value_or(kit::ui::Font::systemFontOfSize(size));
}

}  // namespace tunavo
