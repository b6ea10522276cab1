#include "app/Browsing/SoundDownloader.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <mutex>
#include <string_view>

#include "app/Catalogue/CataloguePaths.h"
#include "app/Catalogue/Encryptor.h"
#include "app/Catalogue/FileNameStem.h"
#include "app/Catalogue/SoundFiles.h"
#include "kit/base/Log.h"
#include "kit/base/Thread.h"
#include "kit/foundation/loop/BackgroundForeground.h"
#include "kit/foundation/loop/Queues.h"
#include "kit/foundation/system/FileManager.h"
#include "kit/foundation/system/InputStream.h"
#include "kit/foundation/system/Sandbox.h"
#include "kit/media/AudioFileDecoder.h"
#include "kit/net/HttpRequest.h"
#include "kit/net/UrlError.h"

namespace tunavo {

namespace {

constexpr const char* EmptyUrlMessage = "failed to send request for sound: empty url content";
constexpr const char* FailedDataFormat = "failed data %i";
constexpr const char* CounterPathFormat = "/counter?sound_id=%i";
constexpr const char* NotASoundDomain = "SoundDownloaderErrorDomain";
constexpr const char* TemporaryNumberFormat = "~%d";

std::mutex g_serverMutex;
std::optional<kit::Url> g_contentServerURL;

// The temporary files of the transfers under way in this process, once for each transfer writing it, with
// the downloader that sent the transfer.
std::mutex g_claimsMutex;
std::multimap<std::string, uint64_t> g_claimedFiles;
// Tells the downloaders apart in the claims (an address may be a later downloader's).
std::atomic<uint64_t> g_lastClaimer{0};

// Marks a temporary file as owned by a transfer for as long as the transfer's callbacks live.
class PartialFileClaim {
public:
    PartialFileClaim(const std::string& path, uint64_t owner)
        : m_path(std::filesystem::path(path).lexically_normal().string()) {
        std::lock_guard lock(g_claimsMutex);
        m_claim = g_claimedFiles.emplace(m_path, owner);
    }
    ~PartialFileClaim() {
        std::lock_guard lock(g_claimsMutex);
        g_claimedFiles.erase(m_claim);
    }
    PartialFileClaim(const PartialFileClaim&) = delete;
    PartialFileClaim& operator=(const PartialFileClaim&) = delete;

private:
    std::string m_path;
    std::multimap<std::string, uint64_t>::iterator m_claim;
};

bool isClaimed(const std::string& path) {
    std::lock_guard lock(g_claimsMutex);
    return g_claimedFiles.contains(path);
}

// Whether a transfer of another downloader writes the file. The transfers of one downloader follow one
// another on the file: a cancelled one has stopped writing when its cancel returns.
bool isClaimedByAnother(const std::string& path, uint64_t owner) {
    std::lock_guard lock(g_claimsMutex);
    const std::string normal = std::filesystem::path(path).lexically_normal().string();
    auto [from, to] = g_claimedFiles.equal_range(normal);
    return std::any_of(from, to, [owner](const auto& claim) { return claim.second != owner; });
}

// Whether the file at `path` is named "<something><suffix>" and no transfer owns it.
bool isUnownedPartialFile(const std::string& path, std::string_view suffix) {
    const std::filesystem::path normal = std::filesystem::path(path).lexically_normal();
    const std::string name = normal.filename().string();
    return name.size() > suffix.size() && name.ends_with(suffix) && !isClaimed(normal.string());
}

// A sound URL the downloader may fetch: one the platform reads as a URL, over http or https.
std::optional<kit::Url> soundURL(const std::shared_ptr<Sound>& sound) {
    if (!sound->url()) return std::nullopt;
    auto url = kit::Url::parse(*sound->url());
    if (!url || !url->scheme()) return std::nullopt;
    if (*url->scheme() != "http" && *url->scheme() != "https") return std::nullopt;
    return url;
}

// Why a finished transfer is not a sound, or nothing when it is one: an empty body, or a body the decoder
// does not open as audio (an error page answered with 200, a body cut short). The player could not play
// such a file, and once in Library it would count as downloaded and never be fetched again.
std::optional<std::string> notASound(const std::string& path) {
    auto attributes = kit::FileManager::attributesOfItem(path);
    if (!attributes) return attributes.error().toString();
    if (attributes->isDirectory || attributes->size == 0) return std::string("an empty body");
    auto decoder = kit::AudioFileDecoder::open(path);
    if (!decoder) return decoder.error().toString();
    return std::nullopt;
}

// Removes what a transfer left in Caches, when anything.
void removeTemporaryFile(const std::string& cachePath) {
    if (!kit::FileManager::fileExists(cachePath)) return;
    if (auto removed = kit::FileManager::removeItem(cachePath); !removed)
        kit::logf("SoundDownloader: %s", removed.error().toString().c_str());
}

// Puts a finished transfer into Library when it is a sound, under the name its bytes are noted for
// (SoundFiles::landingName) before it gets there; otherwise, or when it cannot be put there, removes it. Why
// it did not get there.
kit::ErrorOr<void> keepSoundFile(const std::string& cachePath, const Sound& sound,
                                 const std::string& claimed) {
    const int id = int(sound.ID().value_or(0));
    if (auto reason = notASound(cachePath)) {
        kit::logf("SoundDownloader: the answer for sound %i is not a sound (%s); it is discarded", id,
                  reason->c_str());
        removeTemporaryFile(cachePath);
        return kit::fail(NotASoundDomain, 0, *reason);
    }
    auto name = SoundFiles::landingName(sound, cachePath, claimed);
    auto libraryPath = name ? pathInsideFolder(kit::Sandbox::libraryPath(), *name) : std::nullopt;
    if (!name || !libraryPath) {
        const kit::Error error =
            name ? kit::Error{kit::PosixErrorDomain, EINVAL, "no Library path"} : name.error();
        kit::logf("SoundDownloader: sound %i cannot note its file: %s", id, error.toString().c_str());
        removeTemporaryFile(cachePath);
        return kit::fail(error);
    }
    if (auto moved = replaceFileAtomically(cachePath, *libraryPath); !moved) {
        kit::logf("SoundDownloader: %s", moved.error().toString().c_str());
        removeTemporaryFile(cachePath);
        return moved;
    }
    return {};
}

kit::ErrorOr<void> systemError(const std::string& what, const std::string& path, int error) {
    return kit::fail(kit::PosixErrorDomain, error, what + " " + path + ": " + std::strerror(error));
}

// A flushed copy of `from` at `to` (a new file).
kit::ErrorOr<void> copyFlushed(const std::string& from, const std::string& to) {
    const int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0) return systemError("cannot open", from, errno);
    const int out = ::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (out < 0) {
        const int error = errno;
        ::close(in);
        return systemError("cannot create", to, error);
    }
    char buffer[64 * 1024];
    int error = 0;
    for (;;) {
        const ssize_t got = ::read(in, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) {
            if (got < 0) error = errno;
            break;
        }
        for (ssize_t done = 0; done < got && error == 0;) {
            const ssize_t put = ::write(out, buffer + done, size_t(got - done));
            if (put < 0 && errno != EINTR) error = errno;
            if (put > 0) done += put;
        }
        if (error) break;
    }
    if (error == 0 && ::fsync(out) != 0) error = errno;
    if (::close(out) != 0 && error == 0) error = errno;
    ::close(in);
    if (error) return systemError("cannot copy to", to, error);
    return {};
}

}  // namespace

