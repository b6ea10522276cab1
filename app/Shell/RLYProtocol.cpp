/*
 * Looks up the share screen's class by name, gives the new object one item and its delegate, and
 * returns it as a view controller that the presenter then shows.
 */
#include "app/Shell/RLYProtocol.h"

#include "app/Shell/TNVClassLookup.h"
#include "kit/base/Log.h"
#include "kit/base/Thread.h"

namespace tunavo {

std::shared_ptr<kit::ui::ViewController> makeShareScreen(const ShareItem& item,
                                                         kit::Weak<RLYProtocol> presenter) {
    KIT_ASSERT_MAIN_THREAD();
    auto screen = makeInstanceConformingTo<TNVShareScreen>(TNVShareScreen::ClassName);
    // Tested before any setter runs, because a program without the class yields null here.
    if (!screen) {
        kit::log("No share screen is installed; nothing is shared");
        return nullptr;
    }
    if (const auto* sound = std::get_if<std::shared_ptr<Sound>>(&item))
        screen->setShareSound(*sound);
    else
        screen->setShareThemeFolder(std::get<std::shared_ptr<DispatchedThemeFolder>>(item));
    screen->setDelegate(std::move(presenter));
    return screenOf(screen);
}

}  // namespace tunavo
