// The share screen's side of its presenter, and the one place where the application installs the maker
// of the share screen. The share screen lives in a module built after every presenter (list screens,
// editor, theme maker), so presenters ask this slot for one; the application's start-up fills it. With
// the slot empty no share screen can be made and the attempt is logged. Main thread.
#pragma once

#include <functional>
#include <memory>

#include "kit/base/Weak.h"
#include "kit/ui/ViewController.h"

namespace tunavo {

class Sound;

// What the share screen needs of the screen that shows it.
class RLYProtocol {
public:
    virtual ~RLYProtocol() = default;
    // The share screen is done: the presenter removes it the way it showed it.
    virtual void dismissSHAController() = 0;
};

// Makes the share screen for one sound, with the presenter as its (weakly held) delegate.
using ShareScreenMaker = std::function<std::shared_ptr<kit::ui::ViewController>(const std::shared_ptr<Sound>&,
                                                                                kit::Weak<RLYProtocol>)>;

// Installs the maker (an empty one clears the slot).
void setShareScreenMaker(ShareScreenMaker maker);
// The share screen for the sound, or null (logged) while no maker is installed or it made none.
std::shared_ptr<kit::ui::ViewController> makeShareScreen(const std::shared_ptr<Sound>& sound,
                                                         kit::Weak<RLYProtocol> presenter);

}  // namespace tunavo
