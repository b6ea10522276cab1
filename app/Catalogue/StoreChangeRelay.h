// Stands between the store and its listener (the folder dispatcher): every notice goes on to that listener
// unchanged, in order, on the same thread, and every notice also tells the archiver of the change. The
// changes a user makes on purpose ask for an archive soon: a toggle of "Favorites" or "Saved" (which saving
// and the star make), a saved sound deleted, a theme stored, a theme deleted. The feed's own notices and
// the marks of downloaded sounds ("Loaded") are only noted, for the archive at the background, as the feed
// is read again at every start. Made and owned by the folder dispatcher, which makes it the listener of
// every store it is given.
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

    std::shared_ptr<StoreArchiver> archiver() const { return m_archiver.lock(); }

protected:
    StoreChangeRelay(kit::Weak<ListsBaseListener> next, std::weak_ptr<StoreArchiver> archiver);

private:
    void askForArchive();
    void noteChange();

    kit::Weak<ListsBaseListener> m_next;
    std::weak_ptr<StoreArchiver> m_archiver;
};

}  // namespace tunavo
