// Where a sound's files are and whether they are its own: the one place that answers it for the downloader,
// the saver, the list screens, the themes, the sharing and the launch. A sound's files share one name, its
// file name (Sound::fileName): "<name>" in Library (a catalogue sound's download) and in Documents (its saved
// copy, or a ringtone the user made). A file there is the sound's only when its bytes prove it
// (SoundFileOwners::proves); any other file of that name is somebody else's: never played, listed, saved
// over, moved or removed as the sound's.
//
// The names a catalogue sound may give its file, in order: a name an earlier version gave it (only when the
// record gives it to the sound), its title as it stands (when it can name a file and does not end like an
// ID mark), then its title marked with its ID (" ~<ID>") and, when that name is another's or holds a file the
// sound cannot prove, " ~<ID> ~2", " ~<ID> ~3" and so on. Its download takes the first it holds, else the
// first free that no file has (`claimDownloadName`). As the download lands the file's bytes are noted; where
// the record noted none for the title's plain name (a record lost, a file put into Documents), a file of
// that name whose bytes are the ones the server sent is the sound's, and the download is not kept twice.
// Main thread for what writes the record; any thread asks.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "kit/base/Error.h"

namespace tunavo {

class Sound;

class SoundFiles {
public:
    enum class Place { Library, Documents };

    // The most names tried for one sound past its ID-marked name: a catalogue holds no sound with so many
    // files of others under its names.
    static constexpr int MaxNumberedNames = 64;

    // The sound's file in the place by its current name, whether there is a file or not; none without a
    // title.
    static std::optional<std::string> pathIn(const Sound& sound, Place place);
    // The same, only when a file is there and its bytes prove it the sound's.
    static std::optional<std::string> ownFileIn(const Sound& sound, Place place);
    // The sound's own file to play, share or copy: Library's, else Documents'.
    static std::optional<std::string> ownFile(const Sound& sound);
    static bool isOnDevice(const Sound& sound) { return ownFile(sound).has_value(); }
    // Whether a file that is not the sound's stands at its path in the place.
    static bool holdsOthersFile(const Sound& sound, Place place);

    // The name a catalogue sound's download will land under, noted for the sound on disk before it returns
    // (nothing to write for a name it holds). A name whose Documents file the sound cannot prove is given
    // up to no sound on the way. A failed write is returned.
    static kit::ErrorOr<std::string> claimDownloadName(const Sound& sound);
    // The name a finished transfer at `transferPath` lands under in Library, its bytes noted on disk before
    // it returns: the title's plain name when the record noted no bytes for it and every file of that name
    // has the transfer's bytes (the name claimed is let go), else the name claimed (claimed again when a
    // file of another's stands in Documents under it). A failed write is returned.
    static kit::ErrorOr<std::string> landingName(const Sound& sound, const std::string& transferPath,
                                                 const std::string& claimed);

    // The sound's copy in Documents, written when it is not there with the sound's bytes: from its own
    // Library file, whole and flushed before the name is given (a copy is there complete or not at all).
    // When Documents holds another's file under the sound's name, that file is left as it is and the
    // sound's own file moves to the next name it can take first (moveToAFreeName). NoOwnFileError without
    // an own file to copy; else the file system's error.
    static kit::ErrorOr<void> writeDocumentCopy(const Sound& sound);
    // Removes the sound's copy in Documents when it is its own; a file that is not is left alone. True:
    // removed.
    static kit::ErrorOr<bool> removeDocumentCopy(const Sound& sound);

    // The sound's name holds another's file in Documents: the name goes to no sound, and the sound's own
    // Library file (`libraryFile`) moves to the next name it can take, its bytes noted for it there.
    static kit::ErrorOr<void> moveToAFreeName(const Sound& sound, const std::string& libraryFile);

    static constexpr const char* ErrorDomain = "SoundFilesErrorDomain";
    static constexpr int64_t NoOwnFileError = 1;
    static constexpr int64_t NoNameError = 2;
};

}  // namespace tunavo
