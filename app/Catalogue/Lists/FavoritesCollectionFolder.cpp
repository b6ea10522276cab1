#include "app/Catalogue/Lists/FavoritesCollectionFolder.h"

#include <algorithm>

#include "app/Catalogue/CatalogueLock.h"
#include "kit/foundation/loop/Queues.h"
#include "kit/runtime/Class.h"

namespace tunavo {

namespace {

constexpr const char* EmptyFavoritesKey = "No sounds added to favorites yet";

}  // namespace

KIT_DEFINE_CLASS(FavoritesCollectionFolder, "FavoritesCollectionFolder")

void FavoritesCollectionFolder::formSectionsMap(const std::vector<std::shared_ptr<Sound>>& sounds) {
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
    auto before = std::find_if(m_actualSoundList.begin(), m_actualSoundList.end(), [&](const auto& listed) {
        const int64_t index = indexOfObjectLocked(listed);
        return index != kit::NotFound && index > displayed;
    });
    m_actualSoundList.insert(before, sound);
}

void FavoritesCollectionFolder::addSound(const std::shared_ptr<Sound>& sound) {
    if (!sound || !sound->type()) return;
    bool displayed = false;
    size_t countAfter = 0;
    {
        CatalogueLock::Guard guard;
        displayed = isSoundAddedLocked(sound);
        if (displayed) {
            insertSoundInActualListLocked(sound);
        } else {
            insertRowLocked(0, sound);
            m_actualSoundList.insert(m_actualSoundList.begin(), sound);
            countAfter = m_soundList.size();
        }
    }
    if (displayed) {
        updateSound(sound);
        return;
    }
    auto model = self<FavoritesCollectionFolder>();
    kit::MainQueue::sync([model, countAfter] { model->reportInsertion(0, countAfter); });
}

void FavoritesCollectionFolder::deleteSound(const std::shared_ptr<Sound>& sound) {
    if (!sound) return;
    bool stillFavorite = false;
    IndexPath position;
    {
        CatalogueLock::Guard guard;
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
    if (auto delegate = lockedDelegate()) delegate->updateItemInSection(position.section, position.row);
}

}  // namespace tunavo
