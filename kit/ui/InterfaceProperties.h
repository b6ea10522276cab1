// The values interface files write (rectangles, colours, fonts, insets, attributes, control events) and
// the kit classes' property and outlet setters that the loader uses. Main thread.
#pragma once

#include <optional>

#include "kit/base/Error.h"
#include "kit/foundation/data/Value.h"
#include "kit/ui/Color.h"
#include "kit/ui/Font.h"
#include "kit/ui/Geometry.h"
#include "kit/ui/LayoutConstraint.h"

namespace kit::ui {

class InterfaceProperties {
public:
    // [x, y, width, height]
    static kit::ErrorOr<Rect> rect(const kit::Value& value);
    // [width, height]
    static kit::ErrorOr<Size> size(const kit::Value& value);
    // [top, left, bottom, right]
    static kit::ErrorOr<EdgeInsets> insets(const kit::Value& value);
    // [red, green, blue] or [red, green, blue, alpha], each 0 to 1
    static kit::ErrorOr<Color> color(const kit::Value& value);
    // {"system": size}, {"boldSystem": size} or {"name": "HelveticaNeue-Light", "size": 14}
    static kit::ErrorOr<Font> font(const kit::Value& value);
    // "leading", "centerX"...; empty for an unknown name
    static std::optional<LayoutAttribute> attribute(const kit::Value& value);
    // A number, or a name: "touchUpInside", "touchDown", "valueChanged", "editingChanged"
    static kit::ErrorOr<unsigned> controlEvents(const kit::Value& value);

    // Registers the kit classes' setters once.
    static void registerKitSetters();
};

}  // namespace kit::ui
