/*
 * Wraps the POSIX file calls and std::filesystem so that failures come back as Error values in one
 * domain, with errno mapped to a code. The public operations that take a path first refuse one
 * holding a NUL, then make the system call, and build their errors through failWith, nulInPath or
 * fail. Both writeAtomically overloads end in writeAtomicallyBytes, which creates a temporary
 * beside the target, writes, flushes, closes, renames it over the target and flushes the folder,
 * in that order. The flush goes through the runtime class, where registerFileManager installs the
 * default one. removeLeftoverTemporaries recognises abandoned temporaries by the same name pattern
 * that createTemporaryBeside builds.
 */
#include "kit/foundation/system/FileManager.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "kit/runtime/Class.h"

namespace kit {

namespace fs = std::filesystem;

namespace {

// Chooses between the read and write variants of an error code where errno alone does not settle
// it.
enum class Access { Read, Write };

// The access matters only for an errno the switch does not list: EIO gives 256 for a read and 512
// for a write, while ENOENT gives 4 for both. The caller passes errno in by value, because
// building the strings here could change it.
Error errorFor(int err, const std::string& what, const std::string& path, Access access) {
    int64_t code = access == Access::Write ? FileWriteUnknownError : FileReadUnknownError;
    switch (err) {
        case ENOENT:
            code = FileNoSuchFileError;
            break;
        case EACCES:
        case EPERM:
        case EROFS:
            code = FileWriteNoPermissionError;
            break;
        case EEXIST:
            code = FileWriteFileExistsError;
            break;
        case ENOSPC:
        case EDQUOT:
            code = FileWriteOutOfSpaceError;
            break;
        default:
            break;
    }
    return Error{FileErrorDomain, code, what + " \"" + path + "\": " + std::strerror(err)};
}

std::unexpected<Error> failWith(int err, const std::string& what, const std::string& path, Access access) {
    return std::unexpected<Error>(errorFor(err, what, path, access));
}

// The error codes passed here come from std::filesystem, whose values on a POSIX system are errno
// values, so they can go through the same switch.
std::unexpected<Error> failWith(const std::error_code& ec, const std::string& what, const std::string& path,
                                Access access) {
    return failWith(ec.value(), what, path, access);
}

bool holdsNul(const std::string& path) {
    return path.find('\0') != std::string::npos;
}

// The system takes paths as C strings and would cut one short at a NUL, reaching another item.
std::unexpected<Error> nulInPath(const std::string& what, const std::string& path, Access access) {
    // Spells a NUL as the two characters \0, so that the message stays whole when it is later
    // printed as a C string.
    std::string shown;
    for (char c : path) shown += c == '\0' ? std::string("\\0") : std::string(1, c);
    return fail(FileErrorDomain,
                access == Access::Write ? FileWriteInvalidFileNameError : FileReadInvalidFileNameError,
                what + " \"" + shown + "\": the path holds a NUL character");
}

// Uses lstat, so a symbolic link counts as an item even when its target is gone. fileExists uses
// stat and answers false for such a link. Copy, move and remove act on the link itself and need
// this version.
bool itemExists(const std::string& path) {
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0;
}

std::unexpected<Error> destinationExists(const std::string& what, const std::string& to) {
    return fail(FileErrorDomain, FileWriteFileExistsError,
                what + " \"" + to + "\": an item with that name already exists");
}

// Text only, without asking the file system: "a.txt" gives ".", "/a.txt" gives "/" and "/x/a.txt"
// gives "/x". The root case is separate because cutting at slash 0 would leave an empty path.
std::string parentFolder(const std::string& path) {
    size_t slash = path.find_last_of('/');
    if (slash == std::string::npos) {
        return ".";
    }
    return slash == 0 ? "/" : path.substr(0, slash);
}

// Empty when the path ends in a slash, which createTemporaryBeside relies on to refuse "/x/".
std::string lastComponent(const std::string& path) {
    size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// True when `inner` is `outer` or lies below it (copying a folder into itself would never end).
bool isWithin(const std::string& inner, const std::string& outer) {
    std::error_code ec;
    // The weak form accepts a path whose last parts do not exist yet, as a copy's destination does
    // not, and still resolves links in the part that does.
    fs::path a = fs::weakly_canonical(inner, ec);
    fs::path b = fs::weakly_canonical(outer, ec);
    // Compares whole path components, not characters: with outer "/a/b", "/a/b/c" uses up all of
    // outer and is within it, while "/a/bc" differs at the second name and is not.
    auto [mismatch, rest] = std::mismatch(b.begin(), b.end(), a.begin(), a.end());
    (void)rest;
    return mismatch == b.end();
}

// Loops because write may take fewer bytes than offered: if 4096 of 10000 are taken, the next call
// starts at byte 4096 with 5904 left. An interrupted call is repeated from the same place. Leaves
// fd open for the caller, on failure too.
ErrorOr<void> writeAll(int fd, const uint8_t* bytes, size_t size, const std::string& path) {
    size_t written = 0;
    while (written < size) {
        ssize_t n = ::write(fd, bytes + written, size - written);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            return failWith(errno, "Cannot write", path, Access::Write);
        }
        written += static_cast<size_t>(n);
    }
    return {};
}

// The mode the replaced file had, so an atomic write keeps its permissions, but always readable and
// writable by its owner, who writes it; new files are 0644.
mode_t modeFor(const std::string& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode)) {
        // Keeps the permission bits and drops the file type bits. A target with mode 0444 gives
        // 0644, one with 0600 stays 0600.
        return (info.st_mode & 07777) | S_IRUSR | S_IWUSR;
    }
    return 0644;
}

