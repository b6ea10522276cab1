// The one catalogue store: every sound, collection, tree and theme the application knows, kept in three
// maps and persisted whole as the keyed archive ".baseArchive" in Documents. Made once at launch and kept
// for the run by the application delegate. The feed thread adds sounds and collections while the main
// thread toggles, reads and archives: every operation takes the catalogue lock, and notices go to the
// listener after it is released, in order, on the calling thread.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <memory_resource>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "app/Catalogue/Collection.h"
#include "app/Catalogue/ListsBaseListener.h"
#include "app/Catalogue/Sound.h"
#include "app/Catalogue/Theme.h"
#include "app/Catalogue/Tree.h"
#include "kit/base/Error.h"
#include "kit/base/Weak.h"
#include "kit/foundation/data/Coding.h"
#include "kit/runtime/Object.h"

namespace tunavo {

class ListsBase : public kit::Object, public kit::Coding {
    KIT_OBJECT(ListsBase, kit::Object)
public:
    using SoundMap = std::map<int32_t, std::shared_ptr<Sound>>;
    using TreeMap = std::map<std::string, std::shared_ptr<Tree>>;
    using CollectionMap = std::map<std::string, std::shared_ptr<Collection>>;

    // The fixed entities, by their numbers.
    enum InnerEntity : uint32_t {
        Favorites = 0,
        Saved = 1,
        New = 2,
        Popular = 3,
        Category = 4,
        Type = 5,
        UserThemes = 6,
        Loaded = 7
    };

    // The store read from the archive, or null when there is no archive file. An archive that cannot be
    // read is moved aside under a hidden name (and logged) and null is returned: the caller starts anew.
    // Called once at launch, before anything archives: first removes the temporaries that archives cut
    // short by a crash left beside the archive.
    static std::shared_ptr<ListsBase> attemptToInitWithArchive();
    // The same reading, also saying why an archive file that exists could not be read.
    struct ArchiveReading {
        std::shared_ptr<ListsBase> store;      // null without a readable archive
        std::optional<kit::Error> unreadable;  // set when an archive file was there and could not be read
    };
    static ArchiveReading readArchive();
    static std::string pathToArchive();
    static std::optional<std::string> listsBaseInnerEntitiesNameWithType(uint32_t type);

    // Writes the whole store to the archive path through a temporary file renamed over the archive, so a
    // failed or cut-short write leaves the previous archive as it was; a failure is logged and returned.
    // The store archiver's queue is its one caller in the application: everything else asks the archiver
    // (StoreArchiver), which knows what is pending. Any thread.
    kit::ErrorOr<void> archiveBase();

    std::shared_ptr<Tree> treeForTitle(const std::string& title) const;
    std::shared_ptr<Collection> collectionForTitle(const std::string& title) const;
    std::vector<std::shared_ptr<Sound>> soundsForIDS(const SoundIDs& ids) const;
    std::vector<std::shared_ptr<Sound>> soundsForIDS(const SoundIDList& ids) const;
    uint32_t soundsCount() const;

    // Feed thread or main thread.
    void addSound(const std::shared_ptr<Sound>& sound);
    void addCollection(const std::shared_ptr<Collection>& collection);
    void addTree(const std::shared_ptr<Tree>& tree);

    void addTheme(const std::shared_ptr<Theme>& theme);
    bool isThemeWithTitleExists(const std::optional<std::string>& title) const;
    void deleteSound(const std::shared_ptr<Sound>& sound);
    void deleteTheme(const std::shared_ptr<Theme>& theme);
    void favoriteSound(const std::shared_ptr<Sound>& sound);
    void saveSound(const std::shared_ptr<Sound>& sound);
    void loadSound(const std::shared_ptr<Sound>& sound);
    void toggleAddSound(const std::shared_ptr<Sound>& sound, const std::shared_ptr<Collection>& collection);
    bool isThemeTreeEmpty() const;
    bool isSaveTitleAvailable(const std::optional<std::string>& title) const;

    kit::Weak<ListsBaseListener> listener() const;
    void setListener(kit::Weak<ListsBaseListener> listener);
    // Copies of the maps, taken under the catalogue lock.
    SoundMap soundList() const;
    TreeMap treeList() const;
    CollectionMap collectionList() const;

    // The archive's bytes, and a store read back from them (null with the reason logged when they do not
    // read as a store archive). Entries of the sound map that are not sounds or lack an ID are dropped
    // while reading, before anybody can use the store.
    kit::ErrorOr<kit::Data> archivedData() const;
    static kit::ErrorOr<std::shared_ptr<ListsBase>> fromArchivedData(const kit::Data& bytes);

    // The three maps under "treeList", "collectionList" and "soundList"; the listener is not archived.
    // Any thread: the maps are copied under the catalogue lock, then encoded without it.
    void encodeWithCoder(kit::KeyedArchiver& coder) const override;
    static std::shared_ptr<ListsBase> initWithCoder(kit::KeyedUnarchiver& coder);

protected:
    ListsBase();  // with the basic trees and collections
    struct Empty {};
    explicit ListsBase(Empty) {}  // what a decoded store starts from

private:
    using Notice = std::function<void(ListsBaseListener&)>;
    using Notices = std::vector<Notice>;

    void addBasicTrees();
    void addBasicCollections();
    void addMissingBasicEntities();
    void assignCollectionToTree(const std::shared_ptr<Collection>& collection);
    void updateCollectionInTree(const std::shared_ptr<Collection>& collection);
    std::shared_ptr<Tree> treeForTag(const std::string& tag) const;
    void toggleLocked(const std::shared_ptr<Sound>& sound, const std::shared_ptr<Collection>& collection,
                      Notices& notices);
    void toggleInInnerCollection(const std::shared_ptr<Sound>& sound, InnerEntity entity);
    void send(const Notices& notices) const;
    static void warnWhenLockHeld();

    // All guarded by the catalogue lock.
    kit::Weak<ListsBaseListener> m_listener;
    // By ID; unordered, since the feed adds tens of thousands in no order and lookups are by ID. Copies
    // handed out and the archive are ordered by ID. The map's nodes come from a pool of their own, side
    // by side, so that growing the map (which walks every node) does not go through the heap scattered
    // between the sounds. Declared before the map, which returns its nodes to the pool when it goes.
    std::pmr::unsynchronized_pool_resource m_soundNodes;
    std::pmr::unordered_map<int32_t, std::shared_ptr<Sound>> m_soundList{&m_soundNodes};
    TreeMap m_treeList;
    CollectionMap m_collectionList;
};

}  // namespace tunavo
