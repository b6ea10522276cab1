#include "app/Browsing/DownloadRestart.h"

#include "kit/net/Reachability.h"

namespace tunavo {

bool restartAfterDownloadFailure(SoundDownloader& downloader) {
    if (downloader.isRequestExecuting()) return true;
    if (!downloader.soundToDownload()) return false;
    // No request went out (no usable address): asking again would fail the same way at once.
    const auto& failure = downloader.lastFailure();
    if (!failure) return false;
    if (SoundDownloader::isWriteFailure(*failure) || SoundDownloader::isRefusal(*failure)) return false;
    const bool reachable =
        kit::Reachability::reachabilityForInternetConnection()->currentReachabilityStatus() !=
        kit::NetworkStatus::NotReachable;
    if (!reachable || downloader.tooManyRestarts()) return false;
    downloader.restartDownload();
    return true;
}

}  // namespace tunavo