kit::ErrorOr<void> replaceFileAtomically(const std::string& from, const std::string& to) {
    if (::rename(from.c_str(), to.c_str()) == 0) return {};
    if (errno != EXDEV) return systemError("cannot move " + from + " to", to, errno);
    // Another file system: the copy is completed and flushed under a name of its own beside the final
    // path, and only then renamed over it.
    const std::string partial = to + SoundDownloader::CopySuffix;
    ::unlink(partial.c_str());
    if (auto copied = copyFlushed(from, partial); !copied) {
        ::unlink(partial.c_str());
        return copied;
    }
    if (::rename(partial.c_str(), to.c_str()) != 0) {
        const int error = errno;
        ::unlink(partial.c_str());
        return systemError("cannot move " + partial + " to", to, error);
    }
    ::unlink(from.c_str());
    return {};
}

// What a request's callbacks hold: the sound, its temporary file and the name claimed strongly, the
// downloader weakly, and the claim on the temporary file that keeps the launch's clean-up away from it.
struct SoundDownloader::Transfer {
    Transfer(std::weak_ptr<SoundDownloader> owner, std::shared_ptr<Sound> transferred, std::string cache,
             std::string name, uint64_t claimer)
        : downloader(std::move(owner)),
          sound(std::move(transferred)),
          cachePath(std::move(cache)),
          claimedName(std::move(name)),
          claim(cachePath, claimer) {}
    std::weak_ptr<SoundDownloader> downloader;
    std::shared_ptr<Sound> sound;
    std::string cachePath;
    std::string claimedName;  // the name noted for the sound before its transfer began
    PartialFileClaim claim;
};

