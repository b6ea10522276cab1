#include "app/Catalogue/Lists/FileTransferer.h"

#include "app/Catalogue/Sound.h"
#include "app/Catalogue/SoundFileOwners.h"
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
    // A sound without a usable file name has no file to copy: a failure like a missing one.
    const auto from = sound->soundLibraryPath();
    const auto to = sound->soundDocumentPath();
    if (!from || !to) {
        logFailure(SaveFailedLine, *sound, NoFileNameReason);
        return kit::fail(ErrorDomain, NoSoundFileError, NoFileNameReason);
    }
    if (auto copied = kit::FileManager::copyItem(*from, *to); !copied) {
        logFailure(SaveFailedLine, *sound, copied.error().toString());
        // A failed copy leaves nothing behind, so a file there now was there before (the same title saved
        // earlier): the sound has its file in Documents all the same.
        bool isDirectory = false;
        if (kit::FileManager::fileExists(*to, isDirectory) && !isDirectory) return {};
        if (!kit::FileManager::fileExists(*from)) {
            return kit::fail(ErrorDomain, NoSoundFileError, "the sound has no downloaded file");
        }
        return std::unexpected(copied.error());
    }
    return {};
}

void FileTransferer::deleteSavedSound(const std::shared_ptr<Sound>& sound) {
    if (!sound) return;
    kit::MainQueue::async([sound] {
        const auto path = sound->soundDocumentPath();
        if (!path) return logFailure(DeleteFailedLine, *sound, NoFileNameReason);
        if (auto removed = kit::FileManager::removeItem(*path); !removed) {
            logFailure(DeleteFailedLine, *sound, removed.error().toString());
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
