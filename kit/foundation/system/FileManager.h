// The file manager: existence, copy, move, remove, listing, attributes, folders, and the atomic write that
// every file the application replaces goes through (a hidden temporary file in the same folder, flushed,
// then renamed over the target, so a write cut short never leaves a half file under the real name, and the
// folder flushed, so the rename lasts: a write reports success only once both are on disk).
// Errors are kit::Error in the domain "NSCocoaErrorDomain" with the platform's codes where one exists
// (4 no such file, 513 no permission, 516 file exists, 512 other write failure, 256 other read failure, 258
// and 514 a path holding a NUL); the description names the path and the system's reason. A path holding a
// NUL is refused by every operation: the system would cut it short at the NUL and so reach another item
// (".../Documents/\0.m4r" is Documents itself). Thread-safe (no state). Only static functions: the class
// exists for the runtime, which holds its hookable flush (FileManagerFlush, below).
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kit/base/Error.h"
#include "kit/foundation/data/Date.h"
#include "kit/foundation/data/Value.h"
#include "kit/runtime/Hookable.h"
#include "kit/runtime/Object.h"

namespace kit {

struct FileAttributes {
    uint64_t size = 0;
    Date modificationDate;
    bool isDirectory = false;
};

// The error domain and codes the file manager hands out.
inline constexpr const char* FileErrorDomain = "NSCocoaErrorDomain";
enum FileErrorCode : int64_t {
    FileNoSuchFileError = 4,
    FileReadUnknownError = 256,
    FileReadInvalidFileNameError = 258,
    FileWriteUnknownError = 512,
    FileWriteInvalidFileNameError = 514,
    FileWriteNoPermissionError = 513,
    FileWriteFileExistsError = 516,
    FileWriteOutOfSpaceError = 640,
};

class FileManager : public Object {
    KIT_OBJECT(FileManager, Object)
public:
    static bool fileExists(const std::string& path);
    static bool fileExists(const std::string& path, bool& isDirectory);
    static ErrorOr<void> createDirectory(const std::string& path, bool withIntermediates = true);
    // Fails when the destination exists, as the platform does.
    static ErrorOr<void> copyItem(const std::string& from, const std::string& to);
    static ErrorOr<void> moveItem(const std::string& from, const std::string& to);
    static ErrorOr<void> removeItem(const std::string& path);  // files and whole folders
    static ErrorOr<std::vector<std::string>> contentsOfDirectory(const std::string& path);  // names, sorted
    static ErrorOr<FileAttributes> attributesOfItem(const std::string& path);
    // Every file and folder below path at any depth, as paths relative to it, sorted.
    static ErrorOr<std::vector<std::string>> subpathsOfDirectory(const std::string& path);
    // A hard link at `to` to the file at `from`; fails when `to` exists.
    static ErrorOr<void> linkItem(const std::string& from, const std::string& to);
    static ErrorOr<void> setModificationDate(const std::string& path, Date date);

    static ErrorOr<Data> readFile(const std::string& path);
    // Replaces the file at path with the bytes through a temporary beside it; on success the bytes and the
    // name are on disk. A failure before the rename leaves the old file and no temporary; a failure to
    // flush the folder after it leaves the new file, not known to be on disk. The new file has `mode` when
    // given, else the replaced file's permissions (createTemporaryBeside).
    static ErrorOr<void> writeAtomically(const std::string& path, const Data& bytes,
                                         std::optional<mode_t> mode = std::nullopt);
    static ErrorOr<void> writeAtomically(const std::string& path, const std::string& text,
                                         std::optional<mode_t> mode = std::nullopt);
    // Removes the hidden temporary files that atomic writes of path cut short (a crash between writing and
    // renaming) left in its folder; returns their names. Only while nothing writes path.
    static ErrorOr<std::vector<std::string>> removeLeftoverTemporaries(const std::string& path);

    // The temporaries that replace a file once complete (the atomic writes above, the editor's render):
    // hidden beside the target in its folder, named after it, ".<name>.XXXXXX" with six letters and digits
    // as mkostemp makes them. A new one, open for writing (the caller closes `fd`), with `mode` when given,
    // else the permissions of the file at the target with its owner's read and write added (a file someone
    // made unreadable is not written unreadable again, for its writer to fail on at its next read), or a new
    // file's (0644) when there is none.
    struct Temporary {
        std::string path;
        int fd = -1;
    };
    static ErrorOr<Temporary> createTemporaryBeside(const std::string& path,
                                                    std::optional<mode_t> mode = std::nullopt);
    // The name of the target a file of that name is the temporary of, or nothing for any other name (a
    // target's name is never empty).
    static std::optional<std::string> temporaryTargetName(std::string_view name);
    // Whether `text` is the six letters and digits that mkostemp and mkostemps put in a name.
    static bool isTemporaryLetters(std::string_view text);
};

// What an atomic write flushes to the disk, in order: the temporary's bytes (`fd` open on the file at
// `path`) before it is renamed over the target, then the folder at `path` (`fd` -1: opened here) after it,
// so that the rename lasts. Tests replace it to see the order or to make a flush fail.
using FileManagerFlush =
    runtime::ClassOp<FileManager,
                     "flushItemAtPath:descriptor:", ErrorOr<void>(const std::string& path, int fd)>;

}  // namespace kit
