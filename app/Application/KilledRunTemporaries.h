// The launch's clean-up of the files a killed run leaves that no later step finishes: a background fetch's
// download file in tmp/ (as the URL session names it, kit/net's UrlSessionDownloadTask), an editor save's
// hidden render file in Caches (the temporary the offline render writes before the rename, named as
// kit/foundation's FileManager names the temporaries beside a file, its target a ringtone's or a song copy's
// name with a stem), and the sound downloader's partial files that no transfer of this run owns (a
// transfer's in Caches, a copy's in Library, app/Browsing's SoundDownloader). Only files of exactly those
// names go, directly in those folders, no links; every other file stays. Removed at launch, before any
// transfer or render of this run begins. Main thread. The temporaries beside a file that is read at launch
// (the catalogue's archive, the record of sound file owners) are not removed here: each owner removes its
// own as it reads its file, the one time it knows that nothing writes it, so no launch step needs another's
// names or has to come before it.
#pragma once

#include <string>

namespace tunavo {

class KilledRunTemporaries {
public:
    // Removes the leftovers in the sandbox's tmp/, Caches and Library.
    static void remove();
    // Whether a name in Caches is a hidden render file's.
    static bool isRenderFileName(const std::string& name);
};

}  // namespace tunavo