// An atomic write's and a render's temporary: the target's name, hidden, with mkostemp's letters after it.
constexpr size_t TemporaryLetters = 6;

// A flush of the folder where the file system keeps no folder to flush (fsync's EINVAL: it does not
// synchronise that kind of file) has nothing left to make durable.
bool folderNeedsNoFlush(int error) {
    return error == EINVAL;
}

// From the creation of the temporary on, this function owns both its descriptor and its name: the
// descriptor is closed on success and failure alike, and the name is either renamed away or
// unlinked.
ErrorOr<void> writeAtomicallyBytes(const std::string& path, const uint8_t* bytes, size_t size,
                                   std::optional<mode_t> mode) {
    if (holdsNul(path)) return nulInPath("Cannot write", path, Access::Write);
    // The temporary has to be in the target's own folder: rename replaces a file in one step only
    // within a file system.
    KIT_TRY(const FileManager::Temporary temporary, FileManager::createTemporaryBeside(path, mode));
    auto written = writeAll(temporary.fd, bytes, size, temporary.path);
    // The bytes reach the disk before the name does: a crash after the rename then finds the new file
    // whole, never the new name on bytes still in memory.
    if (written)
        written =
            runtime::invokeClass<FileManagerFlush>(FileManager::staticClass(), temporary.path, temporary.fd);
    // The close comes first in the condition so that it runs even after a failed write or flush.
    // Its own error is reported only when nothing failed before it, so the first cause is the one
    // the caller sees.
    if (::close(temporary.fd) != 0 && written) {
        written = failWith(errno, "Cannot close", temporary.path, Access::Write);
    }
    // Skipped after an earlier failure, which keeps the old file untouched. When it runs, a reader
    // opening the path finds either the old file or the new one, with no moment at which the name
    // is missing.
    if (written && ::rename(temporary.path.c_str(), path.c_str()) != 0) {
        written = failWith(errno, "Cannot replace", path, Access::Write);
    }
    if (!written) {
        ::unlink(temporary.path.c_str());
        return written;
    }
    // The rename lasts once the folder is flushed; until then a crash may bring back the old file. A
    // failure here leaves the new file in place but not known to be on disk, which the caller hears.
    return runtime::invokeClass<FileManagerFlush>(FileManager::staticClass(), parentFolder(path), -1);
}

