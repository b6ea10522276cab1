// The temporary files a killed run leaves that no later step finishes: a background fetch's download file
// in tmp/ ("CFNetworkDownload_" and six letters or digits, ".tmp", as the URL session names it) and an
// editor save's hidden render file in Caches (the ringtone's or the song copy's name after a dot, then a dot
// and six letters or digits, as the offline render names the file it writes before the rename). Only files
// of exactly those names go; every other file stays. Removed at launch, before any transfer or render of
// this run begins. Main thread.
#pragma once

#include <string>

namespace tunavo {

class KilledRunTemporaries {
public:
    // Removes the leftovers in the sandbox's tmp/ and Caches (each folder's own files only, no links).
    static void remove();
    // Whether a name in tmp/ is a download file's; whether a name in Caches is a hidden render file's.
    static bool isDownloadFileName(const std::string& name);
    static bool isRenderFileName(const std::string& name);
};

}  // namespace tunavo
