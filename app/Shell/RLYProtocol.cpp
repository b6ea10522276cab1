#include "app/Shell/RLYProtocol.h"

#include "kit/base/Log.h"
#include "kit/base/Thread.h"

namespace tunavo {

namespace {

ShareScreenMaker& slot() {
    static ShareScreenMaker maker;
    return maker;
}

}  // namespace

void setShareScreenMaker(ShareScreenMaker maker) {
    KIT_ASSERT_MAIN_THREAD();
    slot() = std::move(maker);
}

std::shared_ptr<kit::ui::ViewController> makeShareScreen(const std::shared_ptr<Sound>& sound,
                                                         kit::Weak<RLYProtocol> presenter) {
    KIT_ASSERT_MAIN_THREAD();
    if (!slot()) {
        kit::log("No share screen is installed; nothing is shared");
        return nullptr;
    }
    auto screen = slot()(sound, std::move(presenter));
    if (!screen) kit::log("The share screen maker made no screen; nothing is shared");
    return screen;
}

}  // namespace tunavo
