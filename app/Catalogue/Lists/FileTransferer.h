// Moves the files of saved sounds and themes: copies a downloaded sound from Library into Documents when
// it is saved (unless its own copy is there), removes that copy when the saved sound is deleted (only a copy
// whose bytes prove it the sound's, SoundFiles.h), removes a theme's archive. Class
// operations only; callers are on the main thread. The sound file work waits for a later turn of the main
// queue, except copySavedSound; the theme removal happens before the call returns. Failures are logged;
// only copySavedSound also reports its outcome.
#pragma once

#include <memory>

#include "kit/base/Error.h"

namespace tunavo {

class Sound;
class Theme;

class FileTransferer {
public:
    static void saveSound(const std::shared_ptr<Sound>& sound);
    // The same copy at once, for a caller that must tell the user its outcome: the sound's own file is in
    // Documents, whole and flushed, now, or why not (a failure is logged as above). A file of another's
    // under its name in Documents is never written over (SoundFiles::writeDocumentCopy). A sound with no
    // own file to copy fails with NoSoundFileError; a copy that could not be written, with the file
    // system's error.
    static kit::ErrorOr<void> copySavedSound(const std::shared_ptr<Sound>& sound);
    static constexpr const char* ErrorDomain = "TNVFileTransfererErrorDomain";
    static constexpr int64_t NoSoundFileError = 1;
    // The error of a sound with no file on the device and no address to fetch one from (a ringtone of the
    // user's own whose file was removed).
    static kit::Error noSoundFile() {
        return kit::Error{ErrorDomain, NoSoundFileError, "the sound has no file"};
    }
    static void deleteSavedSound(const std::shared_ptr<Sound>& sound);
    static void deleteTheme(const std::shared_ptr<Theme>& theme);
};

}  // namespace tunavo
