// What every owner of a SoundDownloader does when a transfer fails: the network's failures are sent again
// while the internet is reachable and the downloader has restarts left (the first request and
// SoundDownloader::MaxRestarts more); an answer refused or a file the device could not write is never sent
// again (the downloader gave the sound up), nor is a sound for which no request could be made. The list
// screens, the theme maker, the theme saver and the share uploader follow it alike. Main thread.
#pragma once

#include "app/Browsing/SoundDownloader.h"

namespace tunavo {

// Called from the owner's failedToDownloadSound. Answers whether the failure is not the last word: a
// restart was sent, or a newer request of the downloader is still running (the report is an older
// request's). False: the owner gives the sound up and says so as it does; the downloader's lastFailure
// tells why, when it knows.
bool restartAfterDownloadFailure(SoundDownloader& downloader);

}  // namespace tunavo
