// Draws views to pixels with cairo and writes PNG files: the application's visible windows (back to
// front by level) or one view's tree, at the device scale. Honours hidden views, alpha, clipping with
// rounded corners, transforms, image and shape masks, backgrounds, borders, layer contents and delegate
// drawing, and each view's drawRect. Main thread.
#pragma once

#include <memory>
#include <string>

#include "kit/base/Error.h"

namespace kit::ui {

class Image;
class View;

class Renderer {
public:
    // scale 0 means the main screen's scale.
    static std::shared_ptr<Image> renderWindows(double scale = 0);
    static std::shared_ptr<Image> renderView(View& view, double scale = 0);
    static kit::ErrorOr<void> writePNG(const Image& image, const std::string& path);
};

// The visible tree as text, one view a line, indented by depth: class, interface-file name, frame in its
// superview, shown texts and state words. Hidden and transparent views and their subtrees are left out;
// a table lists only its visible rows.
class TextDump {
public:
    static std::string dumpView(View& view);
    static std::string dumpWindows();
};

}  // namespace kit::ui
