// The base of every collection list model: one Collection of the store presented to one sound-list
// screen, following the store through the folder dispatcher. Made only by the dispatcher, on any thread;
// owned by its screen and by the dispatcher's registry until the screen asks to be dropped. The kinds'
// lists are guarded by the catalogue lock, which is never held while a delegate, the store or the
// dispatcher is called. Screens read on the main thread; the dispatcher calls in on the store's thread.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "app/Catalogue/Collection.h"
#include "app/Catalogue/Lists/CollectionFolderDelegate.h"
#include "app/Catalogue/Lists/IndexPath.h"
#include "app/Catalogue/Lists/SoundIndexTable.h"
#include "app/Catalogue/Lists/SoundRowList.h"
#include "app/Catalogue/ListsBase.h"
#include "app/Catalogue/Sound.h"
#include "kit/base/Weak.h"
#include "kit/runtime/Object.h"

namespace tunavo {

class FolderDispatcher;

class CollectionFolder : public kit::Object {
    KIT_OBJECT(CollectionFolder, kit::Object)
public:
    ~CollectionFolder() override;

    // After the current turn of the run loop, hands the model to the dispatcher to be dropped. Main thread.
    void unsubscribeFolder();
    // After the current turn of the run loop, stops the model hearing of that one sound. Main thread.
    void unsubscribeFolderWithSound(int32_t soundID);

    // Rebuilds the list from the store (kinds); the base only takes the title and logs.
    virtual void setupFolder();

    // Setting another store or collection (by identity) rebuilds the list at once; the same one does nothing.
    void setCollection(std::shared_ptr<Collection> collection);
    void setBase(std::shared_ptr<ListsBase> base);
    std::shared_ptr<Collection> collection() const;
    std::shared_ptr<ListsBase> base() const;

    // The position `step` rows away, across sections where the kind has several; none when there is none.
    virtual std::optional<IndexPath> iterateItemAtSection(int64_t section, int64_t row, int64_t step);
    virtual int64_t numberOfRowsForSection(int64_t section, bool firstTime);
    virtual int64_t numberOfRowsForSection(int64_t section);
    virtual int64_t numberOfSections();
    virtual std::shared_ptr<Sound> itemForSection(int64_t section, int64_t row);
    virtual std::optional<std::string> titleForSection(int64_t section);

    // Store changes forwarded by the dispatcher, on the thread that changed the store.
    virtual void addSound(const std::shared_ptr<Sound>& sound);
    virtual void deleteSound(const std::shared_ptr<Sound>& sound);
    // Puts the sound in place of the listed one with its ID, then has its row drawn again on the main queue.
    void updateSound(const std::shared_ptr<Sound>& sound);
    virtual void replaceSound(const std::shared_ptr<Sound>& sound);
    // The position of that very object; IndexPath::notFound() when it is not listed.
    virtual IndexPath sectionAndRowForSound(const std::shared_ptr<Sound>& sound);

    SoundIDs soundsID() const;
    // The index of the sound's ID in the collection's ID list (catalogue order), or kit::NotFound.
    int64_t getGlobalSoundIndex(const std::shared_ptr<Sound>& sound);
    virtual void wrapUpUpdate();

    // The user's actions on a row; nothing when there is no sound at the position.
    void favoriteSoundAtSection(int64_t section, int64_t row);
    void saveSoundAtSection(int64_t section, int64_t row);
    void loadSound(const std::shared_ptr<Sound>& sound);
    virtual bool isSoundFavorite(const std::shared_ptr<Sound>& sound);
    bool isSoundSaved(const std::shared_ptr<Sound>& sound);
    bool isSoundLoaded(const std::shared_ptr<Sound>& sound);
    // Deletes the sound for good: out of the collection's ID list, then out of the store.
    void hardSoundDelete(const std::shared_ptr<Sound>& sound);

    std::optional<IndexPath> previousItemIndexPathForItemInSection(int64_t section, int64_t row);
    std::optional<IndexPath> nextItemIndexPathForItemInSection(int64_t section, int64_t row);
    virtual bool isPreviousItemAvailableForItemAtSection(int64_t section, int64_t row);
    virtual bool isNextItemAvailableForItemAtSection(int64_t section, int64_t row);

