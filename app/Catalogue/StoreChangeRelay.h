// Stands between the store and its listener (the folder dispatcher): every notice goes on to that listener
// unchanged, in order, on the same thread, and the changes a user makes on purpose also ask the archiver
// for an archive: a toggle of "Favorites" or "Saved" (which saving, deleting a saved sound and the star
// make), a theme stored, a theme deleted. The feed's own notices and the marks of downloaded sounds
// ("Loaded") wait for the archive at the background, as the feed is read again at every start. Owned by
// the application delegate, which makes it the store's listener.
#pragma once

#include <memory>

#include "app/Catalogue/ListsBaseListener.h"
#include "kit/base/Weak.h"
#include "kit/runtime/Object.h"

namespace tunavo {

class StoreArchiver;

class StoreChangeRelay : public kit::Object, public ListsBaseListener {
    KIT_OBJECT(StoreChangeRelay, kit::Object)
public:
    void collectionLoaded(const std::shared_ptr<TreeEntry>& entry) override;
    void soundLoaded(const std::shared_ptr<Sound>& sound) override;
    void soundDeleted(const std::shared_ptr<Sound>& sound) override;
    void themeDeleted(const std::shared_ptr<Theme>& theme) override;
    void updateObserverIndexesForCollection(const std::shared_ptr<Collection>& collection,
                                            const std::shared_ptr<Sound>& sound) override;

protected:
    StoreChangeRelay(kit::Weak<ListsBaseListener> next, std::weak_ptr<StoreArchiver> archiver);

private:
    void askForArchive();

    kit::Weak<ListsBaseListener> m_next;
    std::weak_ptr<StoreArchiver> m_archiver;
};

}  // namespace tunavo
