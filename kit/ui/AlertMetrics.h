// The measures alert panels share, whether an AlertView or an AlertController shows them.
#pragma once

namespace kit::ui {

inline constexpr double AlertPadding = 16;
inline constexpr double AlertButtonHeight = 44;

}  // namespace kit::ui