KIT_DEFINE_CLASS(SoundDownloader, "SoundDownloader")

SoundDownloader::SoundDownloader() : m_cachePath(kit::Sandbox::cachesPath()), m_claimer(++g_lastClaimer) {
    KIT_ASSERT_MAIN_THREAD();
}

void SoundDownloader::didCreate() {
    m_lifecycleSubscription = kit::observeBackgroundAndForeground(
        std::weak_ptr<SoundDownloader>(std::static_pointer_cast<SoundDownloader>(shared_from_this())));
}

SoundDownloader::~SoundDownloader() {
    unsignForApplicationNotifications();
    stopDownload();
}

void SoundDownloader::setContentServerURL(std::optional<kit::Url> url) {
    std::lock_guard lock(g_serverMutex);
    g_contentServerURL = std::move(url);
}

std::optional<kit::Url> SoundDownloader::contentServerURL() {
    std::lock_guard lock(g_serverMutex);
    return g_contentServerURL;
}

// Nothing uses the answer, so nothing waits for it: the main thread goes on while the server answers.
void SoundDownloader::markSoundAsRated(const std::shared_ptr<Sound>& sound) {
    if (!sound || !sound->ID()) return;
    const int32_t id = *sound->ID();
    kit::MainQueue::async([id] {
        auto server = contentServerURL();
        if (!server) {
            kit::log("SoundDownloader: no content server for the counter request");
            return;
        }
        auto url = kit::Url::parse(server->absoluteString() + kit::format(CounterPathFormat, id));
        if (!url) {
            kit::logf("SoundDownloader: the counter URL of sound %i is not a URL", id);
            return;
        }
        auto operation = kit::HttpRequestOperation::create(kit::HttpRequest(*url));
        operation->setCompletionBlock([](kit::HttpRequestOperation&, const kit::Data&) {},
                                      [](kit::HttpRequestOperation&, const kit::Error&) {});
        operation->start();
    });
}

void SoundDownloader::unsignForApplicationNotifications() {
    m_lifecycleSubscription.reset();
}

void SoundDownloader::applicationWillEnterForeground() {
    restartDownload();
}

void SoundDownloader::applicationDidEnterBackground() {
    stopDownload();
}

bool SoundDownloader::isRequestExecuting() const {
    return m_requestOperation && !m_requestDelivered && !m_requestCancelled;
}

void SoundDownloader::downloadSound(const std::shared_ptr<Sound>& sound) {
    KIT_ASSERT_MAIN_THREAD();
    if (!sound) return;
    if (sound == m_soundToDownload && isRequestExecuting()) return;
    if (checkIfSoundAlreadyDownloaded(sound)) {
        soundDownloaded(sound);
        return;
    }
    stopDownload();
    setSoundToDownload(sound);
    sendSoundRequestWithSound(sound);
}

bool SoundDownloader::checkIfSoundAlreadyDownloaded(const std::shared_ptr<Sound>& sound) const {
    return isSoundOnDevice(sound);
}

bool SoundDownloader::isSoundOnDevice(const std::shared_ptr<Sound>& sound) {
    return sound && SoundFiles::isOnDevice(*sound);
}

void SoundDownloader::setSoundToDownload(std::shared_ptr<Sound> sound) {
    m_soundToDownload = std::move(sound);
    m_repeateCount = 0;
}

// The temporary name is the longest of a sound's file names; the sound's stem leaves room for it.
static_assert(Sound::MaxFileStemBytes + std::char_traits<char>::length(SoundDownloader::DownloadSuffix) <=
              MaxFileNameBytes);

std::optional<std::string> SoundDownloader::cachePathForSound(const std::shared_ptr<Sound>& sound) const {
    auto stem = sound ? sound->fileStem() : std::nullopt;
    if (!stem) return std::nullopt;
    return kit::Sandbox::join(m_cachePath, *stem + DownloadSuffix);
}

// Another downloader may be fetching the same sound (the list screen and a theme screen): each writes a
// file of its own, so that neither's cancel removes what the other writes. The first free of
// "<stem>.download", "<stem>~1.download", "<stem>~2.download" and so on, the stem cut to leave room.
std::string SoundDownloader::freeCachePath(const Sound& sound, const std::string& preferred) const {
    if (!isClaimedByAnother(preferred, m_claimer)) return preferred;
    const std::string stem = sound.fileStem().value_or("");
    for (int number = 1;; ++number) {
        const std::string path = kit::Sandbox::join(
            m_cachePath,
            stemWithMark(stem, kit::format(TemporaryNumberFormat, number), Sound::MaxFileStemBytes) +
                DownloadSuffix);
        if (!isClaimedByAnother(path, m_claimer)) return path;
    }
}

