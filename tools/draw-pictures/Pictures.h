// The pictures of the application's bundle that the build draws (logos, the home screen's buttons, the
// wall's background and header, the shortcut icons and the tutorial's pages), each with its size in points
// and its drawing. Written at scale 2 as "<name>@2x.png", which the bundle's picture lookup prefers.
// Used by the draw-pictures program at build time and by its tests; single-threaded.
#pragma once

#include <cstddef>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "kit/base/Error.h"
#include "tools/draw-pictures/Canvas.h"

namespace tunavo::pictures {

inline constexpr double Scale = 2;
inline constexpr const char* RetinaSuffix = "@2x";

// The tutorial's pages fill the paging area below the screen's header (the 568-point phone's and the
// portrait tablet's); other screens fit them by aspect.
inline constexpr double PhonePageWidth = 320;
inline constexpr double PhonePageHeight = 504;
inline constexpr double TabletPageWidth = 768;
inline constexpr double TabletPageHeight = 960;
inline constexpr const char* PhoneWord = "iphone";
inline constexpr const char* TabletWord = "ipad";
inline constexpr const char* NewerSuffix = "_new";
// Picture numbers: 1 to 11 for the older desktop application; 4 to 9 also in the newer one's form.
inline constexpr int FirstPicture = 1;
inline constexpr int LastPicture = 11;
inline constexpr int FirstNewerPicture = 4;
inline constexpr int LastNewerPicture = 9;

struct Picture {
    std::string name;  // as the application asks for it
    double width = 0;  // points
    double height = 0;
    std::function<void(Canvas&)> draw;
};

// Every picture, in a fixed order; no name appears twice.
std::vector<Picture> allPictures();
// The home screen's wide-button icons (HomePictures.cpp).
void addHomePictures(std::vector<Picture>& out);
// The ringtone editor's switches, wheel and buttons (EditorPictures.cpp).
void addEditorPictures(std::vector<Picture>& out);
// The source screen's record and stop buttons (SourcePictures.cpp).
void addSourcePictures(std::vector<Picture>& out);
// The trim pins' flags (PinPictures.cpp).
void addPinPictures(std::vector<Picture>& out);
// The theme sound picker's Done button (ThemePictures.cpp).
void addThemePictures(std::vector<Picture>& out);
// The share screen's service icons and the shared post's picture (SharingPictures.cpp).
void addSharingPictures(std::vector<Picture>& out);
// The wall's banner overlay in the wall's bundle (WallPictures.cpp).
void addWallPictures(std::vector<Picture>& out);
// "<name>@2x.png".
std::string fileName(const Picture& picture);
// Draws one picture into the folder.
kit::ErrorOr<void> drawPicture(const Picture& picture, const std::filesystem::path& folder);
// Draws every picture into the folder (made when missing); the number written, or the first failure.
kit::ErrorOr<size_t> drawAll(const std::filesystem::path& folder);

// The tutorial's picture name from its number, device word and suffix ("tutorial_4_iphone_new").
std::string tutorialPictureName(int number, const std::string& device, const std::string& suffix);
// Whether the screen lays the page's text over the top of the picture (pictures 1 to 3) rather than over
// its lower part; the drawing keeps clear of the text's side.
bool tutorialTextAtTop(int number);

}  // namespace tunavo::pictures
