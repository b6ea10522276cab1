// The share screen and its presenters. The share screen lives in a module built after every presenter
// (list screens, editor, theme maker): a presenter makes it by its class name, "SHAViewController", through
// the interface below, and is its delegate through RLYProtocol. While no such class is part of the
// program, nothing is shared and the attempt is logged. Main thread.
#pragma once

#include <memory>
#include <variant>

#include "kit/base/Weak.h"
#include "kit/ui/ViewController.h"

namespace tunavo {

class DispatchedThemeFolder;
class Sound;

// What the share screen needs of the screen that shows it.
class RLYProtocol {
public:
    virtual ~RLYProtocol() = default;
    // The share screen is done: the presenter removes it the way it showed it.
    virtual void dismissSHAController() = 0;
};

// What a presenter needs of the share screen: exactly one item, and its delegate (held weakly).
class TNVShareScreen {
public:
    static constexpr const char* ClassName = "SHAViewController";

    virtual ~TNVShareScreen() = default;
    virtual void setShareSound(std::shared_ptr<Sound> sound) = 0;
    // The theme edit model (the themes module's ThemeFolder) of the theme to share.
    virtual void setShareThemeFolder(std::shared_ptr<DispatchedThemeFolder> folder) = 0;
    virtual void setDelegate(kit::Weak<RLYProtocol> delegate) = 0;
};

// The one item a share screen is given: a sound, or the edit model of a theme.
using ShareItem = std::variant<std::shared_ptr<Sound>, std::shared_ptr<DispatchedThemeFolder>>;

// A new share screen for the item with the presenter as its delegate, or null (logged) while the program
// has no share screen.
std::shared_ptr<kit::ui::ViewController> makeShareScreen(const ShareItem& item,
                                                         kit::Weak<RLYProtocol> presenter);

}  // namespace tunavo