// Installs the default flush that writeAtomicallyBytes invokes twice. The descriptor selects the
// case: 0 or above flushes that open file, and path then serves the error text only; a negative
// one makes the function open the folder at path itself.
void registerFileManager(const runtime::Class& cls) {
    runtime::addMethod<FileManagerFlush>(
        cls, [](const runtime::Class&, const std::string& path, int fd) -> ErrorOr<void> {
            if (fd >= 0) {
                if (::fsync(fd) != 0) return failWith(errno, "Cannot flush", path, Access::Write);
                return {};
            }
            // O_DIRECTORY makes the open fail when the path is not a folder.
            const int folder = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
            if (folder < 0) return failWith(errno, "Cannot open the folder to flush", path, Access::Write);
            ErrorOr<void> flushed;
            // The error is built before the folder is closed, since close may overwrite errno.
            if (::fsync(folder) != 0 && !folderNeedsNoFlush(errno))
                flushed = failWith(errno, "Cannot flush the folder", path, Access::Write);
            ::close(folder);
            return flushed;
        });
}

}  // namespace

KIT_DEFINE_CLASS_WITH_METHODS(FileManager, "NSFileManager", registerFileManager)

bool FileManager::fileExists(const std::string& path) {
    // Answers false for a path with a NUL, as there is no error to return; the system would
    // otherwise report on the shortened path.
    if (holdsNul(path)) return false;
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0;
}

// Writes isDirectory only when it returns true; on false the caller's value is left as it was.
// Follows links, so a link to a folder reports a folder.
bool FileManager::fileExists(const std::string& path, bool& isDirectory) {
    if (holdsNul(path)) return false;
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) {
        return false;
    }
    isDirectory = S_ISDIR(info.st_mode);
    return true;
}

// The two modes treat an existing folder differently: with intermediates it is a success, without
// them mkdir fails with EEXIST and the caller gets code 516. The 0755 passed to mkdir is still
// reduced by the process's umask.
ErrorOr<void> FileManager::createDirectory(const std::string& path, bool withIntermediates) {
    if (holdsNul(path)) return nulInPath("Cannot create the folder", path, Access::Write);
    if (!withIntermediates) {
        if (::mkdir(path.c_str(), 0755) != 0) {
            return failWith(errno, "Cannot create the folder", path, Access::Write);
        }
        return {};
    }
    bool isDirectory = false;
    // Checked first so that a file in the way gets the file-exists code and a clear message, and
    // an existing folder returns early.
    if (fileExists(path, isDirectory)) {
        if (isDirectory) {
            return {};
        }
        return fail(FileErrorDomain, FileWriteFileExistsError,
                    "Cannot create the folder \"" + path + "\": a file with that name already exists");
    }
    std::error_code ec;
    fs::create_directories(path, ec);
    if (ec) {
        return failWith(ec, "Cannot create the folder", path, Access::Write);
    }
    return {};
}

// Requires an existing source and a free destination, and checks both before anything is written,
// so these refusals change nothing on disk.
ErrorOr<void> FileManager::copyItem(const std::string& from, const std::string& to) {
    if (holdsNul(from)) return nulInPath("Cannot copy", from, Access::Read);
    if (holdsNul(to)) return nulInPath("Cannot copy to", to, Access::Write);
    // The prefix stops at "to" because the error builders append the quoted destination, giving:
    // Cannot copy "/a" to "/b": reason.
    const std::string what = "Cannot copy \"" + from + "\" to";
    if (!itemExists(from)) {
        return failWith(ENOENT, "Cannot copy", from, Access::Read);
    }
    if (itemExists(to)) {
        return destinationExists(what, to);
    }
    // Has to come before the copy: copying "/a" to "/a/b" would create b inside the folder being
    // walked and then meet it as part of the source.
    if (isWithin(to, from)) {
        return fail(FileErrorDomain, FileWriteUnknownError,
                    what + " \"" + to + "\": it lies inside the source");
    }
    std::error_code ec;
    // copy_symlinks recreates a link as a link; without it the copy would hold the content the
    // link points to.
    fs::copy(from, to, fs::copy_options::recursive | fs::copy_options::copy_symlinks, ec);
    if (ec) {
        // Leave nothing half-copied under the destination's name.
        std::error_code ignored;
        // Deleting the whole destination relies on the check above that nothing stood there
        // before. Its own error is dropped so that the copy's error is the one returned.
        fs::remove_all(to, ignored);
        return failWith(ec, what, to, Access::Write);
    }
    return {};
}

