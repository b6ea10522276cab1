// One playable item of the URL player: the location of a sound file (a file URL or a plain path). Made on
// the main thread and shared between the player and whoever listens to its end-of-item notice; immutable,
// so any thread may read it.
#pragma once

#include <memory>
#include <string>

#include "kit/foundation/system/Url.h"
#include "kit/runtime/Object.h"

namespace kit {

class MediaPlayerItem final : public Object {
    KIT_OBJECT(MediaPlayerItem, Object)
public:
    static std::shared_ptr<MediaPlayerItem> createWithPath(std::string path);

    // The local file the item reads; empty for a URL that names no local file.
    const std::string& path() const { return m_path; }

protected:
    explicit MediaPlayerItem(const Url& url);
    explicit MediaPlayerItem(std::string path) : m_path(std::move(path)) {}

private:
    std::string m_path;
};

}  // namespace kit
