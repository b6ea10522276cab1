#include "kit/media/player/MediaPlayerItem.h"

namespace kit {

KIT_DEFINE_CLASS(MediaPlayerItem, "AVPlayerItem")

// Only local files play here; anything else is an item that never has sound.
MediaPlayerItem::MediaPlayerItem(const Url& url)
    : m_path(url.isFileUrl() ? url.path().value_or("")
             : url.scheme()  ? std::string()
                             : url.absoluteString()) {}

std::shared_ptr<MediaPlayerItem> MediaPlayerItem::createWithPath(std::string path) {
    return create(std::move(path));
}

}  // namespace kit