ErrorOr<void> FileManager::moveItem(const std::string& from, const std::string& to) {
    if (holdsNul(from)) return nulInPath("Cannot move", from, Access::Read);
    if (holdsNul(to)) return nulInPath("Cannot move to", to, Access::Write);
    const std::string what = "Cannot move \"" + from + "\" to";
    if (!itemExists(from)) {
        return failWith(ENOENT, "Cannot move", from, Access::Read);
    }
    // rename would replace an existing file without a word, so the destination is checked first.
    if (itemExists(to)) {
        return destinationExists(what, to);
    }
    if (::rename(from.c_str(), to.c_str()) == 0) {
        return {};
    }
    // EXDEV is the one failure with a fallback, since rename cannot cross file systems; others are
    // returned with the source still in place.
    if (errno != EXDEV) {
        return failWith(errno, what, to, Access::Write);
    }
    // Another file system: copy, then remove the original only once the copy is complete.
    KIT_TRY_VOID(copyItem(from, to));
    // When this removal fails, the caller gets its error although the complete copy already stands
    // at the destination.
    return removeItem(from);
}

ErrorOr<void> FileManager::removeItem(const std::string& path) {
    if (holdsNul(path)) return nulInPath("Cannot remove", path, Access::Write);
    // remove_all treats a missing item as success, so the missing case has to be reported here.
    if (!itemExists(path)) {
        return failWith(ENOENT, "Cannot remove", path, Access::Write);
    }
    std::error_code ec;
    // Removes a symbolic link itself and not what it points to, also for links met inside a
    // folder.
    fs::remove_all(path, ec);
    if (ec) {
        return failWith(ec, "Cannot remove", path, Access::Write);
    }
    return {};
}

ErrorOr<std::vector<std::string>> FileManager::contentsOfDirectory(const std::string& path) {
    if (holdsNul(path)) return nulInPath("Cannot list the folder", path, Access::Read);
    DIR* dir = ::opendir(path.c_str());
    if (!dir) {
        return failWith(errno, "Cannot list the folder", path, Access::Read);
    }
    std::vector<std::string> names;
    // readdir also returns the folder itself and its parent, which are left out. Other names
    // starting with a dot are kept, and removeLeftoverTemporaries depends on that to find its
    // hidden files.
    while (const dirent* entry = ::readdir(dir)) {
        std::string name = entry->d_name;
        if (name != "." && name != "..") {
            names.push_back(std::move(name));
        }
    }
    ::closedir(dir);
    // readdir has no defined order; sorting by byte value makes the result repeatable, with "B"
    // before "a".
    std::sort(names.begin(), names.end());
    return names;
}

ErrorOr<std::vector<std::string>> FileManager::subpathsOfDirectory(const std::string& path) {
    if (holdsNul(path)) return nulInPath("Cannot list the folder", path, Access::Read);
    std::error_code ec;
    // With its default options the iterator does not descend into linked folders, so a link
    // pointing back up cannot make the walk endless.
    fs::recursive_directory_iterator it(path, ec);
    if (ec) {
        return failWith(ec, "Cannot list the folder", path, Access::Read);
    }
    std::vector<std::string> subpaths;
    for (const fs::recursive_directory_iterator end; it != end; it.increment(ec)) {
        if (ec) {
            return failWith(ec, "Cannot list the folder", path, Access::Read);
        }
        // Strips the starting folder by text: for path "/a", the entry "/a/b/c" becomes "b/c".
        subpaths.push_back(it->path().lexically_relative(path).string());
    }
    // A failed increment turns the iterator into the end iterator, so the loop simply stops. This
    // check tells that stop from a finished walk; without it a partial list would pass as
    // complete.
    if (ec) {
        return failWith(ec, "Cannot list the folder", path, Access::Read);
    }
    std::sort(subpaths.begin(), subpaths.end());
    return subpaths;
}

