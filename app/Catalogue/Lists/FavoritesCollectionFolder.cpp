/*
 * Works with two lists: the inherited rows on display and m_actualSoundList, the record of those
 * that are still favourites. A build fills both with the same sounds. After that, a removal edits
 * only the record, while an addition first tries to revive a row still on display and inserts a
 * new top row only if there is none. Both lists change under the catalogue lock, and the screen is
 * told after it is released.
 */
#include "app/Catalogue/Lists/FavoritesCollectionFolder.h"

#include <algorithm>

#include "app/Catalogue/CatalogueLock.h"
#include "app/Catalogue/Lists/FolderDispatcher.h"
#include "kit/runtime/Class.h"

namespace tunavo {

namespace {

constexpr const char* EmptyFavoritesKey = "No sounds added to favorites yet";

}  // namespace

KIT_DEFINE_CLASS(FavoritesCollectionFolder, "FavoritesCollectionFolder")

void FavoritesCollectionFolder::formSectionsMap(const std::vector<std::shared_ptr<Sound>>& sounds) {
    // One guard covers both assignments, so no reader sees the rows of one build beside the record
    // of another.
    CatalogueLock::Guard guard;
    setRowsLocked(sounds);
    m_actualSoundList = sounds;
}

const char* FavoritesCollectionFolder::emptyListKey() const {
    return EmptyFavoritesKey;
}

std::vector<std::shared_ptr<Sound>> FavoritesCollectionFolder::actualSoundList() const {
    CatalogueLock::Guard guard;
    return m_actualSoundList;
}

bool FavoritesCollectionFolder::isSoundFavorite(const std::shared_ptr<Sound>& sound) {
    // A sound without an ID is turned away because two absent IDs would compare equal below.
    if (!sound || !sound->ID()) return false;
    CatalogueLock::Guard guard;
    return std::any_of(m_actualSoundList.begin(), m_actualSoundList.end(),
                       [&](const auto& listed) { return listed->ID() == sound->ID(); });
}

void FavoritesCollectionFolder::insertSoundInActualList(const std::shared_ptr<Sound>& sound) {
    CatalogueLock::Guard guard;
    insertSoundInActualListLocked(sound);
}

void FavoritesCollectionFolder::insertSoundInActualListLocked(const std::shared_ptr<Sound>& sound) {
    const int64_t displayed = indexOfObjectLocked(sound);
    if (displayed == kit::NotFound) return;
    // Finds the first recorded sound displayed further down. With rows A, B, C, D and a record of
    // A, D, reviving C (row 2) passes A at 0, stops at D at 3 and gives A, C, D. With no such
    // sound, the search ends at end() and the insertion appends.
    auto before = std::find_if(m_actualSoundList.begin(), m_actualSoundList.end(), [&](const auto& listed) {
        const int64_t index = indexOfObjectLocked(listed);
        return index != kit::NotFound && index > displayed;
    });
    m_actualSoundList.insert(before, sound);
}

void FavoritesCollectionFolder::addSound(const std::shared_ptr<Sound>& sound) {
    if (!sound || !sound->type()) return;
    if (takeDisplayedFavorite(sound)) return;
    // A new row is inserted inside the main-thread step that reports it: a screen reading the rows there
    // between an insertion on the store's thread and the hop would count the row already, and the
    // insertion call would not add up for its table.
    auto model = self<FavoritesCollectionFolder>();
    FolderDispatcher::runMainThreadStep([model, sound] {
        // The check is repeated because the lock was free between the first one and this step, and
        // a second row for the same sound must not appear.
        if (model->takeDisplayedFavorite(sound)) return;  // displayed meanwhile
        size_t countAfter = 0;
        {
            CatalogueLock::Guard guard;
            model->insertRowLocked(0, sound);
            model->m_actualSoundList.insert(model->m_actualSoundList.begin(), sound);
            // Counted under the same guard as the insertion, so the number reported matches the
            // rows just changed.
            countAfter = model->m_soundList.size();
        }
        model->reportInsertion(0, countAfter);
    });
}

bool FavoritesCollectionFolder::takeDisplayedFavorite(const std::shared_ptr<Sound>& sound) {
    {
        CatalogueLock::Guard guard;
        if (!isSoundAddedLocked(sound)) return false;
        insertSoundInActualListLocked(sound);
    }
    // Called once the guard's scope has closed, since updateSound reaches functions that take the
    // lock themselves.
    updateSound(sound);
    return true;
}

void FavoritesCollectionFolder::deleteSound(const std::shared_ptr<Sound>& sound) {
    if (!sound) return;
    bool stillFavorite = false;
    IndexPath position;
    {
        CatalogueLock::Guard guard;
        // The collection's current ID list decides: while it still holds the ID, the record stays
        // untouched and the row is merely refreshed.
        stillFavorite = sound->ID() && collectionListsLocked(*sound->ID());
        if (!stillFavorite) {
            const int64_t row = sound->type() ? indexOfObjectLocked(sound) : kit::NotFound;
            if (row != kit::NotFound) position = IndexPath{0, row};
            std::erase(m_actualSoundList, sound);
        }
    }
    if (stillFavorite) {
        updateSound(sound);
        return;
    }
    // An update rather than a deletion is reported, because the row itself stays in the list.
    if (auto delegate = lockedDelegate()) delegate->updateItemInSection(position.section, position.row);
}

}  // namespace tunavo