    void becameFavoriteFolder();
    void becameSavedFolder();

    std::optional<std::string> title() const;
    std::optional<std::string> titleLocal() const;
    kit::Weak<CollectionFolderDelegate> delegate() const;
    void setDelegate(kit::Weak<CollectionFolderDelegate> delegate);
    // The dispatcher that registered the model; none once it dropped it. Held weakly: the dispatcher's
    // registry owns the model.
    std::shared_ptr<FolderDispatcher> dispatcher() const;
    void setDispatcher(const std::shared_ptr<FolderDispatcher>& dispatcher);
    // Held for exactly each row-update callback.
    std::mutex& delegateUpdateLock() { return m_delegateUpdateLock; }

protected:
    CollectionFolder() = default;

    // The shared pointer of this model, for work queued on the main queue (it keeps the model alive).
    template <class T>
    std::shared_ptr<T> self() {
        return std::static_pointer_cast<T>(shared_from_this());
    }
    std::shared_ptr<CollectionFolderDelegate> lockedDelegate() const;
    // The log line of an operation a kind must supply and does not.
    static void logNotOverridden(const char* operation);
    // Called with the catalogue lock held: the global index by ID through a map cached against the
    // identity of the collection's current ID list.
    int64_t globalIndexLocked(int32_t soundID);
    int64_t globalIndexLocked(const std::shared_ptr<Sound>& sound);
    // The table of the collection's current ID list (catalogue lock held), and how many times it had been
    // built when last brought up to date: counts kept in it are lost when that number changes.
    SoundIndexTable& globalIndexTableLocked() {
        syncGlobalIndexLocked();
        return m_globalIndex;
    }
    uint64_t globalIndexGenerationLocked() const { return m_indexGeneration; }
    // Whether the collection's current ID list holds the ID (catalogue lock held).
    bool collectionListsLocked(int32_t soundID) { return globalIndexLocked(soundID) != kit::NotFound; }
    // The row at which a sound at that catalogue position (not NotFound) joins a list kept in catalogue
    // order: before the first row listed after it (catalogue lock held).
    int64_t insertionRowForPositionLocked(int64_t position, SoundRowList& rows);
    // Brings the rows' catalogue positions up to date with the collection's current ID list (catalogue
    // lock held); a no-op while that list is the one they were taken from.
    void placeRowsLocked(SoundRowList& rows);
    // Fills the rows with the sounds, in that order, each with its catalogue position (catalogue lock held).
    void fillRowsLocked(SoundRowList& rows, const std::vector<std::shared_ptr<Sound>>& sounds);
    // The index of that very object in the rows, kit::NotFound when it is not there (catalogue lock held).
    int64_t rowOfObjectLocked(SoundRowList& rows, const std::shared_ptr<Sound>& sound);
    // The first row with the sound's ID, kit::NotFound when none (catalogue lock held).
    int64_t rowOfIDLocked(SoundRowList& rows, const std::shared_ptr<Sound>& sound);
    // Fills title and titleLocal from the collection (catalogue lock held).
    void takeTitlesLocked(bool localTitleForBoth);
    bool isSoundInInnerCollection(const std::shared_ptr<Sound>& sound, ListsBase::InnerEntity entity) const;

    // Guarded by the catalogue lock.
    std::optional<std::string> m_title;
    std::optional<std::string> m_titleLocal;
    std::shared_ptr<ListsBase> m_base;
    std::shared_ptr<Collection> m_collection;

private:
    kit::Weak<CollectionFolderDelegate> m_delegate;  // catalogue lock
    std::weak_ptr<FolderDispatcher> m_dispatcher;    // catalogue lock
    std::mutex m_delegateUpdateLock;
    // Rebuilds the ID-to-index map when the collection's ID list is another than the one it was made from.
    void syncGlobalIndexLocked();

    SoundIDs m_indexedIDs;           // catalogue lock
    SoundIndexTable m_globalIndex;   // catalogue lock
    uint64_t m_indexGeneration = 0;  // catalogue lock: counts the rebuilds of the map
};

}  // namespace tunavo