std::optional<std::string> SoundDownloader::libraryPathForSound(const std::shared_ptr<Sound>& sound) const {
    if (!sound) return std::nullopt;
    return SoundFiles::pathIn(*sound, SoundFiles::Place::Library);
}

void SoundDownloader::sendSoundRequestWithSound(const std::shared_ptr<Sound>& sound) {
    KIT_ASSERT_MAIN_THREAD();
    m_lastFailure.reset();
    auto url = soundURL(sound);
    auto cachePath = cachePathForSound(sound);
    auto libraryPath = libraryPathForSound(sound);
    if (!cachePath || !libraryPath) {
        // Without a title the sound has no file name, so it is given up at once: it stops being the current
        // sound, and neither a restart nor the return to the foreground sends it again.
        kit::logf("SoundDownloader: sound %i has no title to name its file", int(sound->ID().value_or(0)));
        if (m_soundToDownload == sound) setSoundToDownload(nullptr);
        reportFailure(sound);
        return;
    }
    if (!url) {
        kit::log(EmptyUrlMessage);
        reportFailure(sound);
        return;
    }
    stopDownload();
    // From now on another sound of the same title names its files apart. The claim is on disk before the
    // file is written; a claim that cannot be written fails the request as a write would.
    auto claimed = SoundFiles::claimDownloadName(*sound);
    if (!claimed) {
        kit::logf("SoundDownloader: sound %i cannot claim its file name: %s", int(sound->ID().value_or(0)),
                  claimed.error().toString().c_str());
        m_lastFailure = claimed.error();
        if (isWriteFailure(claimed.error())) giveUp(sound);
        reportFailure(sound);
        return;
    }
    // The claim may have found the name another's: the paths follow the name the sound holds now.
    cachePath = freeCachePath(*sound, *cachePathForSound(sound));
    const kit::Url signedURL = Encryptor::signURL(*url, Encryptor::shortTimeSign());
    kit::HttpRequest request(signedURL);
    request.maximumBodyLength = MaxSoundBytes;
    request.maximumDuration = MaxTransferSeconds;
    auto operation = kit::HttpRequestOperation::create(std::move(request));
    operation->setBodyCheck(kit::AudioFileDecoder::StartCheckBytes,
                            [](std::string_view firstBytes) -> std::optional<kit::Error> {
                                if (auto refused = kit::AudioFileDecoder::startRefusal(firstBytes))
                                    return kit::Error{NotASoundDomain, 0, *refused};
                                return std::nullopt;
                            });
    m_requestOperation = operation;
    m_requestFile = *cachePath;
    m_requestDelivered = false;
    m_requestCancelled = false;
    if (kit::FileManager::fileExists(*cachePath)) (void)kit::FileManager::removeItem(*cachePath);
    (void)kit::FileManager::createDirectory(m_cachePath);
    operation->setOutputStreamToFile(*cachePath);

    auto transfer = std::make_shared<Transfer>(std::static_pointer_cast<SoundDownloader>(shared_from_this()),
                                               sound, *cachePath, *claimed, m_claimer);
    operation->setCompletionBlock(
        [transfer](kit::HttpRequestOperation& op, const kit::Data&) {
            auto self = transfer->downloader.lock();
            if (!self) {
                // Nobody is told any more, but a finished sound still lands in Library.
                (void)keepSoundFile(transfer->cachePath, *transfer->sound, transfer->claimedName);
                return;
            }
            if (!self->isCurrent(op) || self->m_requestCancelled) {
                self->transferFailed(*transfer, op);
                return;
            }
            self->transferSucceeded(*transfer);
        },
        [transfer](kit::HttpRequestOperation& op, const kit::Error&) {
            if (auto self = transfer->downloader.lock()) self->transferFailed(*transfer, op);
        });
    if (auto delegate = m_delegate.lock()) delegate->startSoundDownload(sound);
    operation->start();
}

bool SoundDownloader::isCurrent(const kit::HttpRequestOperation& operation) const {
    return m_requestOperation.get() == &operation;
}

