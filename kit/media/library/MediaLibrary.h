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

// How the library keeps one song: a protected purchase (neither exportable nor plainly readable), or a song
// stored in the cloud and not downloaded (neither exportable nor readable).
struct SongMarks {
    bool protectedContent = false;
    bool inCloud = false;
};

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

    // The marks of the song in the file of this name (none set: a plain song). Set by the simulated device
    // or a test; cleared with the folder's other marks.
    static void setMarks(const std::string& fileName, SongMarks marks);
    static SongMarks marksForPath(const std::string& path);
    static void clearMarks();
};

}  // namespace kit
