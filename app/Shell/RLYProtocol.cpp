#include "app/Shell/RLYProtocol.h"

#include "app/Shell/TNVClassLookup.h"
#include "kit/base/Log.h"
#include "kit/base/Thread.h"

namespace tunavo {

std::shared_ptr<kit::ui::ViewController> makeShareScreen(const std::shared_ptr<Sound>& sound,
                                                         kit::Weak<RLYProtocol> presenter) {
    KIT_ASSERT_MAIN_THREAD();
    auto screen = makeInstanceConformingTo<TNVShareScreen>(TNVShareScreen::ClassName);
    if (!screen) {
        kit::log("No share screen is installed; nothing is shared");
        return nullptr;
    }
    screen->setShareSound(sound);
    screen->setDelegate(std::move(presenter));
    return screenOf(screen);
}

}  // namespace tunavo
