#include "app/Catalogue/SoundFileOwnersFile.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "kit/foundation/system/FileManager.h"
#include "kit/foundation/system/InputStream.h"

namespace tunavo {

namespace {

std::unexpected<kit::Error> posixFailure(int error, const std::string& what, const std::string& path) {
    return kit::fail(kit::PosixErrorDomain, error, what + " " + path + ": " + std::strerror(error));
}

std::unexpected<kit::Error> placeRefusal(int64_t code, const std::string& path, const std::string& why) {
    return kit::fail(SoundFileOwnersFile::ErrorDomain, code, path + " " + why);
}

// Closes the descriptor when it goes out of scope.
class OpenRecordFile {
public:
    explicit OpenRecordFile(int fd) : m_fd(fd) {}
    ~OpenRecordFile() {
        if (m_fd >= 0) ::close(m_fd);
    }
    OpenRecordFile(const OpenRecordFile&) = delete;
    OpenRecordFile& operator=(const OpenRecordFile&) = delete;
    int fd() const { return m_fd; }

private:
    int m_fd;
};

// Renames `from` to `to` only when nothing is at `to`: EEXIST otherwise. A file system that cannot promise
// that in one step (EINVAL) is asked whether `to` is free first.
int renameWithoutReplacing(const std::string& from, const std::string& to) {
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
    if (errno != EINVAL) return errno;
    struct stat info {};
    if (::lstat(to.c_str(), &info) == 0) return EEXIST;
    if (errno != ENOENT) return errno;
    return ::rename(from.c_str(), to.c_str()) == 0 ? 0 : errno;
}

}  // namespace

kit::ErrorOr<std::optional<std::string>> SoundFileOwnersFile::read(const std::string& path,
                                                                   uint64_t maxBytes) {
    // No link is followed (a link to /dev/zero reads for ever) and a pipe is opened without waiting for a
    // writer; the kind of what was opened is then judged on the open file itself.
    OpenRecordFile file(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
    if (file.fd() < 0) {
        switch (errno) {
            case ENOENT:
                return std::optional<std::string>();
            case ELOOP:
                return placeRefusal(NotRegularError, path, "is a link");
            case ENXIO:
                return placeRefusal(NotRegularError, path, "is a socket or a device without a driver");
            case EACCES:
                return placeRefusal(UnreadableError, path, "may not be read");
            default:
                return posixFailure(errno, "Cannot open", path);
        }
    }
    struct stat info {};
    if (::fstat(file.fd(), &info) != 0) return posixFailure(errno, "Cannot inspect", path);
    if (!S_ISREG(info.st_mode)) return placeRefusal(NotRegularError, path, "is not a regular file");
    if ((info.st_mode & S_IRUSR) == 0)
        return placeRefusal(UnreadableError, path, "may not be read by its owner");
    if (static_cast<uint64_t>(info.st_size) > maxBytes)
        return placeRefusal(TooLargeError, path, "is larger than " + std::to_string(maxBytes) + " bytes");
    std::string text;
    char buffer[64 * 1024];
    // One byte more than the limit tells a file that grew past it after the check.
    while (text.size() <= maxBytes) {
        const ssize_t got = ::read(file.fd(), buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return posixFailure(errno, "Cannot read", path);
        if (got == 0) break;
        text.append(buffer, static_cast<size_t>(got));
    }
    if (text.size() > maxBytes)
        return placeRefusal(TooLargeError, path, "is larger than " + std::to_string(maxBytes) + " bytes");
    return std::optional<std::string>(std::move(text));
}

kit::ErrorOr<std::string> SoundFileOwnersFile::setAside(const std::string& path) {
    // Each try either takes a free name or meets a name something holds, so the numbers end within the
    // folder's entries.
    for (uint64_t number = 1;; ++number) {
        const std::string aside = path + std::string(SetAsideMark) + std::to_string(number);
        const int error = renameWithoutReplacing(path, aside);
        if (error == 0) return aside;
        if (error != EEXIST && error != ENOTEMPTY) return posixFailure(error, "Cannot move aside", path);
    }
}

kit::ErrorOr<void> SoundFileOwnersFile::write(const std::string& path, std::string_view text) {
    // With the record's own mode: the replaced file's may not let the application read it back.
    return kit::FileManager::writeAtomically(path, std::string(text), Mode);
}

}  // namespace tunavo
