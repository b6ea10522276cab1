#include "app/Catalogue/Lists/FileTransferer.h"

#include "app/Catalogue/Sound.h"
#include "app/Catalogue/SoundFileOwners.h"
#include "app/Catalogue/SoundFiles.h"
#include "app/Catalogue/Theme.h"
#include "kit/base/Log.h"
#include "kit/foundation/loop/Queues.h"
#include "kit/foundation/system/FileManager.h"

namespace tunavo {

namespace {

constexpr const char* SaveFailedLine = "Failed to save sound %s";
constexpr const char* DeleteFailedLine = "Failed to delete sound %s";
constexpr const char* NoFileNameReason = "the sound has no usable file name";

std::string titleOf(const Sound& sound) {
    return sound.title().value_or("(null)");
}

// The fixed line, then why it failed.
void logFailure(const char* line, const Sound& sound, const std::string& reason) {
    kit::logf(line, titleOf(sound).c_str());
    kit::log(reason);
}

}  // namespace

void FileTransferer::saveSound(const std::shared_ptr<Sound>& sound) {
    if (!sound) return;
    kit::MainQueue::async([sound] { (void)copySavedSound(sound); });
}

kit::ErrorOr<void> FileTransferer::copySavedSound(const std::shared_ptr<Sound>& sound) {
    if (!sound) return kit::fail(ErrorDomain, NoSoundFileError, "no sound to save");
    auto copied = SoundFiles::writeDocumentCopy(*sound);
    if (copied) return {};
    logFailure(SaveFailedLine, *sound, copied.error().toString());
    // A sound without its own file to copy: told as a missing file.
    if (copied.error().domain == SoundFiles::ErrorDomain && copied.error().code == SoundFiles::NoOwnFileError)
        return kit::fail(ErrorDomain, NoSoundFileError, copied.error().description);
    return copied;
}

void FileTransferer::deleteSavedSound(const std::shared_ptr<Sound>& sound) {
    if (!sound) return;
    kit::MainQueue::async([sound] {
        if (!sound->fileName()) return logFailure(DeleteFailedLine, *sound, NoFileNameReason);
        // Only the sound's own copy goes: a file of its name that its bytes do not prove is another's.
        auto removed = SoundFiles::removeDocumentCopy(*sound);
        if (!removed || !*removed) {
            logFailure(DeleteFailedLine, *sound,
                       removed ? "Documents holds no file of the sound's own" : removed.error().toString());
            return;
        }
        // A ringtone the user made leaves its name free for the next one; a catalogue sound keeps its
        // name, which its downloaded file in Library still has.
        if (sound->ID() && *sound->ID() < 0) {
            if (auto released = SoundFileOwners::releaseOwner(*sound->fileName(), *sound->ID()); !released)
                logFailure(DeleteFailedLine, *sound, released.error().toString());
        }
    });
}

void FileTransferer::deleteTheme(const std::shared_ptr<Theme>& theme) {
    if (!theme) return;
    const auto path = theme->archivePath();
    // A theme whose archive was never written is the usual case: nothing to remove, nothing to say.
    if (path) (void)kit::FileManager::removeItem(*path);
}

}  // namespace tunavo
