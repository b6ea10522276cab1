/*
 * Reads up to three property lists in Documents, turns their records into Sound and Theme objects
 * and puts these into the given ListsBase. The saved and favourite lists share one path,
 * convertSoundsFromPath, while themes are built by themeFromDictionary; both parse a sound with
 * soundFromDictionary and pass the new ones to the store through addNewSounds. A conversion
 * reports only whether its file could be read: a record that cannot be used is dropped without
 * failing the file. The store changes in memory first, is then archived, and only then are the
 * files deleted; deleting earlier would leave the converted lists in memory alone.
 */
#include "app/Catalogue/FormatConverter.h"

#include <algorithm>
#include <cstdint>
#include <map>
#include <vector>

#include "app/Catalogue/EntityCoding.h"
#include "app/Catalogue/StoreArchiver.h"
#include "kit/base/Log.h"
#include "kit/foundation/data/PropertyList.h"
#include "kit/foundation/system/FileManager.h"
#include "kit/foundation/system/Sandbox.h"

namespace tunavo {

namespace {

constexpr const char* ThemesFileName = ".Themes.plist";
constexpr const char* SavedFileName = ".Saved.plist";
constexpr const char* FavoritesFileName = ".Favorites.plist";

// Fields of the records in those files.
constexpr const char* RecordUniqueIdKey = "uniqueId";
constexpr const char* RecordDurationKey = "duration";
constexpr const char* RecordTitleKey = "title";
constexpr const char* RecordLocalPathKey = "localPath";
constexpr const char* RecordUrlKey = "url";
// The keys are matched as spelled here, "affilate" included; a corrected spelling would no longer
// find the field in the older files.
constexpr const char* RecordAffilateImageURLKey = "affilateImageURL";
constexpr const char* RecordAffilateAuthorInfoURLKey = "affilateAuthorInfoURL";
constexpr const char* RecordAffilateSoundInfoURLKey = "affilateSoundInfoURL";
constexpr const char* RecordAffilateRingtoneURLKey = "affilateRingtoneURL";
constexpr const char* RecordThemeNameKey = "name";
constexpr const char* RecordAmazonURLKey = "amazonURL";
constexpr const char* RecordSoundTypesKey = "soundTypes";
// The same word as the theme's own name key, but read from an entry of "soundTypes", where it
// names the slot the sound fills.
constexpr const char* RecordSlotNameKey = "name";
constexpr const char* RecordThemeSoundKey = "themeSound";
constexpr const char* SavedSoundType = "s";

using PendingSounds = std::map<int32_t, std::shared_ptr<Sound>>;

bool isNonEmpty(const std::optional<std::string>& text) {
    return text && !text->empty();
}

// The last component of a path, trailing "/" ignored ("/" for the root itself).
std::string lastPathComponent(const std::string& path) {
    // For "/a/Bell.m4r/", `end` is the final "r" and `slash` the one before "Bell", which gives
    // "Bell.m4r". A path without "/" is returned whole, an empty one stays empty.
    const size_t end = path.find_last_not_of('/');
    if (end == std::string::npos) return path.empty() ? path : "/";
    const size_t slash = path.rfind('/', end);
    const size_t start = slash == std::string::npos ? 0 : slash + 1;
    return path.substr(start, end + 1 - start);
}

std::string deletingPathExtension(const std::string& name) {
    // Only the last extension goes: "Bell 02.m4r" gives "Bell 02", "a.b.m4r" gives "a.b". A name
    // whose only dot comes first, such as ".m4r", is kept whole, so the result is never empty
    // unless the name was.
    const size_t dot = name.rfind('.');
    return dot == std::string::npos || dot == 0 ? name : name.substr(0, dot);
}

// The records of an older list file, or absent when the file cannot be read (it is then kept for the next
// launch). A readable file whose root is not an array has no records.
std::optional<kit::Array> readRecords(const std::string& path) {
    auto root = kit::PropertyList::readFile(path);
    if (!root) {
        kit::logf("Older list file %s is not readable and is kept for the next launch: %s", path.c_str(),
                  root.error().toString().c_str());
        return std::nullopt;
    }
    if (!root->array()) {
        kit::logf("Older list file %s does not hold a list", path.c_str());
        // An empty list, unlike an absent one, lets the caller count the file as converted.
        return kit::Array{};
    }
    return *root->array();
}

// Adds the pending sounds the store does not hold yet.
void addNewSounds(PendingSounds pending, const std::shared_ptr<ListsBase>& base) {
    // The map is taken by value, so the erasing below works on this function's own set. One lookup
    // covers all the IDs, and where the store already holds an ID its sound stays and the one from
    // the file is not added.
    SoundIDList ids;
    for (const auto& [id, sound] : pending) ids.push_back(id);
    for (const auto& held : base->soundsForIDS(ids)) pending.erase(*held->ID());
    for (const auto& [id, sound] : pending) base->addSound(sound);
}

bool listsID(const std::shared_ptr<Collection>& collection, int32_t id) {
    // A collection that is null, or has no ID list, lists nothing.
    const SoundIDs ids = collection ? collection->soundsID() : nullptr;
    return ids && std::find(ids->begin(), ids->end(), id) != ids->end();
}

void setAffiliateLinksFromRecord(Sound& sound, const kit::Value& record) {
    const auto image = record[RecordAffilateImageURLKey].asString();
    const auto author = record[RecordAffilateAuthorInfoURLKey].asString();
    const auto info = record[RecordAffilateSoundInfoURLKey].asString();
    const auto ringtone = record[RecordAffilateRingtoneURLKey].asString();
    // The four links are set together or not at all: an image is needed and at least one link to
    // go with it. An image with only a ringtone link sets all four fields, the two missing ones as
    // absent; an image alone, or links without an image, sets none.
    if (!isNonEmpty(image) || !(isNonEmpty(author) || isNonEmpty(info) || isNonEmpty(ringtone))) return;
    sound.setAffilateImageURL(image);
    sound.setAffilateAuthorInfoURL(author);
    sound.setAffilateSoundInfoURL(info);
    sound.setAffilateRingtoneURL(ringtone);
}

}  // namespace

void FormatConverter::convertOldFormatFiles(const std::shared_ptr<ListsBase>& base) {
    const std::string documents = kit::Sandbox::documentsPath();
    const std::string themes = kit::Sandbox::join(documents, ThemesFileName);
    const std::string saved = kit::Sandbox::join(documents, SavedFileName);
    const std::string favorites = kit::Sandbox::join(documents, FavoritesFileName);
    std::vector<std::string> converted;
    // Each file is tried on its own, so one that cannot be read does not hold up the others.
    if (kit::FileManager::fileExists(themes) && convertThemesFromPath(themes, base)) {
        converted.push_back(themes);
    }
    if (kit::FileManager::fileExists(saved) && convertSavedFromPath(saved, base)) {
        converted.push_back(saved);
    }
    if (kit::FileManager::fileExists(favorites) && convertFavoritesFromPath(favorites, base)) {
        converted.push_back(favorites);
    }
    if (converted.empty()) return;
    // The older files go only once their lists are safe in the archive, which the store's archiver writes.
    auto archiver = StoreArchiver::current();
    // An archiver made for another store would write that store's lists, and the files would then
    // be deleted with nothing of `base` on disk.
    if (!archiver || archiver->base() != base) {
        kit::log("Older list files kept: the lists base has no archiver to write it");
        return;
    }
    archiver->noteChange();
    if (!archiver->archiveNow()) {
        kit::log("Older list files kept until the lists base can be archived");
        return;
    }
    for (const auto& path : converted) {
        // A failed deletion is only logged and the loop goes on. That file is converted again on a
        // later run, where sounds already in their list are skipped.
        if (auto removed = kit::FileManager::removeItem(path); !removed) {
            kit::logf("Older list file not deleted: %s", removed.error().toString().c_str());
        }
    }
}

bool FormatConverter::convertFavoritesFromPath(const std::string& path,
                                               const std::shared_ptr<ListsBase>& base) {
    // Favourites are taken whether or not their sound file is on the device; saved sounds must
    // have one.
    return convertSoundsFromPath(path, base, ListsBase::Favorites, false);
}

bool FormatConverter::convertSavedFromPath(const std::string& path, const std::shared_ptr<ListsBase>& base) {
    return convertSoundsFromPath(path, base, ListsBase::Saved, true);
}

bool FormatConverter::convertSoundsFromPath(const std::string& path, const std::shared_ptr<ListsBase>& base,
                                            ListsBase::InnerEntity list, bool savedSounds) {
    const auto records = readRecords(path);
    if (!records) return false;
    // The name is dereferenced unchecked, so `list` must be an entity that has one.
    const auto collection = base->collectionForTitle(*ListsBase::listsBaseInnerEntitiesNameWithType(list));
    PendingSounds pending;
    for (const kit::Value& record : *records) {
        if (!record.dictionary()) continue;
        auto sound = soundFromDictionary(record);
        if (!sound) continue;
        if (savedSounds) {
            // A saved sound with no file on disk is dropped for good, since the list file is
            // deleted once the run succeeds.
            if (!isSoundOnHD(*sound)) continue;
            sound->setType(SavedSoundType);
        }
        // The ID can be dereferenced because soundFromDictionary gives no sound without one.
        if (listsID(collection, *sound->ID())) continue;
        pending[*sound->ID()] = sound;
        if (savedSounds) {
            base->saveSound(sound);
        } else {
            base->favoriteSound(sound);
        }
    }
    addNewSounds(std::move(pending), base);
    // True even when no record was taken: what counts is that the file was read.
    return true;
}

bool FormatConverter::isSoundOnHD(const Sound& sound) {
    // A path the sound cannot give counts like a missing file, and Documents is tried only when
    // Library has nothing.
    const auto library = sound.soundLibraryPath();
    if (library && kit::FileManager::fileExists(*library)) return true;
    const auto documents = sound.soundDocumentPath();
    return documents && kit::FileManager::fileExists(*documents);
}

std::shared_ptr<Sound> FormatConverter::soundFromDictionary(const kit::Value& record) {
    const auto id = int32FromValue(record[RecordUniqueIdKey]);
    auto title = record[RecordTitleKey].asString();
    // Only an absent title is refused. An empty one passes, and since every file name starts with
    // it, it becomes the file's name when the record has a "localPath".
    if (!id || !title) return nullptr;
    auto sound = Sound::create();
    sound->setID(id);
    // A duration that is absent, zero or outside 32 bits leaves the sound without one: 30 is set,
    // 3000000000 is not, as the cast would change its value.
    if (const auto duration = record[RecordDurationKey].asInteger();
        duration && *duration != 0 && *duration >= INT32_MIN && *duration <= INT32_MAX) {
        sound->setDuration(static_cast<int32_t>(*duration));
    }
    // The earlier file may carry a numbered title ("Bell 02.m4r" for the sound Bell): take the file's
    // name, so that the sound's file name matches the file on disk.
    if (const auto localPath = record[RecordLocalPathKey].asString()) {
        const std::string fileName = lastPathComponent(*localPath);
        // A file name that does not begin with the title, such as "Tone.m4r" for Bell, leaves the
        // title as recorded.
        if (fileName.starts_with(*title)) title = deletingPathExtension(fileName);
    }
    sound->setTitle(std::move(title));
    if (const auto url = record[RecordUrlKey].asString(); isNonEmpty(url)) sound->setUrl(url);
    setAffiliateLinksFromRecord(*sound, record);
    return sound;
}

bool FormatConverter::convertThemesFromPath(const std::string& path, const std::shared_ptr<ListsBase>& base) {
    const auto records = readRecords(path);
    if (!records) return false;
    for (const kit::Value& record : *records) {
        if (!record.dictionary()) continue;
        // The theme's sounds are in the store before the theme itself, which refers to them by ID.
        if (auto theme = themeFromDictionary(record, base)) base->addTheme(theme);
    }
    return true;
}

// Slots without a string "name", and "soundTypes" entries that are not dictionaries, cannot be placed in
// the theme's map and are skipped.
std::shared_ptr<Theme> FormatConverter::themeFromDictionary(const kit::Value& record,
                                                            const std::shared_ptr<ListsBase>& base) {
    const auto name = record[RecordThemeNameKey].asString();
    // Refused before anything reaches the store, so a theme without a name does not leave its
    // sounds behind.
    if (!isNonEmpty(name)) return nullptr;
    auto theme = Theme::create();
    theme->setTitle(name);
    if (const auto url = record[RecordAmazonURLKey].asString(); isNonEmpty(url)) theme->setUrl(url);
    CollectionToSound slots;
    PendingSounds pending;
    // Without a "soundTypes" array the theme is still made, with an empty map.
    if (const kit::Array* types = record[RecordSoundTypesKey].array()) {
        for (const kit::Value& slot : *types) {
            const auto slotName = slot[RecordSlotNameKey].asString();
            if (!slot.dictionary() || !slotName) continue;
            const kit::Value& soundRecord = slot[RecordThemeSoundKey];
            auto sound = soundRecord.dictionary() ? soundFromDictionary(soundRecord) : nullptr;
            if (!sound) continue;
            // The theme keeps the ID and `pending` the sound. A sound used in two slots gets two
            // entries here but is added once; when a slot name repeats, the later sound takes the
            // slot.
            slots[*slotName] = *sound->ID();
            pending[*sound->ID()] = sound;
        }
    }
    theme->setCollectionToSound(std::move(slots));
    addNewSounds(std::move(pending), base);
    return theme;
}

}  // namespace tunavo
