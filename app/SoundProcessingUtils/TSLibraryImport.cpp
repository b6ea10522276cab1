/*
 * Copies songs with passthrough exports and unpacks mp3 data by hand. Both importAsset forms check
 * their input, then make a session and store it in the import. The m4a, wav, aif and titled copies
 * go on through start and finish; mp3 goes through doMp3ImportToFile, which exports a temporary
 * movie and lets extractQuicktimeMovie copy the audio out of it. The export handlers hold the
 * import, so it outlives the caller's interest in it. The session and the movie error are shared
 * between threads under m_mutex.
 */
#include "app/SoundProcessingUtils/TSLibraryImport.h"

#include <cstdio>
#include <filesystem>
#include <limits>
#include <vector>

#include "kit/base/Exception.h"
#include "kit/base/Log.h"
#include "kit/media/library/MediaLibrary.h"
#include "kit/media/library/URLAsset.h"
#include "kit/runtime/Class.h"

namespace tunavo {

KIT_DEFINE_CLASS(TSLibraryImport, "TSLibraryImport")

namespace {

constexpr const char* kNilURL = "nil url";
constexpr const char* kNilAssetURL = "nil assetURL";
constexpr const char* kInvalidLibraryURL = "Invalid iPod Library URL: %s";
constexpr const char* kFileExists = "File already exists at url: %s";
constexpr const char* kNoAsset = "Couldn't create AVURLAsset with url: %s";
constexpr const char* kNoExportSession = "Couldn't create AVAssetExportSession";
constexpr const char* kUnrecognizedExtension = "unrecognized file extension";
constexpr const char* kCannotOpenSource = "Couldn't open source file";
constexpr const char* kNoMediaData = "Didn't find mdat chunk";
constexpr const char* kCannotOpenDestination = "Couldn't open destination file";
constexpr const char* kBadAtomSize = "Atom size %llu is smaller than its header";
constexpr const char* kShortRead = "Couldn't read source file";
constexpr const char* kFailedWrite = "Couldn't write destination file";

constexpr int64_t kUnknownErrorCode = -65536;
constexpr int64_t kFileExistsErrorCode = -48;

constexpr const char* kMp3 = "mp3";
constexpr const char* kTitledCopyExtension = "m4r";
constexpr const char* kMovieExtension = "mov";
constexpr size_t kCopyChunkBytes = 100 * 1024;
constexpr size_t kAtomHeaderBytes = 8;
constexpr size_t kLargeAtomHeaderBytes = 16;
// Four bytes with no closing zero, so it must be compared by length and not as a C string.
constexpr const char kMediaDataType[4] = {'m', 'd', 'a', 't'};

const char* const kLibraryExtensions[] = {"mp3", "aif", "m4a", "wav"};

[[noreturn]] void raise(const char* name, std::string reason) {
    throw kit::Exception(name, std::move(reason));
}

// Turns the name of a raised exception into the code that error() reports: TSFileExistsError gives
// -48, TSUnknownError -65536 and any other name 0.
int64_t errorCodeForName(const std::string& name) {
    if (name == TSUnknownError) return kUnknownErrorCode;
    if (name == TSFileExistsError) return kFileExistsErrorCode;
    return 0;
}

// Looks at the entry itself without following a symbolic link, so a link whose target is missing
// still counts as existing.
bool exists(const std::string& path) {
    std::error_code ignored;
    return std::filesystem::exists(std::filesystem::symlink_status(path, ignored));
}

// A file that is not there is no problem: the error code is dropped and nothing is raised.
void removeQuietly(const std::string& path) {
    std::error_code ignored;
    std::filesystem::remove(path, ignored);
}

std::string pathOf(const kit::Url& url) {
    return url.path().value_or(url.absoluteString());
}

// Shifts the bytes in, most significant first: 00 00 01 10 gives 0x110, which is 272. A count of 8
// fills the value exactly.
uint64_t bigEndian(const unsigned char* bytes, size_t count) {
    uint64_t value = 0;
    for (size_t i = 0; i < count; ++i) value = (value << 8) | bytes[i];
    return value;
}

// Lets File close its stream also when a raise leaves a function in the middle of a copy.
struct FileCloser {
    void operator()(FILE* file) const {
        if (file) std::fclose(file);
    }
};
using File = std::unique_ptr<FILE, FileCloser>;

// Copies `remaining` bytes (all the rest of the file when absent) from the movie into the destination.
void copyPayload(FILE* movie, const std::string& destinationPath, std::optional<uint64_t> remaining) {
    File destination(std::fopen(destinationPath.c_str(), "wb"));
    if (!destination) raise(TSUnknownError, kCannotOpenDestination);
    std::vector<char> buffer(kCopyChunkBytes);
    // A known size of 250000 is copied as 102400, 102400 and 45200 bytes; a size of 0 skips the
    // loop and leaves an empty file.
    while (!remaining || *remaining > 0) {
        const size_t chunk =
            remaining ? size_t(std::min<uint64_t>(*remaining, kCopyChunkBytes)) : kCopyChunkBytes;
        const size_t got = std::fread(buffer.data(), 1, chunk, movie);
        // With a known size, a short read means the movie ended too early. Without one it is the
        // normal end, unless the stream reports an error.
        if (got < chunk && (remaining || std::ferror(movie))) raise(TSUnknownError, kShortRead);
        if (got > 0 && std::fwrite(buffer.data(), 1, got, destination.get()) != got)
            raise(TSUnknownError, kFailedWrite);
        if (remaining) *remaining -= chunk;
        if (!remaining && got < chunk) break;  // the end of an atom that runs to the end of the file
    }
    // Closing writes out what stdio still buffers, so a failed write may show only here. The
    // release keeps FileCloser from closing the stream a second time.
    if (std::fclose(destination.release()) != 0) raise(TSUnknownError, kFailedWrite);
}

}  // namespace

std::shared_ptr<TSLibraryImport> TSLibraryImport::self() {
    return std::static_pointer_cast<TSLibraryImport>(shared_from_this());
}

// The extension must match exactly, letter case included.
bool TSLibraryImport::validIpodLibraryURL(const std::optional<kit::Url>& url) {
    if (!url || url->scheme() != std::string(kit::IpodLibraryScheme)) return false;
    const std::string extension = url->pathExtension();
    for (const char* allowed : kLibraryExtensions)
        if (extension == allowed) return true;
    return false;
}

std::string TSLibraryImport::extensionForAssetURL(const std::optional<kit::Url>& url) {
    // Must come first, because the message below reads the URL.
    if (!url) raise(TSInvalidArgumentException, kNilAssetURL);
    if (!validIpodLibraryURL(url))
        raise(TSInvalidArgumentException, kit::format(kInvalidLibraryURL, url->absoluteString().c_str()));
    return url->pathExtension();
}

// Stores the session before checking it, so a failed creation also replaces an earlier session
// with null.
std::shared_ptr<kit::AssetExportSession> TSLibraryImport::makeExportSession(const kit::Url& source) {
    auto asset = kit::URLAsset::create(source);
    if (!asset) raise(TSUnknownError, kit::format(kNoAsset, source.absoluteString().c_str()));
    auto session = kit::AssetExportSession::create(asset, kit::AVAssetExportPresetPassthrough);
    setExportSession(session);
    if (!session) raise(TSUnknownError, kNoExportSession);
    return session;
}

void TSLibraryImport::importAsset(const std::optional<kit::Url>& assetURL,
                                  const std::optional<kit::Url>& destination, Completion completion) {
    if (!assetURL || !destination) raise(TSInvalidArgumentException, kNilURL);
    if (!validIpodLibraryURL(assetURL))
        raise(TSInvalidArgumentException,
              kit::format(kInvalidLibraryURL, assetURL->absoluteString().c_str()));
    // Checked before a session is made, so a refused import leaves both the file and the stored
    // session as they were.
    if (exists(pathOf(*destination)))
        raise(TSFileExistsError, kit::format(kFileExists, destination->absoluteString().c_str()));
    auto session = makeExportSession(*assetURL);
    const std::string extension = assetURL->pathExtension();
    if (extension == kMp3) {
        // The session is not passed along: doMp3ImportToFile takes the one makeExportSession has
        // just stored.
        doMp3ImportToFile(*destination, std::move(completion));
        return;
    }
    session->setOutputURL(*destination);
    if (extension == "m4a")
        session->setOutputFileType(kit::AVFileTypeAppleM4A);
    else if (extension == "wav")
        session->setOutputFileType(kit::AVFileTypeWAVE);
    else if (extension == "aif")
        session->setOutputFileType(kit::AVFileTypeAIFF);
    else
        raise(TSInvalidArgumentException, kUnrecognizedExtension);
    start(session, std::move(completion));
}

void TSLibraryImport::importAsset(const std::optional<kit::Url>& source,
                                  const std::optional<kit::Url>& destination,
                                  const std::optional<std::string>& title, Completion completion) {
    if (!source || !destination) raise(TSInvalidArgumentException, kNilURL);
    const std::string destinationPath = pathOf(*destination);
    // Unlike the library import, this form replaces what is at the destination; an existing file
    // is an error only when it cannot be removed.
    if (exists(destinationPath)) {
        std::error_code error;
        std::filesystem::remove(destinationPath, error);
        if (error) raise(TSFileExistsError, kit::format(kFileExists, destination->absoluteString().c_str()));
    }
    auto session = makeExportSession(*source);
    session->setOutputURL(*destination);
    session->setMetadata(
        {kit::MetadataItem{kit::AVMetadataKeySpaceCommon, kit::AVMetadataCommonKeyTitle, title}});
    if (source->pathExtension() != kTitledCopyExtension)
        raise(TSInvalidArgumentException, kUnrecognizedExtension);
    // A ringtone with this extension is an M4A file under another name.
    session->setOutputFileType(kit::AVFileTypeAppleM4A);
    start(session, std::move(completion));
}

void TSLibraryImport::start(const std::shared_ptr<kit::AssetExportSession>& session, Completion completion) {
    // Cleared before the export begins, since the handler may run on another thread before this
    // method returns.
    m_exportEnded = false;
    session->exportAsynchronouslyWithCompletionHandler(
        [import = self(), completion = std::move(completion)] { import->finish(completion); });
}

// The flag is set before the completion runs, so code inside it already sees exportEnded as true.
// An empty completion is allowed.
void TSLibraryImport::finish(const Completion& completion) {
    m_exportEnded = true;
    if (completion) completion(self());
}

// Exports into a movie beside the destination, named by swapping the extension (song.mp3 gives
// song.mov), and copies the audio out of it in the handler. Needs a session stored beforehand by
// makeExportSession.
void TSLibraryImport::doMp3ImportToFile(const kit::Url& destination, Completion completion) {
    const std::string destinationPath = pathOf(destination);
    const std::string moviePath =
        std::filesystem::path(destinationPath).replace_extension(kMovieExtension).string();
    // Frees the path from a movie that an earlier run may have left.
    removeQuietly(moviePath);
    auto session = exportSession();
    session->setOutputURL(kit::Url::fileUrl(moviePath));
    session->setOutputFileType(kit::AVFileTypeQuickTimeMovie);
    m_exportEnded = false;
    // The handler holds its own session, so it reads the right status even if the stored one has
    // been replaced. The stored session is dropped only after the completion, which can therefore
    // still read its status and error.
    session->exportAsynchronouslyWithCompletionHandler(
        [import = self(), session, destination, moviePath, completion = std::move(completion)] {
            const int status = session->status();
            if (status != kit::AVAssetExportSessionStatusFailed &&
                status != kit::AVAssetExportSessionStatusCancelled) {
                // No caller on this thread could catch the exception, so it is kept as
                // m_movieFileErr, which status and error then report.
                try {
                    import->extractQuicktimeMovie(kit::Url::fileUrl(moviePath), destination);
                } catch (const kit::Exception& exception) {
                    std::lock_guard lock(import->m_mutex);
                    import->m_movieFileErr = kit::Error{
                        TSLibraryImportErrorDomain, errorCodeForName(exception.name()), exception.reason()};
                }
                // The movie is only a carrier, so it goes whether the extraction worked or raised.
                removeQuietly(moviePath);
            }
            import->finish(completion);
            import->setExportSession(nullptr);
        });
}

// Walks the top-level atoms, each opening with a 4-byte big-endian size and a 4-byte type, and
// seeks past those that are not media data. Running out of headers ends the loop and leads to the
// raise at the bottom.
void TSLibraryImport::extractQuicktimeMovie(const kit::Url& movieURL, const kit::Url& destination) {
    File movie(std::fopen(pathOf(movieURL).c_str(), "rb"));
    if (!movie) raise(TSUnknownError, kCannotOpenSource);
    unsigned char header[kLargeAtomHeaderBytes];
    while (std::fread(header, 1, kAtomHeaderBytes, movie.get()) == kAtomHeaderBytes) {
        const bool isMediaData = std::equal(header + 4, header + 8, kMediaDataType);
        uint64_t size = bigEndian(header, 4);
        size_t headerBytes = kAtomHeaderBytes;
        if (size == 1) {  // a 64-bit size follows the type
            if (std::fread(header + 8, 1, 8, movie.get()) != 8) break;
            size = bigEndian(header + 8, 8);
            headerBytes = kLargeAtomHeaderBytes;
        }
        if (size == 0) {  // the atom runs to the end of the file
            // Nothing can follow an atom that runs to the end, so the search is over.
            if (!isMediaData) break;
            copyPayload(movie.get(), pathOf(destination), std::nullopt);
            return;
        }
        // Protects the subtraction below: a size of 5 would wrap the unsigned payload round to a
        // huge number.
        if (size < headerBytes) raise(TSUnknownError, kit::format(kBadAtomSize, (unsigned long long)size));
        // The size counts the header too: size 24 leaves 16 bytes of payload, and a 64-bit size of
        // 1000 leaves 984.
        const uint64_t payload = size - headerBytes;
        if (isMediaData) {
            copyPayload(movie.get(), pathOf(destination), payload);
            return;
        }
        // A payload beyond the range of the signed off_t cannot be passed to the seek. Seeking
        // past the end of the file may succeed; the next header read then comes up short and ends
        // the loop.
        if (payload > uint64_t(std::numeric_limits<off_t>::max()) ||
            fseeko(movie.get(), off_t(payload), SEEK_CUR) != 0)
            break;
    }
    raise(TSUnknownError, kNoMediaData);
}

// The movie error comes first, because the session's own export may have gone well when the
// extraction failed.
std::optional<kit::Error> TSLibraryImport::error() const {
    std::lock_guard lock(m_mutex);
    if (m_movieFileErr) return m_movieFileErr;
    return m_exportSession ? m_exportSession->error() : std::nullopt;
}

// A kept movie error reads as Failed even after the session is dropped. With neither, the answer
// is Unknown, as it is once a successful mp3 import has let its session go.
int TSLibraryImport::status() const {
    std::lock_guard lock(m_mutex);
    if (m_movieFileErr) return kit::AVAssetExportSessionStatusFailed;
    return m_exportSession ? m_exportSession->status() : kit::AVAssetExportSessionStatusUnknown;
}

// Falls back to 0 when the session is dropped, so it cannot tell that an mp3 import is done;
// exportEnded can.
float TSLibraryImport::progress() const {
    std::lock_guard lock(m_mutex);
    return m_exportSession ? m_exportSession->progress() : 0.0f;
}

// The pointer is copied under the lock, so the caller's session stays alive even if the mp3
// handler clears the member.
std::shared_ptr<kit::AssetExportSession> TSLibraryImport::exportSession() const {
    std::lock_guard lock(m_mutex);
    return m_exportSession;
}

void TSLibraryImport::setExportSession(std::shared_ptr<kit::AssetExportSession> session) {
    std::lock_guard lock(m_mutex);
    m_exportSession = std::move(session);
}

}  // namespace tunavo
