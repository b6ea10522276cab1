#include "kit/ui/media/MediaPickerController.h"

#include "kit/base/Log.h"
#include "kit/base/Thread.h"
#include "kit/media/library/MediaLibrary.h"
#include "kit/runtime/Class.h"

namespace kit::ui {

KIT_DEFINE_CLASS(MediaPickerController, "MPMediaPickerController")

bool MediaPickerController::pickItemWithTitle(const std::string& title) {
    KIT_ASSERT_MAIN_THREAD();
    for (const auto& item : MediaLibrary::items()) {
        if (item->title() != title) continue;
        auto collection =
            std::make_shared<MediaItemCollection>(std::vector<std::shared_ptr<MediaItem>>{item});
        if (auto target = delegate()) target->mediaPickerDidPickMediaItems(*this, std::move(collection));
        return true;
    }
    log("Music picker: no song titled \"" + title + "\"");
    return false;
}

void MediaPickerController::cancel() {
    KIT_ASSERT_MAIN_THREAD();
    if (auto target = delegate()) target->mediaPickerDidCancel(*this);
}

}  // namespace kit::ui