void SoundDownloader::transferSucceeded(const Transfer& transfer) {
    m_requestDelivered = true;
    if (auto kept = keepSoundFile(transfer.cachePath, *transfer.sound, transfer.claimedName); !kept) {
        m_lastFailure = kept.error();
        if (isWriteFailure(kept.error()) || isRefusal(kept.error())) giveUp(transfer.sound);
        reportFailure(transfer.sound);
        return;
    }
    soundDownloaded(transfer.sound);
}

// A failure, a cancellation, or a request that a later one replaced (which moves nothing: the later request
// owns the temporary file now). A failed or cancelled request's partial file goes at once.
void SoundDownloader::transferFailed(const Transfer& transfer, const kit::HttpRequestOperation& operation) {
    const bool current = isCurrent(operation);
    if (current) m_requestDelivered = true;
    kit::logf(FailedDataFormat, int(operation.responseData().size()));
    if (current) m_lastFailure = operation.error();
    if (current) removeTemporaryFile(transfer.cachePath);
    if (current && !m_requestCancelled && m_lastFailure) {
        if (isRefusal(*m_lastFailure))
            kit::logf("SoundDownloader: the answer for sound %i is refused: %s",
                      int(transfer.sound->ID().value_or(0)), m_lastFailure->toString().c_str());
        if (isWriteFailure(*m_lastFailure) || isRefusal(*m_lastFailure)) giveUp(transfer.sound);
    }
    reportFailure(transfer.sound);
}

bool SoundDownloader::isWriteFailure(const kit::Error& error) {
    return error.domain == kit::PosixErrorDomain || error.domain == kit::FileErrorDomain;
}

// A time-out (60 s of silence, the connection not made in time, the time allowed over) is the network's:
// the next request may well come through, so it is restarted like a lost connection.
bool SoundDownloader::isRefusal(const kit::Error& error) {
    if (error.domain == NotASoundDomain) return true;
    return error.domain == kit::URLErrorDomain && error.code == kit::URLErrorDataLengthExceedsMaximum;
}

bool SoundDownloader::isLeftoverTransferFile(const std::string& path) {
    return isUnownedPartialFile(path, DownloadSuffix);
}

bool SoundDownloader::isLeftoverCopyFile(const std::string& path) {
    return isUnownedPartialFile(path, CopySuffix);
}

// The device cannot hold the sound: asking again would fail the same way, so neither a restart nor the
// return to the foreground sends it again.
void SoundDownloader::giveUp(const std::shared_ptr<Sound>& sound) {
    if (m_soundToDownload == sound) setSoundToDownload(nullptr);
}

void SoundDownloader::reportFailure(const std::shared_ptr<Sound>& sound) {
    if (auto delegate = m_delegate.lock()) delegate->failedToDownloadSound(sound);
}

void SoundDownloader::stopDownload() {
    if (!isRequestExecuting()) return;
    m_requestCancelled = true;
    m_requestOperation->cancel();
    removeCancelledRequestFile();
}

// The partial file of a request the cancel stopped goes now, not when the cancel's report comes: a
// downloader going away hears no report. A request that had already ended (its outcome on its way) leaves
// its file to its callback, which keeps it only when the downloader has gone (a finished sound still lands
// in Library); otherwise the callback removes it as a cancelled request's, unless a later request has
// taken the request's place.
void SoundDownloader::removeCancelledRequestFile() {
    const auto error = m_requestOperation->error();
    if (error && error->domain == kit::URLErrorDomain && error->code == kit::URLErrorCancelled)
        removeTemporaryFile(m_requestFile);
}

void SoundDownloader::stopAndClearSound() {
    setSoundToDownload(nullptr);
    stopDownload();
}

void SoundDownloader::restartDownload() {
    if (!m_soundToDownload || isRequestExecuting()) return;
    m_repeateCount += 1;
    auto sound = m_soundToDownload;
    sendSoundRequestWithSound(sound);
}

void SoundDownloader::soundDownloaded(const std::shared_ptr<Sound>& sound) {
    if (auto delegate = m_delegate.lock()) delegate->soundDownloaded(sound);
    setSoundToDownload(nullptr);
}

bool SoundDownloader::isDownloadSound(const std::shared_ptr<Sound>& sound) const {
    return isRequestExecuting() && m_soundToDownload && sound && m_soundToDownload->ID() &&
           m_soundToDownload->ID() == sound->ID();
}

bool SoundDownloader::isActiveSound(const std::shared_ptr<Sound>& sound) const {
    return m_soundToDownload && sound && m_soundToDownload->ID() && m_soundToDownload->ID() == sound->ID();
}

}  // namespace tunavo
