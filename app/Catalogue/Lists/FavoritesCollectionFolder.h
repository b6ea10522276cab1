// The favourites screen's list model: one section over the store's "Favorites", newest first. A sound
// that stops being a favourite keeps its row (shown as no longer a favourite) until the list is built
// again; whether a row is a favourite comes from the model's own record. A new row is inserted and
// reported in one synchronous step on the main thread; departures change the record and reach the
// delegate on the calling thread. Guarded by the catalogue lock.
#pragma once

#include "app/Catalogue/Lists/SingleSectionCollectionFolder.h"

namespace tunavo {

class FavoritesCollectionFolder : public SingleSectionCollectionFolder {
    KIT_OBJECT(FavoritesCollectionFolder, SingleSectionCollectionFolder)
public:
    void addSound(const std::shared_ptr<Sound>& sound) override;
    void deleteSound(const std::shared_ptr<Sound>& sound) override;
    // From the model's own record of displayed favourites; the store is not asked.
    bool isSoundFavorite(const std::shared_ptr<Sound>& sound) override;
    // Puts a displayed sound back into the record at its display position.
    void insertSoundInActualList(const std::shared_ptr<Sound>& sound);
    std::vector<std::shared_ptr<Sound>> actualSoundList() const;

protected:
    FavoritesCollectionFolder() = default;
    void formSectionsMap(const std::vector<std::shared_ptr<Sound>>& sounds) override;
    const char* emptyListKey() const override;

private:
    // A displayed sound goes back into the record and has its row updated: true; false when it is not
    // displayed (catalogue lock not held).
    bool takeDisplayedFavorite(const std::shared_ptr<Sound>& sound);
    void insertSoundInActualListLocked(const std::shared_ptr<Sound>& sound);

    std::vector<std::shared_ptr<Sound>> m_actualSoundList;  // catalogue lock
};

}  // namespace tunavo