ErrorOr<FileAttributes> FileManager::attributesOfItem(const std::string& path) {
    if (holdsNul(path)) return nulInPath("Cannot read the attributes of", path, Access::Read);
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) {
        return failWith(errno, "Cannot read the attributes of", path, Access::Read);
    }
    FileAttributes attributes;
    attributes.size = static_cast<uint64_t>(info.st_size);
    // Joins seconds and nanoseconds into fractional seconds: 10 s and 500000000 ns give 10.5.
    attributes.modificationDate = Date{static_cast<double>(info.st_mtim.tv_sec) + info.st_mtim.tv_nsec / 1e9};
    attributes.isDirectory = S_ISDIR(info.st_mode);
    return attributes;
}

ErrorOr<void> FileManager::linkItem(const std::string& from, const std::string& to) {
    if (holdsNul(from)) return nulInPath("Cannot link", from, Access::Read);
    if (holdsNul(to)) return nulInPath("Cannot link to", to, Access::Write);
    // No check for an existing destination is needed beforehand, as link refuses one itself with
    // EEXIST.
    if (::link(from.c_str(), to.c_str()) != 0) {
        // Saved at once, because building the message strings may change errno.
        int err = errno;
        if (err == EEXIST) {
            return destinationExists("Cannot link \"" + from + "\" to", to);
        }
        return failWith(err, "Cannot link \"" + from + "\" to", to, Access::Write);
    }
    return {};
}

ErrorOr<void> FileManager::setModificationDate(const std::string& path, Date date) {
    if (holdsNul(path)) return nulInPath("Cannot set the modification date of", path, Access::Write);
    // Rounding down, not towards zero, keeps the nanoseconds from going negative for dates before
    // the epoch: -0.25 gives -1 s and 750000000 ns, where truncation would give 0 s and -250000000
    // ns, which the system rejects.
    double whole = std::floor(date.sinceEpoch);
    timespec times[2];
    times[0].tv_sec = 0;
    // Leaves the access time as it is; the seconds beside it are then ignored.
    times[0].tv_nsec = UTIME_OMIT;
    times[1].tv_sec = static_cast<time_t>(whole);
    times[1].tv_nsec = static_cast<long>((date.sinceEpoch - whole) * 1e9);
    if (::utimensat(AT_FDCWD, path.c_str(), times, 0) != 0) {
        return failWith(errno, "Cannot set the modification date of", path, Access::Write);
    }
    return {};
}

// Reads until the system reports the end instead of trusting a size asked beforehand, so a file
// that changes length meanwhile is still read to its end. A folder opens but fails at the first
// read.
ErrorOr<Data> FileManager::readFile(const std::string& path) {
    if (holdsNul(path)) return nulInPath("Cannot read", path, Access::Read);
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return failWith(errno, "Cannot read", path, Access::Read);
    }
    Data bytes;
    uint8_t buffer[64 * 1024];
    for (;;) {
        ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            // Saved before close, which may overwrite errno.
            int err = errno;
            ::close(fd);
            return failWith(err, "Cannot read", path, Access::Read);
        }
        if (n == 0) {
            break;
        }
        bytes.insert(bytes.end(), buffer, buffer + n);
    }
    ::close(fd);
    return bytes;
}

ErrorOr<void> FileManager::writeAtomically(const std::string& path, const Data& bytes,
                                           std::optional<mode_t> mode) {
    return writeAtomicallyBytes(path, bytes.data(), bytes.size(), mode);
}

