// Brings one catalogue sound at a time onto the device: a sound whose own file (its bytes noted as written,
// SoundFiles.h) is in Library or Documents is reported at once; any other, a file cut short or changed
// included, is fetched through its content URL, signed for an hour, streamed into
// "<Caches>/<stem>.download" (a numbered name while another downloader writes that one) once its first
// bytes look like a sound file and, when the decoder opens it as audio, its bytes noted for the sound and
// moved into Library in one step.
// An answer larger than MaxSoundBytes (as it expands, when compressed) or not a sound is refused and not
// fetched again; one slower than MaxTransferSeconds fails as timed out, a network failure like a lost
// connection; a transfer that fails or is cancelled leaves no partial file behind, nor holds one open. Each
// listening screen, the theme screens and the uploader own one; main thread (the transfer runs on the network
// thread, its outcome comes back on the main queue). Seen from the main thread a request runs until its
// outcome has been delivered there.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "app/Catalogue/Sound.h"
#include "kit/base/Weak.h"
#include "kit/foundation/loop/Subscription.h"
#include "kit/foundation/system/Url.h"
#include "kit/net/HttpRequestOperation.h"
#include "kit/runtime/Object.h"

namespace tunavo {

class SoundDownloaderProtocol {
public:
    virtual ~SoundDownloaderProtocol() = default;
    // A request for the sound is about to start.
    virtual void startSoundDownload(const std::shared_ptr<Sound>& sound) = 0;
    // The sound's file is at its Library path, or was already in Library or Documents.
    virtual void soundDownloaded(const std::shared_ptr<Sound>& sound) = 0;
    // No usable URL or title (a title that cannot name a file also stops being the current sound), a
    // failed, cancelled or superseded transfer, an answer that is empty or not audio (discarded), or a file
    // that could not be written or put into Library (the sound is given up: it stops being the current
    // sound). The downloader's lastFailure tells why, when it knows.
    virtual void failedToDownloadSound(const std::shared_ptr<Sound>& sound) = 0;
};

class SoundDownloader : public kit::Object {
    KIT_OBJECT(SoundDownloader, kit::Object)
public:
    // The suffix of the temporary file in Caches.
    static constexpr const char* DownloadSuffix = ".download";
    // The suffix of a copy into Library that crosses file systems, beside its final name while it is made.
    static constexpr const char* CopySuffix = ".partial";
    // The largest answer taken for a sound: a 40-second ringtone as the application makes it is about
    // 0.7 MB, and 40 seconds as uncompressed 48 kHz 16-bit stereo are 7.7 MB; twice that, rounded up.
    static constexpr uint64_t MaxSoundBytes = 16 * 1024 * 1024;
    // The longest a sound's transfer may take, its silences included: the 0.7 MB ringtone at 2 KB a
    // second, with room to spare. Past it the transfer fails as timed out and may be restarted.
    static constexpr double MaxTransferSeconds = 600;
    // Restarts allowed after the first request of a sound: five, so six requests in all.
    static constexpr uint32_t MaxRestarts = 5;

    ~SoundDownloader() override;

    // The content server the counter request goes to (the feed's server); set by the application.
    static void setContentServerURL(std::optional<kit::Url> url);
    static std::optional<kit::Url> contentServerURL();
    // Sends "/counter?sound_id=<ID>" without waiting for the answer; nothing for a sound without ID.
    static void markSoundAsRated(const std::shared_ptr<Sound>& sound);

    void unsignForApplicationNotifications();
    void applicationWillEnterForeground();
    void applicationDidEnterBackground();

