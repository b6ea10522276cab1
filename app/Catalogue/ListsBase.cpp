/*
 * Holds the catalogue in three maps behind one lock, fills them from the feed, the user's actions
 * or an archive, and reports changes to a single weakly held listener. Maps and lists are changed
 * inside a guard, while the notices run after that guard is gone. Some methods call others with
 * the guard already held, so the lock has to let the same thread take it again. Archiving copies
 * the handles under the lock and encodes afterwards; decoding fills an empty store and only then
 * adds the fixed entities it lacks.
 */
#include "app/Catalogue/ListsBase.h"

#include <algorithm>
#include <array>

#include "app/Catalogue/CatalogueLock.h"
#include "app/Catalogue/EntityCoding.h"
#include "app/Catalogue/TitleFolding.h"
#include "kit/base/Log.h"
#include "kit/foundation/data/KeyedArchiver.h"
#include "kit/foundation/data/KeyedUnarchiver.h"
#include "kit/foundation/system/FileManager.h"
#include "kit/foundation/system/Sandbox.h"
#include "kit/runtime/Class.h"

namespace tunavo {

namespace {

// The order follows InnerEntity's numbers, which index this array: Category is 4 and gives
// "Category". The names of the fixed lists are also map keys and end up in the archive, so after
// renaming one, its archived list is no longer found and an empty one is made beside it.
constexpr std::array<const char*, 8> InnerEntityNames = {"Favorites", "Saved", "New",        "Popular",
                                                         "Category",  "Type",  "UserThemes", "Loaded"};

// There is no bounds check: the entity must be one of the enum's eight values. For a number that
// may be out of range, listsBaseInnerEntitiesNameWithType returns absent instead.
std::string innerName(ListsBase::InnerEntity entity) {
    return InnerEntityNames[entity];
}

// A tree with its title and no list.
std::shared_ptr<Tree> basicTree(ListsBase::InnerEntity entity) {
    auto tree = Tree::create();
    tree->setTitle(innerName(entity));
    return tree;
}

// A collection with its title and an empty ID list.
std::shared_ptr<Collection> basicCollection(ListsBase::InnerEntity entity) {
    auto collection = Collection::create();
    collection->setTitle(innerName(entity));
    collection->setSoundsID(SoundIDList{});
    return collection;
}

// The store's own collections: a feed collection of one of these titles would replace the user's lists.
bool isStoreOwnedTitle(const std::string& title) {
    return title == innerName(ListsBase::Favorites) || title == innerName(ListsBase::Saved) ||
           title == innerName(ListsBase::Loaded);
}

constexpr const char* ArchiveFileName = ".baseArchive";
constexpr const char* UnreadableArchiveSuffix = ".unreadable";
constexpr const char* TreeListKey = "treeList";
constexpr const char* CollectionListKey = "collectionList";
constexpr const char* SoundListKey = "soundList";
constexpr const char* ArchiveFailedLine = "Failed to archive lists base";
constexpr const char* ArchiveErrorDomain = "ListsBaseArchive";

// Moves an archive that cannot be read out of the way under a hidden name that no later write takes,
// so the user's lists in it survive for a later rescue. Returns the new path, or absent.
std::optional<std::string> moveAside(const std::string& path) {
    // The first free name is taken: with ".baseArchive.unreadable" already there the target
    // becomes ".baseArchive.unreadable-2", then "-3", so archives set aside earlier are kept.
    std::string target = path + UnreadableArchiveSuffix;
    for (int attempt = 2; kit::FileManager::fileExists(target); ++attempt) {
        target = path + UnreadableArchiveSuffix + "-" + std::to_string(attempt);
    }
    if (auto moved = kit::FileManager::moveItem(path, target); !moved) {
        kit::logf("The unreadable lists base archive could not be moved aside: %s",
                  moved.error().toString().c_str());
        return std::nullopt;
    }
    return target;
}

// A launch that follows a crash between the write of an archive's temporary file and its rename finds
// that full-size hidden temporary beside the archive; nothing else would ever remove it. Nothing writes the
// archive yet at launch, so every temporary found is stale.
void removeLeftoverTemporaries(const std::string& path) {
    auto removed = kit::FileManager::removeLeftoverTemporaries(path);
    if (!removed) {
        kit::logf("The lists base archive's leftover temporaries could not be removed: %s",
                  removed.error().toString().c_str());
        return;
    }
    for (const auto& name : *removed) {
        kit::logf("Removed %s, an archive of the lists base that was never completed", name.c_str());
    }
}

}  // namespace

KIT_DEFINE_CLASS(ListsBase, "ListsBase")
KIT_REGISTER_CODING(ListsBase)

ListsBase::ListsBase() {
    addBasicTrees();
    addBasicCollections();
}

std::optional<std::string> ListsBase::listsBaseInnerEntitiesNameWithType(uint32_t type) {
    if (type >= InnerEntityNames.size()) return std::nullopt;
    return std::string(InnerEntityNames[type]);
}

void ListsBase::addBasicTrees() {
    CatalogueLock::Guard guard;
    for (InnerEntity entity : {Category, Type, UserThemes}) m_treeList[innerName(entity)] = basicTree(entity);
}

void ListsBase::addBasicCollections() {
    CatalogueLock::Guard guard;
    for (InnerEntity entity : {Saved, Favorites, Loaded}) {
        m_collectionList[innerName(entity)] = basicCollection(entity);
    }
}

// ---- lookups

std::shared_ptr<Tree> ListsBase::treeForTitle(const std::string& title) const {
    CatalogueLock::Guard guard;
    auto found = m_treeList.find(title);
    return found == m_treeList.end() ? nullptr : found->second;
}

std::shared_ptr<Collection> ListsBase::collectionForTitle(const std::string& title) const {
    CatalogueLock::Guard guard;
    auto found = m_collectionList.find(title);
    return found == m_collectionList.end() ? nullptr : found->second;
}

std::vector<std::shared_ptr<Sound>> ListsBase::soundsForIDS(const SoundIDs& ids) const {
    if (!ids) return {};
    return soundsForIDS(*ids);
}

// Keeps the order and the repeats of the given IDs and skips those the store does not hold. With
// sounds 1 and 3 known, the IDs 3, 2, 1 give sounds 3 and 1, so positions in the result need not
// match positions in the list.
std::vector<std::shared_ptr<Sound>> ListsBase::soundsForIDS(const SoundIDList& ids) const {
    CatalogueLock::Guard guard;
    std::vector<std::shared_ptr<Sound>> sounds;
    sounds.reserve(ids.size());
    for (int32_t id : ids) {
        auto found = m_soundList.find(id);
        if (found != m_soundList.end()) sounds.push_back(found->second);
    }
    return sounds;
}

uint32_t ListsBase::soundsCount() const {
    CatalogueLock::Guard guard;
    return static_cast<uint32_t>(m_soundList.size());
}

// An absent title counts as not existing, so addTheme lets untitled themes through however many
// there are.
bool ListsBase::isThemeWithTitleExists(const std::optional<std::string>& title) const {
    if (!title) return false;
    auto tree = treeForTitle(innerName(UserThemes));
    auto themes = tree ? tree->collectionsList() : nullptr;
    if (!themes) return false;
    return std::any_of(themes->begin(), themes->end(),
                       [&](const auto& entry) { return entry && entry->title() == title; });
}

bool ListsBase::isThemeTreeEmpty() const {
    auto tree = treeForTitle(innerName(UserThemes));
    auto themes = tree ? tree->collectionsList() : nullptr;
    return !themes || themes->empty();
}

// Only sounds in the Saved list are compared, and only those soundsForIDS can find, so a listed ID
// without a sound in the store does not block a title. An absent title is reported as available.
bool ListsBase::isSaveTitleAvailable(const std::optional<std::string>& title) const {
    if (!title) return true;
    auto saved = collectionForTitle(innerName(Saved));
    if (!saved) return true;
    for (const auto& sound : soundsForIDS(saved->soundsID())) {
        if (sound->title() == title) return false;
    }
    return true;
}

// ---- adding

// The feed adds every sound through here: the listener is taken under the same lock as the insertion, and
// the notice is made only when there is a listener to hear it.
void ListsBase::addSound(const std::shared_ptr<Sound>& sound) {
    if (!sound || !sound->ID()) return;
    std::shared_ptr<ListsBaseListener> listener;
    {
        CatalogueLock::Guard guard;
        m_soundList.insert_or_assign(*sound->ID(), sound);
        listener = m_listener.lock();
    }
    if (!listener) return;
    warnWhenLockHeld();
    listener->soundLoaded(sound);
}

void ListsBase::addCollection(const std::shared_ptr<Collection>& collection) {
    if (!collection || !collection->title()) return;
    const std::string& title = *collection->title();
    if (isStoreOwnedTitle(title)) {
        kit::logf("Ignored a feed collection titled \"%s\": that list is the user's own", title.c_str());
        return;
    }
    {
        CatalogueLock::Guard guard;
        // Has to be read before the assignment, after which the title is present in either case.
        // It decides between swapping the tree's old entry and appending a new one; appending on a
        // replacement could list the collection twice.
        const bool replacing = m_collectionList.contains(title);
        m_collectionList[title] = collection;
        if (replacing) {
            updateCollectionInTree(collection);
        } else {
            assignCollectionToTree(collection);
        }
    }
    send({[collection](ListsBaseListener& listener) { listener.collectionLoaded(collection); }});
}

void ListsBase::addTree(const std::shared_ptr<Tree>& tree) {
    if (!tree || !tree->title()) return;
    CatalogueLock::Guard guard;
    m_treeList[*tree->title()] = tree;
}

// With several trees matching, the last in the map's order wins.
std::shared_ptr<Tree> ListsBase::treeForTag(const std::string& tag) const {
    // Takes no lock itself: it walks the tree map relying on the guard that addCollection holds
    // around both of its callers.
    std::shared_ptr<Tree> match;
    for (const auto& [title, tree] : m_treeList) {
        if (foldedHasPrefix(title, tag)) match = tree;
    }
    return match;
}

void ListsBase::assignCollectionToTree(const std::shared_ptr<Collection>& collection) {
    const auto tag = collection->tag();
    if (!tag) return;
    auto tree = treeForTag(*tag);
    if (!tree) return;
    auto current = tree->collectionsList();
    TreeEntryList list = current ? *current : TreeEntryList{};
    list.push_back(collection);
    tree->setCollectionsList(std::move(list));
    // The tag may have been only the start of the title; from here on the collection carries the
    // tree's full title.
    collection->setTag(tree->title());
}

void ListsBase::updateCollectionInTree(const std::shared_ptr<Collection>& collection) {
    const auto tag = collection->tag();
    if (!tag) return;
    auto tree = treeForTag(*tag);
    auto current = tree ? tree->collectionsList() : nullptr;
    if (!current) return;
    auto found = std::find_if(current->begin(), current->end(), [&](const auto& entry) {
        return entry && entry->title() == collection->title();
    });
    if (found == current->end()) return;
    TreeEntryList list = *current;
    // The position found in the current list holds for the copy as well, so the replacement keeps
    // its place among the others.
    list[static_cast<size_t>(found - current->begin())] = collection;
    tree->setCollectionsList(std::move(list));
}

// ---- themes

void ListsBase::addTheme(const std::shared_ptr<Theme>& theme) {
    if (!theme) return;
    {
        CatalogueLock::Guard guard;
        // The check and the append share one guard, so two threads cannot both add a theme of the
        // same title. A duplicate leaves here without a notice.
        if (isThemeWithTitleExists(theme->title())) return;
        auto& tree = m_treeList[innerName(UserThemes)];
        if (!tree) tree = basicTree(UserThemes);
        auto current = tree->collectionsList();
        TreeEntryList list = current ? *current : TreeEntryList{};
        list.push_back(theme);
        // deleteTheme ignores a theme whose tag is null, so this tag is also what lets the theme
        // be deleted later.
        theme->setTag(kit::Value(innerName(UserThemes)));
        tree->setCollectionsList(std::move(list));
    }
    send({[theme](ListsBaseListener& listener) { listener.collectionLoaded(theme); }});
}

// Compares pointers, not titles: another Theme object with the same title is not accepted. The
// tree is left unchanged here; the listener is only told.
void ListsBase::deleteTheme(const std::shared_ptr<Theme>& theme) {
    if (!theme || theme->tag().isNull()) return;
    auto tree = treeForTitle(innerName(UserThemes));
    auto themes = tree ? tree->collectionsList() : nullptr;
    if (!themes || std::find(themes->begin(), themes->end(), theme) == themes->end()) return;
    send({[theme](ListsBaseListener& listener) { listener.themeDeleted(theme); }});
}

// ---- deleting and toggling

void ListsBase::deleteSound(const std::shared_ptr<Sound>& sound) {
    if (!sound || !sound->ID()) return;
    {
        CatalogueLock::Guard guard;
        if (!m_soundList.contains(*sound->ID())) return;
    }
    send({[sound](ListsBaseListener& listener) { listener.soundDeleted(sound); }});
}

void ListsBase::favoriteSound(const std::shared_ptr<Sound>& sound) {
    toggleInInnerCollection(sound, Favorites);
}
void ListsBase::saveSound(const std::shared_ptr<Sound>& sound) {
    toggleInInnerCollection(sound, Saved);
}
void ListsBase::loadSound(const std::shared_ptr<Sound>& sound) {
    toggleInInnerCollection(sound, Loaded);
}

void ListsBase::toggleInInnerCollection(const std::shared_ptr<Sound>& sound, InnerEntity entity) {
    Notices notices;
    {
        CatalogueLock::Guard guard;
        auto found = m_collectionList.find(innerName(entity));
        if (found == m_collectionList.end()) return;
        toggleLocked(sound, found->second, notices);
    }
    send(notices);
}

void ListsBase::toggleAddSound(const std::shared_ptr<Sound>& sound,
                               const std::shared_ptr<Collection>& collection) {
    Notices notices;
    {
        CatalogueLock::Guard guard;
        toggleLocked(sound, collection, notices);
    }
    send(notices);
}

// Must be called with the catalogue lock held, since reading the ID list, changing the copy and
// setting it back have to be one step: of two interleaved toggles, one could be lost. The notices
// are only appended, for the caller to send after releasing the lock. A missing sound, ID or
// collection appends nothing, so nothing is sent.
void ListsBase::toggleLocked(const std::shared_ptr<Sound>& sound,
                             const std::shared_ptr<Collection>& collection, Notices& notices) {
    if (!sound || !sound->ID() || !collection) return;
    const int32_t id = *sound->ID();
    auto current = collection->soundsID();
    SoundIDList list = current ? *current : SoundIDList{};
    const bool listed = std::find(list.begin(), list.end(), id) != list.end();
    if (listed) {
        // Removes every occurrence of the ID, so a list holding it twice is rid of it in a single
        // toggle.
        std::erase(list, id);
    } else {
        // New IDs go to the front, so the latest addition comes first: toggling 9 on 5, 7 gives 9,
        // 5, 7, and toggling 5 after that gives 9, 7.
        list.insert(list.begin(), id);
    }
    collection->setSoundsID(std::move(list));
    // The pointers are captured by value because the notice runs after this method has returned.
    // It comes before the sound's own notice, and by then the collection already has its new list.
    notices.push_back([collection, sound](ListsBaseListener& listener) {
        listener.updateObserverIndexesForCollection(collection, sound);
    });
    if (listed) {
        // Sent although the sound stays in the store's sound map: it has only left this
        // collection.
        notices.push_back([sound](ListsBaseListener& listener) { listener.soundDeleted(sound); });
    } else {
        notices.push_back([sound](ListsBaseListener& listener) { listener.soundLoaded(sound); });
    }
}

// ---- listener and maps

void ListsBase::send(const Notices& notices) const {
    if (notices.empty()) return;
    // One strong reference is held for the whole run of notices, so the listener cannot go away
    // between two of them. listener() takes and releases the lock by itself, so this method adds
    // no lock of its own around the calls below.
    auto listener = this->listener().lock();
    if (!listener) return;
    warnWhenLockHeld();
    for (const auto& notice : notices) notice(*listener);
}

// Only logs; the notices go out all the same. Leaving a method's own guard does not free the lock
// when a caller further up still holds it, and this is where that shows.
void ListsBase::warnWhenLockHeld() {
    if (CatalogueLock::isHeldByCurrentThread()) {
        kit::log(
            "Store notices sent while this thread holds the catalogue lock: a listener that waits for "
            "another thread may deadlock");
    }
}

kit::Weak<ListsBaseListener> ListsBase::listener() const {
    CatalogueLock::Guard guard;
    return m_listener;
}

void ListsBase::setListener(kit::Weak<ListsBaseListener> listener) {
    CatalogueLock::Guard guard;
    m_listener = std::move(listener);
}

ListsBase::SoundMap ListsBase::soundList() const {
    CatalogueLock::Guard guard;
    // The copy goes into an ordered map, so callers see the sounds by ascending ID. It shares the
    // Sound objects, so changes to a sound show through it.
    return SoundMap(m_soundList.begin(), m_soundList.end());
}

ListsBase::TreeMap ListsBase::treeList() const {
    CatalogueLock::Guard guard;
    return m_treeList;
}

ListsBase::CollectionMap ListsBase::collectionList() const {
    CatalogueLock::Guard guard;
    return m_collectionList;
}

// ---- the archive

std::string ListsBase::pathToArchive() {
    return kit::Sandbox::join(kit::Sandbox::documentsPath(), ArchiveFileName);
}

std::shared_ptr<ListsBase> ListsBase::attemptToInitWithArchive() {
    return readArchive().store;
}

ListsBase::ArchiveReading ListsBase::readArchive() {
    const std::string path = pathToArchive();
    removeLeftoverTemporaries(path);
    if (!kit::FileManager::fileExists(path)) return {};
    auto bytes = kit::FileManager::readFile(path);
    // A failed read and a failed decode end in the same error value, so both take the move-aside
    // path below.
    auto store =
        bytes ? fromArchivedData(*bytes) : kit::ErrorOr<std::shared_ptr<ListsBase>>(kit::fail(bytes.error()));
    if (store) return {*store, std::nullopt};
    // Done before the caller starts a new store, whose first archive would otherwise be written
    // over this file.
    const auto aside = moveAside(path);
    kit::logf("The lists base archive could not be read (%s); it was kept as %s and a new store begins",
              store.error().toString().c_str(), aside.value_or("(not moved)").c_str());
    return {nullptr, store.error()};
}

kit::ErrorOr<void> ListsBase::archiveBase() {
    auto bytes = archivedData();
    auto written = bytes ? kit::FileManager::writeAtomically(pathToArchive(), *bytes)
                         : kit::ErrorOr<void>(kit::fail(bytes.error()));
    if (!written) {
        kit::log(ArchiveFailedLine);
        kit::logf("The lists base archive was left as it was: %s", written.error().toString().c_str());
    }
    return written;
}

kit::ErrorOr<kit::Data> ListsBase::archivedData() const {
    // shared_from_this needs the store to be owned by a shared pointer already. The cast only
    // drops the const to put the store into a kit::Value; encodeWithCoder is itself const.
    auto self = std::const_pointer_cast<kit::Object>(shared_from_this());
    return kit::KeyedArchiver::archivedData(kit::Value(std::move(self)));
}

kit::ErrorOr<std::shared_ptr<ListsBase>> ListsBase::fromArchivedData(const kit::Data& bytes) {
    KIT_TRY(const kit::Value root, kit::KeyedUnarchiver::unarchive(bytes));
    // A readable archive with another class at its root gives null here and becomes an error, so
    // on success the pointer is never null.
    auto store = root.objectAs<ListsBase>();
    if (!store) return kit::fail(ArchiveErrorDomain, 1, "the archive's root is not a lists base");
    return store;
}

// What the maps hold is taken under the lock and encoded after it is released, so the feed thread is not
// held up for the whole write. The entities' own list fields are read under the lock one by one.
void ListsBase::encodeWithCoder(kit::KeyedArchiver& coder) const {
    kit::Dictionary trees;
    kit::Dictionary collections;
    kit::KeyedEntries sounds;
    {
        CatalogueLock::Guard guard;
        for (const auto& [title, tree] : m_treeList) trees.emplace(title, kit::Value(tree));
        for (const auto& [title, collection] : m_collectionList)
            collections.emplace(title, kit::Value(collection));
        // The sounds are archived in the order of their IDs: their handles are sorted by ID and each is
        // copied once, in that order.
        std::vector<std::pair<int32_t, const std::shared_ptr<Sound>*>> byID;
        byID.reserve(m_soundList.size());
        // These are pointers to the map's own handles, good only while the lock keeps the map
        // unchanged. That is why the sounds are copied out before the block ends.
        for (const auto& [id, sound] : m_soundList) byID.emplace_back(id, &sound);
        std::sort(byID.begin(), byID.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
        sounds.reserve(byID.size());
        for (const auto& [id, sound] : byID) sounds.emplace_back(kit::Value(int64_t{id}), kit::Value(*sound));
    }
    coder.encodeObject(kit::Value(std::move(trees)), TreeListKey);
    coder.encodeObject(kit::Value(std::move(collections)), CollectionListKey);
    coder.encodeDictionaryEntries(sounds, SoundListKey);
}

// Sound entries that are not sounds, lack an ID or have a key that is no 32-bit number are dropped here,
// before anybody holds the store; so are trees and collections of the wrong class. The basic trees and
// collections are made again should the archive lack them, since every user of the store relies on them.
std::shared_ptr<ListsBase> ListsBase::initWithCoder(kit::KeyedUnarchiver& coder) {
    // Has to start without the basic entities: emplace does not overwrite, so with the default
    // constructor the empty "Saved" would stay and the archived one would be lost.
    auto store = create(Empty{});
    if (const kit::Dictionary* trees = coder.decodeObject(TreeListKey).dictionary()) {
        for (const auto& [title, value] : *trees) {
            if (auto tree = value.objectAs<Tree>()) store->m_treeList.emplace(title, tree);
        }
    }
    if (const kit::Dictionary* collections = coder.decodeObject(CollectionListKey).dictionary()) {
        for (const auto& [title, value] : *collections) {
            if (auto collection = value.objectAs<Collection>())
                store->m_collectionList.emplace(title, collection);
        }
    }
    size_t dropped = 0;
    for (const auto& [key, value] :
         coder.decodeDictionaryEntries(SoundListKey).value_or(kit::KeyedEntries{})) {
        auto id = int32FromValue(key);
        auto sound = value.objectAs<Sound>();
        if (id && sound && sound->ID()) {
            store->m_soundList.emplace(*id, sound);
        } else {
            ++dropped;
        }
    }
    if (dropped > 0)
        kit::logf("Dropped %zu entries of the archived sound map that were not sounds with an ID", dropped);
    store->addMissingBasicEntities();
    return store;
}

// Runs without the lock, since initWithCoder has not yet handed the store to anyone. Unlike
// addBasicTrees and addBasicCollections it keeps what is there: an archive with "Saved" but no
// "Loaded" keeps its saved sounds and gains an empty "Loaded".
void ListsBase::addMissingBasicEntities() {
    for (InnerEntity entity : {Category, Type, UserThemes}) {
        if (!m_treeList.contains(innerName(entity))) m_treeList[innerName(entity)] = basicTree(entity);
    }
    for (InnerEntity entity : {Saved, Favorites, Loaded}) {
        if (!m_collectionList.contains(innerName(entity))) {
            m_collectionList[innerName(entity)] = basicCollection(entity);
        }
    }
}

}  // namespace tunavo
