// The look the two stand-in sheets (the mail composer and the compose sheet) share: an opaque page with a
// cancel button at the top left, the sheet's own action at the top right and one line of what it holds
// below them. Main thread.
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

void layOutSheet(kit::ui::View& page, const std::string& summary, const SheetButton& cancel,
                 const SheetButton& confirm);

}  // namespace kit::services