    void downloadSound(const std::shared_ptr<Sound>& sound);
    // Whether the sound has its own file in Library or Documents; never for a title that cannot name a file.
    bool checkIfSoundAlreadyDownloaded(const std::shared_ptr<Sound>& sound) const;
    // The same check for any caller: a file at the sound's Library or Documents path whose bytes prove it
    // the sound's (SoundFiles.h). Reads the record in memory and the file's size; its digest once a launch.
    static bool isSoundOnDevice(const std::shared_ptr<Sound>& sound);
    void sendSoundRequestWithSound(const std::shared_ptr<Sound>& sound);
    // "<Caches>/<stem>.download": the temporary file of the sound's transfer unless another downloader's
    // transfer writes that file (then a numbered one beside it).
    std::optional<std::string> cachePathForSound(const std::shared_ptr<Sound>& sound) const;
    std::optional<std::string> libraryPathForSound(const std::shared_ptr<Sound>& sound) const;
    void stopDownload();
    void stopAndClearSound();
    void restartDownload();
    bool tooManyRestarts() const { return m_repeateCount >= MaxRestarts; }
    // Tells the delegate, then clears the current sound.
    void soundDownloaded(const std::shared_ptr<Sound>& sound);
    bool isDownloadSound(const std::shared_ptr<Sound>& sound) const;
    bool isActiveSound(const std::shared_ptr<Sound>& sound) const;

    kit::Weak<SoundDownloaderProtocol> delegate() const { return m_delegate; }
    void setDelegate(kit::Weak<SoundDownloaderProtocol> delegate) { m_delegate = std::move(delegate); }
    std::shared_ptr<Sound> soundToDownload() const { return m_soundToDownload; }
    // Also sets the restart count to 0.
    void setSoundToDownload(std::shared_ptr<Sound> sound);
    uint32_t repeateCount() const { return m_repeateCount; }
    const std::string& cachePath() const { return m_cachePath; }
    std::shared_ptr<kit::HttpRequestOperation> requestOperation() const { return m_requestOperation; }
    // Whether the last request's outcome is still to be delivered here (a cancelled one counts as ended).
    bool isRequestExecuting() const;
    // Why the last request failed (the transfer's error, the file's write or move, or an answer that is not
    // a sound); cleared when a request is sent. Empty for a failure without a request.
    const std::optional<kit::Error>& lastFailure() const { return m_lastFailure; }
    // Whether the error is the device's own: the file, or the claim on its name, could not be written or
    // moved (a full disk, a file too large), not the network's or the server's.
    static bool isWriteFailure(const kit::Error& error);
    // Whether the answer was refused: larger than MaxSoundBytes, or not a sound. Asking again would bring
    // the same answer, so the sound is not fetched again. A time-out is not one: the network's failures
    // (time-outs, lost connections, bodies cut short, statuses other than 200-299) are restarted.
    static bool isRefusal(const kit::Error& error);
    // Whether a file in Caches is a transfer's partial file ("<stem>.download") and one in Library a copy's
    // ("<name>.partial", something before the suffix) that no downloader of this process owns: what an
    // application that was killed left. The launch's clean-up (app/Application) removes them.
    static bool isLeftoverTransferFile(const std::string& path);
    static bool isLeftoverCopyFile(const std::string& path);

protected:
    SoundDownloader();  // on the main thread
    void didCreate();   // hears the application go to and come back from the background

private:
    struct Transfer;
    void transferSucceeded(const Transfer& transfer);
    void transferFailed(const Transfer& transfer, const kit::HttpRequestOperation& operation);
    void reportFailure(const std::shared_ptr<Sound>& sound);
    void giveUp(const std::shared_ptr<Sound>& sound);
    bool isCurrent(const kit::HttpRequestOperation& operation) const;
    void removeCancelledRequestFile();
    std::string freeCachePath(const Sound& sound, const std::string& preferred) const;

    kit::Weak<SoundDownloaderProtocol> m_delegate;
    std::shared_ptr<Sound> m_soundToDownload;
    std::string m_cachePath;
    const uint64_t m_claimer;  // this downloader in the claims on temporary files
    std::shared_ptr<kit::HttpRequestOperation> m_requestOperation;
    std::string m_requestFile;  // the temporary file of the last request
    bool m_requestDelivered = true;
    bool m_requestCancelled = false;
    uint32_t m_repeateCount = 0;
    std::optional<kit::Error> m_lastFailure;
    kit::Subscription m_lifecycleSubscription;  // the background and the foreground
};

// Puts the finished file at its final path in one step: a rename over the old file, or across file
// systems a flushed copy beside the final path renamed over it. On failure the old file is untouched and
// nothing partial has the final name; the source stays where it was.
kit::ErrorOr<void> replaceFileAtomically(const std::string& from, const std::string& to);

}  // namespace tunavo
