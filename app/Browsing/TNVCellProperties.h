// The keys of a sound row's appearance dictionary: the six star images and the four colours. Stateless;
// any thread.
#pragma once

namespace tunavo {

class TNVCellProperties {
public:
    static const char* unfavoriteImage() { return ".unfavoriteImage"; }
    static const char* favoriteImage() { return ".favoriteImage"; }
    static const char* unfavoriteAndSavedImage() { return ".unfavoriteAndSavedImage"; }
    static const char* favoriteAndSavedImage() { return ".favoriteAndSavedImage"; }
    static const char* unfavoriteSelectedImage() { return ".unfavoriteSelectedImage"; }
    static const char* unfavoriteSavedSelectedImage() { return ".unfavoriteSavedSelectedImage"; }
    static const char* selectedCellColor() { return ".selectedCellColor"; }
    static const char* normalCellColor() { return ".normalCellColor"; }
    static const char* highlightedLabelTextColor() { return ".highlightedLabelTextColor"; }
    static const char* normalLabelTextColor() { return ".normalLabelTextColor"; }
};

}  // namespace tunavo
