// A song of the device's music library: its tags (title and artist, either may be absent), a persistent ID
// and the library URL through which assets reach it. An immutable value shared by the library, the picker
// and its delegate; any thread.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "kit/foundation/system/Url.h"

namespace kit {

class MediaItem {
public:
    MediaItem(uint64_t persistentID, std::optional<Url> assetURL, std::optional<std::string> title,
              std::optional<std::string> artist)
        : m_persistentID(persistentID),
          m_assetURL(std::move(assetURL)),
          m_title(std::move(title)),
          m_artist(std::move(artist)) {}

    uint64_t persistentID() const { return m_persistentID; }
    // "ipod-library://item/item.<ext>?id=<id>", the extension as the file name writes it.
    const std::optional<Url>& assetURL() const { return m_assetURL; }
    const std::optional<std::string>& title() const { return m_title; }
    const std::optional<std::string>& artist() const { return m_artist; }

private:
    uint64_t m_persistentID;
    std::optional<Url> m_assetURL;
    std::optional<std::string> m_title;
    std::optional<std::string> m_artist;
};

// What the picker hands over: the chosen items, in order.
class MediaItemCollection {
public:
    explicit MediaItemCollection(std::vector<std::shared_ptr<MediaItem>> items) : m_items(std::move(items)) {}
    const std::vector<std::shared_ptr<MediaItem>>& items() const { return m_items; }
    // The item that stands for the collection: its first; none for an empty collection.
    std::shared_ptr<MediaItem> representativeItem() const {
        return m_items.empty() ? nullptr : m_items.front();
    }

private:
    std::vector<std::shared_ptr<MediaItem>> m_items;
};

}  // namespace kit
