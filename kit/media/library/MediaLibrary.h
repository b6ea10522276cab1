// The device's music library: the songs of one folder, chosen by the simulated device or a test before the
// application looks. Each readable sound file is one item; its persistent ID derives from the file name, so
// it is stable across runs. Any thread; the folder is read anew on each call.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "kit/foundation/system/Url.h"
#include "kit/media/library/MediaItem.h"

namespace kit {

inline constexpr const char* IpodLibraryScheme = "ipod-library";

class MediaLibrary {
public:
    // The folder that holds the library's songs; empty (the default) makes an empty library.
    static void setLibraryFolder(std::string folder);
    static std::string libraryFolder();

    // Every song, by file name.
    static std::vector<std::shared_ptr<MediaItem>> items();
    // The file behind a library URL ("ipod-library://item/item.<ext>?id=<id>"); none for another URL or an
    // ID that no song has.
    static std::optional<std::string> pathForAssetURL(const Url& url);
};

}  // namespace kit
