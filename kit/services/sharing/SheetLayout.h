// The look the two stand-in sheets (the mail composer and the compose sheet) share: an opaque page with a
// bar at the top holding a cancel button at its left, the sheet's title in the middle and the sheet's own
// action at its right, and under it what the sheet holds, wrapped to the page's width (cut with "…" when
// it is longer than the page). Laid out again whenever the page changes size. Main thread.
#pragma once

#include <functional>
#include <string>

namespace kit::ui {
class View;
}

namespace kit::services {

struct SheetButton {
    std::string title;
    std::function<void()> action;  // runs on a tap; holds its sheet weakly
};

void layOutSheet(kit::ui::View& page, const std::string& title, const std::string& summary,
                 const SheetButton& cancel, const SheetButton& confirm);

}  // namespace kit::services
