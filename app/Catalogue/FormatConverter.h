// Moves the user's themes, saved sounds and favourites from the property-list files of earlier versions
// (".Themes.plist", ".Saved.plist", ".Favorites.plist" in Documents) into the store. Run by the application
// delegate at launch on the main thread, before the feed is read. The store is archived before the files
// are deleted, so a run that ends early never loses them; a second run skips what is already there.
#pragma once

#include <memory>
#include <string>

#include "app/Catalogue/ListsBase.h"
#include "kit/foundation/data/Value.h"

namespace tunavo {

class FormatConverter {
public:
    // Converts each file there is; when one was converted, has the store's archiver (the current one, made
    // for this store) write it and, once that is written, deletes the converted files. When the archive
    // cannot be written, or the store has no archiver, the files stay for the next launch; a
    // file that cannot be read (logged) converts nothing and stays too. A readable file whose root is not a
    // list converts nothing and is deleted.
    static void convertOldFormatFiles(const std::shared_ptr<ListsBase>& base);
    // Each returns false when the file cannot be read as a property list.
    static bool convertFavoritesFromPath(const std::string& path, const std::shared_ptr<ListsBase>& base);
    static bool convertSavedFromPath(const std::string& path, const std::shared_ptr<ListsBase>& base);
    // Whether the sound's file is in Library or in Documents.
    static bool isSoundOnHD(const Sound& sound);
    // A sound from an older sound record, or null when the record has no number "uniqueId" or no "title".
    static std::shared_ptr<Sound> soundFromDictionary(const kit::Value& record);
    static bool convertThemesFromPath(const std::string& path, const std::shared_ptr<ListsBase>& base);
    // A theme from an older theme record (its new sounds go into the store on the way), or null when the
    // record has no non-empty "name".
    static std::shared_ptr<Theme> themeFromDictionary(const kit::Value& record,
                                                      const std::shared_ptr<ListsBase>& base);

private:
    static bool convertSoundsFromPath(const std::string& path, const std::shared_ptr<ListsBase>& base,
                                      ListsBase::InnerEntity list, bool savedSounds);
};

}  // namespace tunavo
