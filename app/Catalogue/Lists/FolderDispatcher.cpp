/*
 * Feeds store changes to the list models behind the screens. Collection models sit in an owning
 * list and in a table from sound ID to subscribers, so they live until undispatchFolder; tree and
 * theme models are held weakly by title and remove themselves. A notice copies strong references
 * to the matching models under the catalogue lock, releases it, and only then calls them. Builders
 * take their data from the store given to setBase, so that call comes first. Methods holding the
 * lock call others that take it again, so it has to be re-entrant.
 */
#include "app/Catalogue/Lists/FolderDispatcher.h"

#include <algorithm>
#include <mutex>

#include "app/Catalogue/CatalogueLock.h"
#include "app/Catalogue/StoreArchiver.h"
#include "app/Catalogue/StoreChangeRelay.h"
#include "kit/base/Log.h"
#include "kit/base/Thread.h"
#include "kit/foundation/loop/Queues.h"
#include "kit/runtime/Class.h"

namespace tunavo {

namespace {

// Process-wide holder of the current dispatcher. It has a mutex of its own, so finding the
// dispatcher never waits for the catalogue lock.
struct ClassState {
    std::mutex mutex;
    std::shared_ptr<FolderDispatcher> current;
};

// A function-local static is built on the first call, and the language makes that safe between
// threads, so a dispatcher created during static initialisation of another file still finds it
// ready.
ClassState& classState() {
    static ClassState state;
    return state;
}

// The look-up result is dereferenced unchecked, so pass only entities that have a name. The names
// serve as tree titles and as keys of the registries.
std::string entityName(ListsBase::InnerEntity entity) {
    return *ListsBase::listsBaseInnerEntitiesNameWithType(entity);
}

// The theme edit model is a class of the themes module, built after the catalogue: it is made by name.
constexpr const char* ThemeFolderClassName = "ThemeFolder";
constexpr const char* NoThemeFolderLine = "No theme edit model can be made: %s is not available";

// Null has two causes, both logged with the same line: no class of that name is registered, or its
// instance is not a DispatchedThemeFolder. Callers must check the result.
std::shared_ptr<DispatchedThemeFolder> makeThemeFolder() {
    const auto* cls = kit::runtime::classNamed(ThemeFolderClassName);
    auto model = std::dynamic_pointer_cast<DispatchedThemeFolder>(cls ? cls->makeInstance() : nullptr);
    if (!model) kit::logf(NoThemeFolderLine, ThemeFolderClassName);
    return model;
}

// Gives both operations an empty default body, so that invoking them through the class finds a
// method when nothing has replaced it.
void registerFolderDispatcher(const kit::runtime::Class& cls) {
    kit::runtime::addMethod<WillRegisterFolder>(cls, [](FolderDispatcher&) {});
    kit::runtime::addMethod<BeforeHandedOverStep>(cls, [](const kit::runtime::Class&) {});
}

}  // namespace

KIT_DEFINE_CLASS_WITH_METHODS(FolderDispatcher, "FolderDispatcher", registerFolderDispatcher)

// ---- the current dispatcher

void FolderDispatcher::didCreate() {
    // shared_from_this needs an object already owned by a shared_ptr, so this work cannot move
    // into the constructor. A later dispatcher simply takes the place of the earlier one.
    std::lock_guard lock(classState().mutex);
    classState().current = std::static_pointer_cast<FolderDispatcher>(shared_from_this());
}

std::shared_ptr<FolderDispatcher> FolderDispatcher::currentDispatcher() {
    std::lock_guard lock(classState().mutex);
    return classState().current;
}

void FolderDispatcher::resetCurrentDispatcherForTesting() {
    // Declared before the lock guard, so it is destroyed after it: if this was the last reference,
    // the dispatcher's destructor runs with the mutex already released.
    std::shared_ptr<FolderDispatcher> previous;
    std::lock_guard lock(classState().mutex);
    previous = std::exchange(classState().current, nullptr);
}

std::shared_ptr<FolderDispatcher> FolderDispatcher::self() {
    return std::static_pointer_cast<FolderDispatcher>(shared_from_this());
}

void FolderDispatcher::willRegisterFolder() {
    kit::runtime::invoke<WillRegisterFolder>(*this);
}

void FolderDispatcher::runMainThreadStep(const std::function<void()>& step) {
    TUNAVO_ASSERT_CATALOGUE_LOCK_NOT_HELD();
    // The main thread has to run the step directly; waiting on its own queue would never end.
    if (kit::isMainThread()) {
        step();
        return;
    }
    // Capturing the step by reference is sound only because sync waits for the block. With an
    // asynchronous hand-over the reference could dangle.
    kit::MainQueue::sync([&step] {
        kit::runtime::invokeClass<BeforeHandedOverStep>(staticClass());
        step();
    });
}

// ---- the store

std::shared_ptr<ListsBase> FolderDispatcher::base() const {
    CatalogueLock::Guard guard;
    return m_base;
}

void FolderDispatcher::setBase(std::shared_ptr<ListsBase> base) {
    std::shared_ptr<ListsBase> previous;
    {
        CatalogueLock::Guard guard;
        // Setting the same store again changes nothing, and its listener is not installed a second
        // time.
        if (base == m_base) return;
        // Only the swap happens under the lock; the listener calls below run on local references
        // after it is released.
        previous = std::exchange(m_base, base);
    }
    if (previous) previous->setListener({});
    if (base) base->setListener(storeListener());
}

void FolderDispatcher::setStoreArchiver(const std::shared_ptr<StoreArchiver>& archiver) {
    // The relay gets a weak reference to the dispatcher, which owns the relay through m_relay. A
    // strong one would form a cycle and neither would be freed.
    auto relay =
        archiver
            ? StoreChangeRelay::create(
                  kit::Weak<ListsBaseListener>(std::static_pointer_cast<ListsBaseListener>(self())), archiver)
            : nullptr;
    std::shared_ptr<ListsBase> base;
    {
        CatalogueLock::Guard guard;
        m_relay = relay;
        base = m_base;
    }
    // storeListener() reads m_relay, so this has to follow the assignment above. With a null
    // archiver it yields the dispatcher itself, which puts the direct connection back.
    if (base) base->setListener(storeListener());
}

std::shared_ptr<StoreArchiver> FolderDispatcher::storeArchiver() const {
    CatalogueLock::Guard guard;
    return m_relay ? m_relay->archiver() : nullptr;
}

std::shared_ptr<ListsBaseListener> FolderDispatcher::storeListener() {
    CatalogueLock::Guard guard;
    if (m_relay) return m_relay;
    return std::static_pointer_cast<ListsBaseListener>(self());
}

// ---- notices

template <class T>
std::vector<std::shared_ptr<T>> FolderDispatcher::liveModels(
    const std::vector<Registration<T>>& registrations) {
    // Call with the catalogue lock held, since the list belongs to the registry. A model already
    // being destroyed fails to lock and is skipped, though its registration may still be listed.
    // The strong references returned keep the others alive once the lock is released.
    std::vector<std::shared_ptr<T>> models;
    models.reserve(registrations.size());
    for (const auto& registration : registrations) {
        if (auto model = registration.model.lock()) models.push_back(std::move(model));
    }
    return models;
}

void FolderDispatcher::collectionLoaded(const std::shared_ptr<TreeEntry>& entry) {
    if (!entry) return;
    // The tag title is the registry key: an entry tagged with the title of a tree reaches the
    // models dispatched under that title and no others. An untagged entry reaches none.
    const auto tag = entry->tagTitle();
    if (!tag) return;
    std::vector<std::shared_ptr<TreeFolder>> trees;
    std::vector<std::shared_ptr<DispatchedThemeFolder>> themes;
    {
        CatalogueLock::Guard guard;
        // find() rather than operator[], so that a notice for a title nobody shows does not add an
        // empty list to the map.
        if (auto found = m_treeFolderList.find(*tag); found != m_treeFolderList.end())
            trees = liveModels(found->second);
        if (auto found = m_themesFolderList.find(*tag); found != m_themesFolderList.end()) {
            themes = liveModels(found->second);
        }
    }
    // Called after the lock is released: a model may hop to the main thread through
    // runMainThreadStep, which aborts if the lock is held.
    for (const auto& tree : trees) tree->addCollection(entry);
    for (const auto& theme : themes) theme->addCollection(entry);
}

std::vector<std::shared_ptr<CollectionFolder>> FolderDispatcher::subscribersCopy(
    const std::shared_ptr<Sound>& sound) const {
    std::vector<std::shared_ptr<CollectionFolder>> models;
    // A sound that is null or has no ID has no subscribers, so its notices end here with an empty
    // list.
    if (!sound || !sound->ID()) return models;
    CatalogueLock::Guard guard;
    m_observedFolderIDs.forEach(*sound->ID(), [&](const SubscriberTable::Handle& handle) {
        if (auto model = handle.lock()) models.push_back(std::move(model));
    });
    return models;
}

void FolderDispatcher::soundLoaded(const std::shared_ptr<Sound>& sound) {
    // The walk goes over a copy, so a model that subscribes or unsubscribes while handling the
    // sound does not disturb it.
    for (const auto& model : subscribersCopy(sound)) model->addSound(sound);
}

void FolderDispatcher::soundDeleted(const std::shared_ptr<Sound>& sound) {
    for (const auto& model : subscribersCopy(sound)) model->deleteSound(sound);
}

void FolderDispatcher::themeDeleted(const std::shared_ptr<Theme>& theme) {
    for (const auto& model : treeFoldersWithTitle(entityName(ListsBase::UserThemes))) {
        // The cast is needed because dispatchTreeFolderWithTitle can register a plain TreeFolder
        // under this same title; such a model is passed over.
        if (auto themes = kit::objectCast<ThemesTreeFolder>(model)) themes->deleteTheme(theme);
    }
}

void FolderDispatcher::updateObserverIndexesForCollection(const std::shared_ptr<Collection>& collection,
                                                          const std::shared_ptr<Sound>& sound) {
    if (!sound || !sound->ID()) return;
    auto saved = savedFolder();
    // The saved folder is chosen only when it shows this very collection; in every other case,
    // including no saved folder, the favourite folder is. If the saved folder shows collection A,
    // a notice for A goes to it and a notice for B goes to the favourite folder.
    auto target = saved && saved->collection() == collection ? saved : favoriteFolder();
    if (!target) return;
    // The target's own index decides the direction: a sound it can place is added and subscribed,
    // one it cannot place is unsubscribed and deleted. Both the rows and the subscriber table
    // change, so that later notices for this ID match what the folder shows.
    if (target->getGlobalSoundIndex(sound) != kit::NotFound) {
        target->addSound(sound);
        subscribeFolderToSoundID(target, *sound->ID());
    } else {
        unsubscribeFolderToSoundID(target, *sound->ID());
        target->deleteSound(sound);
    }
}

void FolderDispatcher::wrapUpUpdate() {
    // Reaches collection models only, not tree or theme models, and runs over a copy with no lock
    // held by this method.
    for (const auto& model : collectionFolderList()) model->wrapUpUpdate();
}

// ---- collection list models

std::shared_ptr<MultiSectionCollectionFolder> FolderDispatcher::dispatchCollectionFolderWithTitle(
    const std::optional<std::string>& title) {
    // The unchecked cast holds because the maker passed here creates exactly this type; keep the
    // two in step. A null result stays null. The two builders below work the same way.
    return std::static_pointer_cast<MultiSectionCollectionFolder>(
        dispatchCollectionFolderWithTitle(title, [] { return MultiSectionCollectionFolder::create(); }));
}

std::shared_ptr<SingleSectionCollectionFolder> FolderDispatcher::dispatchSingleCollectionFolderWithTitle(
    const std::optional<std::string>& title) {
    return std::static_pointer_cast<SingleSectionCollectionFolder>(
        dispatchCollectionFolderWithTitle(title, [] { return SingleSectionCollectionFolder::create(); }));
}

std::shared_ptr<FavoritesCollectionFolder> FolderDispatcher::dispatchFavoritesCollectionFolderWithTitle(
    const std::optional<std::string>& title) {
    return std::static_pointer_cast<FavoritesCollectionFolder>(
        dispatchCollectionFolderWithTitle(title, [] { return FavoritesCollectionFolder::create(); }));
}

std::shared_ptr<CollectionFolder> FolderDispatcher::dispatchCollectionFolderWithTitle(
    const std::optional<std::string>& title, const CollectionFolderMaker& maker) {
    auto base = this->base();
    if (!title || !base) return nullptr;
    // Built and subscribed in one hold of the lock: a sound stored between the model's read of the store
    // and its subscription would otherwise reach no model, and the list would lack it for good.
    CatalogueLock::Guard guard;
    // Looked up before the maker runs, so an unknown title costs no model and leaves no
    // registration.
    auto collection = base->collectionForTitle(*title);
    if (!collection) return nullptr;
    auto model = maker();
    model->setBase(base);
    model->setCollection(collection);
    willRegisterFolder();
    // Clipping asks the model for its sound IDs to subscribe them, so it comes after the store and
    // collection are set.
    clipCollectionFolder(model);
    return model;
}

void FolderDispatcher::clipCollectionFolder(const std::shared_ptr<CollectionFolder>& folder) {
    // Makes clipping repeatable: a folder already in the registry is neither subscribed nor listed
    // twice.
    if (!folder || isSubscribedToFolder(folder)) return;
    subscribeToFolder(folder);
    CatalogueLock::Guard guard;
    // Checked again because the first check released the lock, and another thread may have listed
    // the folder since. undispatchFolder erases one entry, so the list must hold no duplicates.
    if (findFolderIndexLocked(folder.get()) == kit::NotFound) m_collectionFolderList.push_back(folder);
}

bool FolderDispatcher::isSubscribedToFolder(const std::shared_ptr<CollectionFolder>& folder) const {
    // Subscribed here means listed in the registry. A folder that was only given single sound IDs
    // through subscribeFolderToSoundID still counts as not subscribed.
    return findFolderIndex(folder) != kit::NotFound;
}

int64_t FolderDispatcher::findFolderIndex(const std::shared_ptr<CollectionFolder>& folder) const {
    if (!folder) return kit::NotFound;
    CatalogueLock::Guard guard;
    // The position is a snapshot: once the lock is released, another thread may shift it. To act
    // on an index, hold the lock and use findFolderIndexLocked, as undispatchFolder does.
    return findFolderIndexLocked(folder.get());
}

int64_t FolderDispatcher::findFolderIndexLocked(const CollectionFolder* folder) const {
    // Compares by pointer, not by content. With A, B and C listed, C gives 2 and an unlisted
    // folder gives kit::NotFound.
    auto found = std::find_if(m_collectionFolderList.begin(), m_collectionFolderList.end(),
                              [&](const auto& listed) { return listed.get() == folder; });
    return found == m_collectionFolderList.end() ? kit::NotFound : found - m_collectionFolderList.begin();
}

void FolderDispatcher::subscribeToFolder(const std::shared_ptr<CollectionFolder>& folder) {
    if (!folder) return;
    // Set even when the folder has no ID list, so it knows its dispatcher before any sound
    // arrives.
    folder->setDispatcher(self());
    auto ids = folder->soundsID();
    if (!ids) return;
    CatalogueLock::Guard guard;
    // One hold of the lock covers the whole loop, so a notice sees either none or all of these
    // subscriptions.
    for (int32_t id : *ids) subscribeLocked(folder, id);
}

void FolderDispatcher::unsubscribeToFolder(const std::shared_ptr<CollectionFolder>& folder) {
    if (!folder) return;
    folder->setDispatcher(nullptr);
    auto ids = folder->soundsID();
    if (!ids) return;
    CatalogueLock::Guard guard;
    // Removes just the IDs the folder reports now. An ID it no longer reports has to be dropped
    // singly, through unsubscribeFolderToSoundID.
    for (int32_t id : *ids) unsubscribeLocked(folder, id);
}

void FolderDispatcher::subscribeFolderToSoundID(const std::shared_ptr<CollectionFolder>& folder,
                                                int32_t soundID) {
    if (!folder) return;
    CatalogueLock::Guard guard;
    subscribeLocked(folder, soundID);
}

void FolderDispatcher::unsubscribeFolderToSoundID(const std::shared_ptr<CollectionFolder>& folder,
                                                  int32_t soundID) {
    if (!folder) return;
    CatalogueLock::Guard guard;
    unsubscribeLocked(folder, soundID);
}

void FolderDispatcher::subscribeLocked(const std::shared_ptr<CollectionFolder>& folder, int32_t soundID) {
    // Callers hold the catalogue lock. The table's handles have to be locked before use, so
    // ownership of the folder stays with m_collectionFolderList.
    m_observedFolderIDs.add(soundID, folder);
}

void FolderDispatcher::unsubscribeLocked(const std::shared_ptr<CollectionFolder>& folder, int32_t soundID) {
    m_observedFolderIDs.remove(soundID, folder);
}

void FolderDispatcher::undispatchFolder(const std::shared_ptr<CollectionFolder>& folder) {
    // The block holds strong references to the dispatcher and the folder, so both last until it
    // runs, even if the caller drops them at once.
    auto dispatcher = self();
    kit::MainQueue::async([dispatcher, folder] {
        {
            CatalogueLock::Guard guard;
            // The saved and favourite references are cleared first, since a folder may hold one of
            // these roles without being in the registry, and the check below would then return
            // early.
            if (folder && dispatcher->m_savedFolder.lock() == folder) dispatcher->m_savedFolder.reset();
            if (folder && dispatcher->m_favoriteFolder.lock() == folder) dispatcher->m_favoriteFolder.reset();
        }
        if (!folder || !dispatcher->isSubscribedToFolder(folder)) return;
        dispatcher->unsubscribeToFolder(folder);
        CatalogueLock::Guard guard;
        // The index is looked up afresh in the same hold of the lock as the erase, because the
        // list may have changed since the check. The block's own reference outlives this guard, so
        // erasing here does not destroy the folder under the lock.
        const int64_t index = dispatcher->findFolderIndexLocked(folder.get());
        if (index != kit::NotFound)
            dispatcher->m_collectionFolderList.erase(dispatcher->m_collectionFolderList.begin() + index);
    });
}

void FolderDispatcher::unsubscribeFolderWithParams(const UnsubscribeParams& params) {
    // Both parts must be present. The ID is an optional, so an ID of 0 counts as given.
    if (params.folder && params.soundID) unsubscribeFolderToSoundID(params.folder, *params.soundID);
}

// ---- tree list models and theme edit models

std::shared_ptr<Tree> FolderDispatcher::treeWithTitle(const std::string& title) {
    auto base = this->base();
    if (!base) return nullptr;
    // Asking for a missing title changes the store: the first call adds an empty tree, and later
    // calls find it. Null comes back only when no store is attached.
    if (auto tree = base->treeForTitle(title)) return tree;
    auto tree = Tree::create();
    tree->setTitle(title);
    base->addTree(tree);
    return tree;
}

std::shared_ptr<TreeFolder> FolderDispatcher::dispatchTreeFolderWithTitle(const std::string& title) {
    // Built and registered in one hold of the lock, as the collection models are: a collection the store
    // puts into the tree meanwhile is in the working list or reaches the model, never neither.
    CatalogueLock::Guard guard;
    // Unlike the collection builders, this one makes a model even without a store; its tree and
    // store are then null.
    auto model = TreeFolder::create();
    model->setTree(treeWithTitle(title));
    model->setBase(base());
    model->setDispatcher(self());
    willRegisterFolder();
    // Stores the raw pointer and a weak handle, so the caller has to keep the model alive. Several
    // models may share a title.
    m_treeFolderList[title].push_back({model.get(), model});
    return model;
}

std::shared_ptr<ThemesTreeFolder> FolderDispatcher::dispatchThemeTreeFolder() {
    const std::string title = entityName(ListsBase::UserThemes);
    auto model = ThemesTreeFolder::create();
    model->setTree(treeWithTitle(title));
    model->setBase(base());
    model->setDispatcher(self());
    CatalogueLock::Guard guard;
    // Goes into the same map as the plain tree models, so collectionLoaded, themeDeleted and
    // undispatchTreeFolder all find it there.
    m_treeFolderList[title].push_back({model.get(), model});
    return model;
}

void FolderDispatcher::undispatchTreeFolder(const TreeFolder* folder) {
    CatalogueLock::Guard guard;
    for (auto& [title, registrations] : m_treeFolderList) {
        // Matches by raw pointer because the weak handle has already expired when the destructor
        // calls this. The caller gives no title, so every list is searched; a list left empty
        // keeps its key.
        std::erase_if(registrations,
                      [&](const auto& registration) { return registration.identity == folder; });
    }
}

std::shared_ptr<DispatchedThemeFolder> FolderDispatcher::dispatchThemeFolderWithTheme(
    const std::shared_ptr<Theme>& theme) {
    auto model = makeThemeFolder();
    if (!model) return nullptr;
    // Theme edit models are all listed under the Type entity's name, so a loaded collection tagged
    // with that title reaches each live one.
    const std::string title = entityName(ListsBase::Type);
    model->setTheme(theme);
    model->setBase(base());
    model->setDispatcher(self());
    model->setTree(treeWithTitle(title));
    CatalogueLock::Guard guard;
    m_themesFolderList[title].push_back({model.get(), model});
    return model;
}

std::shared_ptr<DispatchedThemeFolder> FolderDispatcher::dispatchThemeFolderWithNewTheme() {
    auto theme = Theme::create();
    // The new theme starts with a default-constructed mapping. If no edit model can be made, null
    // is returned and the theme is dropped, as nothing here stores it.
    theme->setCollectionToSound(CollectionToSound{});
    return dispatchThemeFolderWithTheme(theme);
}

void FolderDispatcher::undispatchThemeFolder(const DispatchedThemeFolder* folder) {
    CatalogueLock::Guard guard;
    for (auto& [title, registrations] : m_themesFolderList) {
        std::erase_if(registrations,
                      [&](const auto& registration) { return registration.identity == folder; });
    }
}

int32_t FolderDispatcher::numberOfCollections() {
    // Goes through treeWithTitle, so counting on a store without this tree adds it. No store or no
    // list gives 0.
    auto tree = treeWithTitle(entityName(ListsBase::Type));
    auto list = tree ? tree->collectionsList() : nullptr;
    return list ? static_cast<int32_t>(list->size()) : 0;
}

// ---- accessors

std::vector<std::shared_ptr<CollectionFolder>> FolderDispatcher::collectionFolderList() const {
    CatalogueLock::Guard guard;
    return m_collectionFolderList;
}

std::vector<std::shared_ptr<CollectionFolder>> FolderDispatcher::subscribersOfSoundID(int32_t soundID) const {
    // A throwaway sound carrying just the ID lets this share subscribersCopy with the real
    // notices, so both see the same live subscribers.
    auto probe = Sound::create();
    probe->setID(soundID);
    return subscribersCopy(probe);
}

std::vector<std::shared_ptr<TreeFolder>> FolderDispatcher::treeFoldersWithTitle(
    const std::string& title) const {
    CatalogueLock::Guard guard;
    auto found = m_treeFolderList.find(title);
    return found == m_treeFolderList.end() ? std::vector<std::shared_ptr<TreeFolder>>{}
                                           : liveModels(found->second);
}

std::vector<std::shared_ptr<DispatchedThemeFolder>> FolderDispatcher::themeFoldersWithTitle(
    const std::string& title) const {
    CatalogueLock::Guard guard;
    auto found = m_themesFolderList.find(title);
    return found == m_themesFolderList.end() ? std::vector<std::shared_ptr<DispatchedThemeFolder>>{}
                                             : liveModels(found->second);
}

std::shared_ptr<CollectionFolder> FolderDispatcher::favoriteFolder() const {
    CatalogueLock::Guard guard;
    // Null once the folder is gone, or if none was set: the role does not keep the folder alive.
    return m_favoriteFolder.lock();
}

void FolderDispatcher::setFavoriteFolder(const std::shared_ptr<CollectionFolder>& folder) {
    CatalogueLock::Guard guard;
    // Only records the role; it neither registers nor subscribes the folder. Passing null clears
    // it.
    m_favoriteFolder = folder;
}

std::shared_ptr<CollectionFolder> FolderDispatcher::savedFolder() const {
    CatalogueLock::Guard guard;
    return m_savedFolder.lock();
}

void FolderDispatcher::setSavedFolder(const std::shared_ptr<CollectionFolder>& folder) {
    CatalogueLock::Guard guard;
    // Held weakly like the favourite folder. updateObserverIndexesForCollection tries this one
    // first.
    m_savedFolder = folder;
}

}  // namespace tunavo
