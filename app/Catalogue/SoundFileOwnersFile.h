// The file that holds the record of sound file owners in Library, as a file: read without following a link
// or waiting on a pipe, written whole with the mode a record has whatever the file it replaces had, and
// whatever stands at its place that is no record the application can read moved aside under a name of its
// own, so nothing found there is lost or overwritten. Used by SoundFileOwners under its lock; any thread.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "kit/base/Error.h"

namespace tunavo {

class SoundFileOwnersFile {
public:
    static constexpr const char* ErrorDomain = "SoundFileOwnersFileErrorDomain";
    static constexpr int64_t NotRegularError = 1;  // a folder, a link, a pipe, a socket or a device
    static constexpr int64_t UnreadableError = 2;  // a file this process or its owner may not read
    static constexpr int64_t TooLargeError = 3;    // a file over the size asked for
    // The mode the record is written with: its owner reads and writes it, everyone else reads it.
    static constexpr mode_t Mode = 0644;
    // What a name kept aside adds to the record's name, before its number: ".sound-file-owners-set-aside-1".
    // No dot, so it can never be taken for a temporary of an atomic write.
    static constexpr std::string_view SetAsideMark = "-set-aside-";

    // The text of the file at `path`: nullopt when nothing is there. What is there and is not a regular
    // file this process and its owner may read, of at most maxBytes, is refused with the domain's code;
    // any other failure comes in the POSIX domain. A file without its owner's read permission is refused
    // even where the process could read it (as root), so every user meets the same record. Never follows
    // a link and never waits for a writer to open a pipe.
    static kit::ErrorOr<std::optional<std::string>> read(const std::string& path, uint64_t maxBytes);
    // Moves whatever stands at `path` (a file, a link itself, a whole folder) beside it, to the first of
    // "<name>-set-aside-1", "-2", ... that nothing holds, never over anything; the path it went to.
    static kit::ErrorOr<std::string> setAside(const std::string& path);
    // Replaces the file at `path` by `text` with Mode, as FileManager::writeAtomically does: a temporary
    // beside it, flushed, renamed over it, the folder flushed. Any failed step is returned (the temporary
    // removed); a failure to flush the folder is returned too, though the new text is in place then.
    static kit::ErrorOr<void> write(const std::string& path, std::string_view text);
};

}  // namespace tunavo