ErrorOr<void> FileManager::writeAtomically(const std::string& path, const std::string& text,
                                           std::optional<mode_t> mode) {
    return writeAtomicallyBytes(path, reinterpret_cast<const uint8_t*>(text.data()), text.size(), mode);
}

// Goes through the folder's listing and stops at the first file it cannot remove; the error then
// carries no list of those already removed.
ErrorOr<std::vector<std::string>> FileManager::removeLeftoverTemporaries(const std::string& path) {
    if (holdsNul(path)) return nulInPath("Cannot remove the temporaries of", path, Access::Write);
    const std::string folder = parentFolder(path);
    KIT_TRY(const std::vector<std::string> names, contentsOfDirectory(folder));
    const std::string target = lastComponent(path);
    std::vector<std::string> removed;
    for (const std::string& name : names) {
        // The whole target name must match: for "a.m4r", ".a.m4r.Ab12Cd" qualifies and
        // ".aa.m4r.Ab12Cd" does not.
        if (temporaryTargetName(name) != target) continue;
        const std::string item = folder + "/" + name;
        struct stat info {};
        // A folder or link that happens to have such a name is left alone, as temporaries are
        // regular files. An item that has vanished since the listing is skipped too.
        if (::lstat(item.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) continue;
        if (::unlink(item.c_str()) != 0) return failWith(errno, "Cannot remove", item, Access::Write);
        removed.push_back(name);
    }
    return removed;
}

ErrorOr<FileManager::Temporary> FileManager::createTemporaryBeside(const std::string& path,
                                                                   std::optional<mode_t> mode) {
    if (holdsNul(path)) return nulInPath("Cannot create a temporary file beside", path, Access::Write);
    const std::string name = lastComponent(path);
    // These endings name a folder, or nothing, and so give no file name to build the temporary's
    // from.
    if (name.empty() || name == "." || name == "..") {
        return fail(FileErrorDomain, FileWriteInvalidFileNameError,
                    "Cannot create a temporary file beside \"" + path + "\": it names a folder");
    }
    Temporary temporary;
    temporary.path = parentFolder(path) + "/." + name + "." + std::string(TemporaryLetters, 'X');
    // mkostemp writes the letters it chose over the X's in place, hence the writable data().
    // Afterwards temporary.path is the real name, which the caller needs for its rename or unlink.
    temporary.fd = ::mkostemp(temporary.path.data(), O_CLOEXEC);
    if (temporary.fd < 0) {
        return failWith(errno, "Cannot create a temporary file to write", path, Access::Write);
    }
    // mkostemp creates the file for its owner alone (0600), so the wanted mode is set explicitly.
    // fchmod is not subject to the umask, which lets the replaced file's permissions carry over
    // exactly.
    if (::fchmod(temporary.fd, mode.value_or(modeFor(path))) != 0) {
        const int error = errno;
        ::close(temporary.fd);
        ::unlink(temporary.path.c_str());
        return failWith(error, "Cannot set the permissions of", temporary.path, Access::Write);
    }
    return temporary;
}

// The inverse of the name built in createTemporaryBeside. The shortest match has 9 characters: two
// dots, one for the target and six letters.
std::optional<std::string> FileManager::temporaryTargetName(std::string_view name) {
    // A dot, a target of at least one character, a dot, the letters.
    if (name.size() < 1 + 1 + 1 + TemporaryLetters || name.front() != '.') return std::nullopt;
    const size_t letters = name.size() - TemporaryLetters;
    if (name[letters - 1] != '.' || !isTemporaryLetters(name.substr(letters))) return std::nullopt;
    // Drops the leading dot and the dot before the letters. ".song.m4r.Ab12Cd" has 16 characters,
    // so letters is 10 and the 8 characters from index 1 are "song.m4r".
    return std::string(name.substr(1, letters - 2));
}

bool FileManager::isTemporaryLetters(std::string_view text) {
    // Compares with explicit ASCII ranges, so the result does not depend on the locale.
    return text.size() == TemporaryLetters && std::all_of(text.begin(), text.end(), [](char c) {
               return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
           });
}

}  // namespace kit
