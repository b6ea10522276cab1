/*
 * Passes each store notice to the next listener first and then tells the archiver, either asking
 * for an archive soon or only counting the change. Both ends are held weakly, so a notice still
 * reaches one of them when the other has gone.
 */
#include "app/Catalogue/StoreChangeRelay.h"

#include "app/Catalogue/Collection.h"
#include "app/Catalogue/ListsBase.h"
#include "app/Catalogue/StoreArchiver.h"
#include "app/Catalogue/Theme.h"
#include "kit/runtime/Class.h"

namespace tunavo {

KIT_DEFINE_CLASS(StoreChangeRelay, "StoreChangeRelay")

StoreChangeRelay::StoreChangeRelay(kit::Weak<ListsBaseListener> next, std::weak_ptr<StoreArchiver> archiver)
    : m_next(std::move(next)), m_archiver(std::move(archiver)) {}

void StoreChangeRelay::collectionLoaded(const std::shared_ptr<TreeEntry>& entry) {
    if (auto next = m_next.lock()) next->collectionLoaded(entry);
    // The cast tells a stored theme from other tree entries, which arrive through the same notice
    // and are only counted.
    if (kit::objectCast<Theme>(entry)) {
        askForArchive();
    } else {
        noteChange();
    }
}

void StoreChangeRelay::soundLoaded(const std::shared_ptr<Sound>& sound) {
    if (auto next = m_next.lock()) next->soundLoaded(sound);
    noteChange();
}

// Sent for a saved sound the user deleted and for a sound toggled out of a list; the user's either way.
void StoreChangeRelay::soundDeleted(const std::shared_ptr<Sound>& sound) {
    if (auto next = m_next.lock()) next->soundDeleted(sound);
    askForArchive();
}

void StoreChangeRelay::themeDeleted(const std::shared_ptr<Theme>& theme) {
    if (auto next = m_next.lock()) next->themeDeleted(theme);
    askForArchive();
}

void StoreChangeRelay::updateObserverIndexesForCollection(const std::shared_ptr<Collection>& collection,
                                                          const std::shared_ptr<Sound>& sound) {
    if (auto next = m_next.lock()) next->updateObserverIndexesForCollection(collection, sound);
    // Looked up once, on the first notice, and kept for later ones. A null collection takes the
    // noting branch, as there is no title to compare.
    static const auto loaded = ListsBase::listsBaseInnerEntitiesNameWithType(ListsBase::Loaded);
    if (collection && collection->title() != loaded) {
        askForArchive();
    } else {
        noteChange();
    }
}

// requestArchive counts the change itself, so callers need no noteChange beside it.
void StoreChangeRelay::askForArchive() {
    if (auto archiver = m_archiver.lock()) archiver->requestArchive();
}

void StoreChangeRelay::noteChange() {
    if (auto archiver = m_archiver.lock()) archiver->noteChange();
}

}  // namespace tunavo
