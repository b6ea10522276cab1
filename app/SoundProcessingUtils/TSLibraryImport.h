// Copies a music-library song into a file without re-encoding (mp3 songs travel through a QuickTime movie
// whose media data is then copied out), and makes titled copies of ringtone files. Problems found before
// the export starts are raised as kit::Exception (name and reason) on the caller's thread; the completion
// runs on the export's own thread with the import, whose status and error tell how it ended. Made on the
// main thread; status, error, progress and exportEnded may be read from any thread.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "kit/base/Error.h"
#include "kit/foundation/system/Url.h"
#include "kit/media/library/AssetExportSession.h"
#include "kit/runtime/Object.h"

namespace tunavo {

inline constexpr const char* TSUnknownError = "TSUnknownError";
inline constexpr const char* TSFileExistsError = "TSFileExistsError";
inline constexpr const char* TSInvalidArgumentException = "NSInvalidArgumentException";
inline constexpr const char* TSLibraryImportErrorDomain = "TSLibraryImportErrorDomain";

class TSLibraryImport : public kit::Object {
    KIT_OBJECT(TSLibraryImport, kit::Object)
public:
    using Completion = std::function<void(const std::shared_ptr<TSLibraryImport>&)>;

    // A library URL of a kind the import copies: "ipod-library" with the extension mp3, aif, m4a or wav.
    static bool validIpodLibraryURL(const std::optional<kit::Url>& url);
    // The URL's extension; raises for a missing URL or one the import does not copy.
    static std::string extensionForAssetURL(const std::optional<kit::Url>& url);

    // Starts copying the library song into the destination file, which must not exist yet.
    void importAsset(const std::optional<kit::Url>& assetURL, const std::optional<kit::Url>& destination,
                     Completion completion);
    // Starts copying an ".m4r" file into the destination (replacing it) with the title in its metadata.
    void importAsset(const std::optional<kit::Url>& source, const std::optional<kit::Url>& destination,
                     const std::optional<std::string>& title, Completion completion);
    void doMp3ImportToFile(const kit::Url& destination, Completion completion);
    // Copies the payload of the movie's first top-level media-data atom into the destination; raises
    // TSUnknownError when the movie cannot be read as atoms or the copy cannot be written whole.
    void extractQuicktimeMovie(const kit::Url& movie, const kit::Url& destination);

    std::optional<kit::Error> error() const;
    int status() const;
    float progress() const;
    // True from just before the completion runs: the export has ended in some way, even where the status
    // no longer shows it (the mp3 road drops its exporter afterwards).
    bool exportEnded() const { return m_exportEnded.load(); }

    std::shared_ptr<kit::AssetExportSession> exportSession() const;
    void setExportSession(std::shared_ptr<kit::AssetExportSession> session);

protected:
    TSLibraryImport() = default;

private:
    std::shared_ptr<kit::AssetExportSession> makeExportSession(const kit::Url& source);
    void start(const std::shared_ptr<kit::AssetExportSession>& session, Completion completion);
    void finish(const Completion& completion);
    std::shared_ptr<TSLibraryImport> self();

    mutable std::mutex m_mutex;
    std::shared_ptr<kit::AssetExportSession> m_exportSession;  // guarded by m_mutex
    std::optional<kit::Error> m_movieFileErr;                  // guarded by m_mutex
    std::atomic<bool> m_exportEnded{false};
};

}  // namespace tunavo
