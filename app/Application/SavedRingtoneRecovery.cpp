#include "app/Application/SavedRingtoneRecovery.h"

#include <set>
#include <system_error>

#include "app/Catalogue/ListsBase.h"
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

size_t SavedRingtoneRecovery::listAgain(const std::shared_ptr<ListsBase>& base,
                                        std::optional<FileTime> writtenAfter, SoundSaver& saver) {
    if (!base) return 0;
    size_t listed = 0;
    for (const auto& name : lostRingtones(*base, writtenAfter)) {
        const std::string title = name.substr(0, name.size() - std::string(RingtoneFileExtension).size());
        auto sound = saver.soundForFileTitled(title);
        // A title whose file name is not this file (cut or repaired) would list a row without its file.
        if (sound->fileName() != name) continue;
        kit::logf(ListedAgainLine, name.c_str());
        saver.saveSound(sound);
        ++listed;
    }
    return listed;
}

}  // namespace tunavo
