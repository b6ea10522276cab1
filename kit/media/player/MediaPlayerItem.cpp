#include "kit/media/player/MediaPlayerItem.h"

namespace kit {

KIT_DEFINE_CLASS(MediaPlayerItem, "AVPlayerItem")

std::shared_ptr<MediaPlayerItem> MediaPlayerItem::create(const Url& url) {
    if (url.isFileUrl()) return std::make_shared<MediaPlayerItem>(url.path().value_or(""));
    // Only local files play here; anything else is an item that never has sound.
    return std::make_shared<MediaPlayerItem>(url.scheme() ? std::string() : url.absoluteString());
}

std::shared_ptr<MediaPlayerItem> MediaPlayerItem::createWithPath(std::string path) {
    return std::make_shared<MediaPlayerItem>(std::move(path));
}

}  // namespace kit
