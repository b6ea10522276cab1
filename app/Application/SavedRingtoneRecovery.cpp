#include "app/Application/SavedRingtoneRecovery.h"

#include <set>
#include <system_error>

#include "app/Catalogue/ListsBase.h"
#include "app/Catalogue/SoundFileOwners.h"
#include "app/Catalogue/SoundFiles.h"
#include "app/SoundProcessingUtils/SoundSaver.h"
#include "app/Themes/ThemeSaver.h"
#include "kit/base/Log.h"
#include "kit/foundation/system/FileManager.h"
#include "kit/foundation/system/Sandbox.h"

namespace tunavo {

namespace {

namespace fs = std::filesystem;

constexpr const char* RingtoneFileExtension = ".m4r";
constexpr const char* ListedAgainLine = "A saved ringtone the lists had lost is listed again: %s";

// The file names the "Saved" rows have in Documents.
std::set<std::string> heldFileNames(const ListsBase& base) {
    std::set<std::string> names;
    auto saved = base.collectionForTitle(*ListsBase::listsBaseInnerEntitiesNameWithType(ListsBase::Saved));
    if (!saved) return names;
    for (const auto& sound : base.soundsForIDS(saved->soundsID())) {
        if (auto name = sound->fileName()) names.insert(*name);
    }
    return names;
}

bool isRingtoneFileName(const std::string& name) {
    const std::string extension = RingtoneFileExtension;
    return name.size() > extension.size() && name.front() != '.' &&
           name.compare(name.size() - extension.size(), extension.size(), extension) == 0;
}

}  // namespace

std::optional<SavedRingtoneRecovery::FileTime> SavedRingtoneRecovery::archiveTime() {
    std::error_code error;
    const auto time = fs::last_write_time(ListsBase::pathToArchive(), error);
    if (error) return std::nullopt;
    return time;
}

std::vector<std::string> SavedRingtoneRecovery::lostRingtones(const ListsBase& base,
                                                              std::optional<FileTime> writtenAfter) {
    std::vector<std::string> lost;
    const std::string documents = kit::Sandbox::documentsPath();
    auto names = kit::FileManager::contentsOfDirectory(documents);
    if (!names) return lost;
    const auto held = heldFileNames(base);
    for (const auto& name : *names) {
        if (!isRingtoneFileName(name) || held.contains(name) || ThemeSaver::isThemeFileName(name)) continue;
        const fs::path path = fs::path(documents) / name;
        std::error_code error;
        if (!fs::is_regular_file(fs::symlink_status(path, error))) continue;
        if (writtenAfter) {
            const auto time = fs::last_write_time(path, error);
            if (error || time <= *writtenAfter) continue;
        }
        lost.push_back(name);
    }
    return lost;
}

// The catalogue sound whose saved copy the file in Documents is: the record gives its name to a sound of
// the store and the file's bytes prove it (the name and the bytes are noted as its download lands, before
// any copy of it is made). None for any other file.
std::shared_ptr<Sound> catalogueSoundOfCopy(const ListsBase& base, const std::string& name) {
    const auto note = SoundFileOwners::noteOf(name);
    if (!note || !note->owner || *note->owner < 0) return nullptr;
    const auto sounds = base.soundsForIDS(std::vector<int32_t>{*note->owner});
    if (sounds.empty() || !sounds.front() || sounds.front()->fileName() != name) return nullptr;
    const auto& sound = sounds.front();
    if (!SoundFiles::ownFileIn(*sound, SoundFiles::Place::Documents)) return nullptr;
    return sound;
}

// Whether the record gives the Documents file to a catalogue sound and its bytes prove it: that sound's copy,
// whether or not the store holds the sound yet (killed before the store was first archived, the catalogue's
// sounds are known again only once the catalogue is read).
bool isCatalogueCopy(const std::string& name) {
    const auto note = SoundFileOwners::noteOf(name);
    if (!note || !note->owner || *note->owner < 0 || !note->bytes) return false;
    return SoundFileOwners::proves(name, *note->owner,
                                   kit::Sandbox::join(kit::Sandbox::documentsPath(), name));
}

size_t SavedRingtoneRecovery::listCatalogueCopies(const std::shared_ptr<ListsBase>& base,
                                                  std::optional<FileTime> writtenAfter) {
    if (!base) return 0;
    size_t listed = 0;
    for (const auto& name : lostRingtones(*base, writtenAfter)) {
        auto catalogue = catalogueSoundOfCopy(*base, name);
        if (!catalogue) continue;
        kit::logf(ListedAgainLine, name.c_str());
        base->saveSound(catalogue);
        ++listed;
    }
    return listed;
}

size_t SavedRingtoneRecovery::listAgain(const std::shared_ptr<ListsBase>& base,
                                        std::optional<FileTime> writtenAfter, SoundSaver& saver) {
    if (!base) return 0;
    size_t listed = 0;
    for (const auto& name : lostRingtones(*base, writtenAfter)) {
        // A catalogue sound's copy, saved as the application was killed, is listed as that sound again.
        if (auto catalogue = catalogueSoundOfCopy(*base, name)) {
            kit::logf(ListedAgainLine, name.c_str());
            base->saveSound(catalogue);
            ++listed;
            continue;
        }
        // A catalogue sound's copy whose sound the store does not hold yet is never the user's: it waits for
        // the catalogue (listCatalogueCopies).
        if (isCatalogueCopy(name)) continue;
        const std::string title = name.substr(0, name.size() - std::string(RingtoneFileExtension).size());
        auto sound = saver.soundForFileTitled(title);
        // A title whose file name is not this file (cut or repaired) would list a row without its file.
        if (sound->fileName() != name) continue;
        // A file no sound proves its own is the user's: the ringtone listed for it holds it, with its bytes.
        const std::string path = kit::Sandbox::join(kit::Sandbox::documentsPath(), name);
        if (const auto note = SoundFileOwners::noteOf(name); note && note->owner) {
            if (*note->owner < 0) continue;  // another ringtone's, listed under its own row
        }
        if (auto bytes = SoundFileOwners::bytesOf(path, *sound->ID())) {
            if (auto noted = SoundFileOwners::noteBytes(name, *sound->ID(), *bytes); !noted)
                kit::logf("A lost ringtone's bytes are not noted: %s", noted.error().toString().c_str());
        }
        kit::logf(ListedAgainLine, name.c_str());
        saver.saveSound(sound);
        ++listed;
    }
    return listed;
}

}  // namespace tunavo
