// Moves the files of saved sounds and themes: copies a downloaded sound from Library into Documents when
// it is saved, removes that copy when the saved sound is deleted, removes a theme's archive. Class
// operations only; callers are on the main thread. The sound file work waits for a later turn of the main
// queue, except copySavedSound; the theme removal happens before the call returns. Failures are logged;
// only copySavedSound also reports its outcome.
#pragma once

#include <memory>

namespace tunavo {

class Sound;
class Theme;

class FileTransferer {
public:
    static void saveSound(const std::shared_ptr<Sound>& sound);
    // The same copy at once, for a caller that must know its outcome: whether the sound's file is in
    // Documents now (a failure is logged as above).
    static bool copySavedSound(const std::shared_ptr<Sound>& sound);
    static void deleteSavedSound(const std::shared_ptr<Sound>& sound);
    static void deleteTheme(const std::shared_ptr<Theme>& theme);
};

}  // namespace tunavo
