/*
 * Holds a model's collection, store, titles, delegate and dispatcher under the catalogue lock, and
 * answers the list questions with logged empty defaults that the kinds override. Giving it another
 * collection or store leads to setupFolder, where a kind builds its rows. Row lookups go through
 * one table from sound ID to catalogue index, rebuilt when the collection hands out a different ID
 * list. Each rebuild raises a generation number, and a row list stamped with an older number has
 * its stored positions renewed before it is searched. The user's actions take strong pointers to
 * the sound and the store, then call the store with the lock released.
 */
#include "app/Catalogue/Lists/CollectionFolder.h"

#include <algorithm>

#include "app/Catalogue/CatalogueLock.h"
#include "app/Catalogue/Lists/FolderDispatcher.h"
#include "kit/base/Log.h"
#include "kit/foundation/loop/Queues.h"
#include "kit/foundation/loop/RunLoop.h"
#include "kit/runtime/Class.h"

namespace tunavo {

namespace {

constexpr const char* NotOverriddenLine = "%s doesn't overrided";

}  // namespace

KIT_DEFINE_CLASS(CollectionFolder, "CollectionFolder")

CollectionFolder::~CollectionFolder() = default;

void CollectionFolder::logNotOverridden(const char* operation) {
    kit::logf(NotOverriddenLine, operation);
}

// ---- the dispatcher

void CollectionFolder::unsubscribeFolder() {
    auto model = self<CollectionFolder>();
    // The block owns a strong pointer, so the model outlives its screen letting go of it until the
    // dispatcher has dropped it. The dispatcher is looked up when the block runs, not when it is
    // queued, so a model without one by then does nothing.
    kit::RunLoop::current().performAfterDelay(0.0, nullptr, "unsubscribeFolder", [model] {
        if (auto dispatcher = model->dispatcher()) dispatcher->undispatchFolder(model);
    });
}

void CollectionFolder::unsubscribeFolderWithSound(int32_t soundID) {
    auto model = self<CollectionFolder>();
    kit::RunLoop::current().performAfterDelay(0.0, nullptr, "unsubscribeFolderWithSound:", [model, soundID] {
        if (auto dispatcher = model->dispatcher()) dispatcher->unsubscribeFolderWithParams({model, soundID});
    });
}

std::shared_ptr<FolderDispatcher> CollectionFolder::dispatcher() const {
    CatalogueLock::Guard guard;
    // The strong pointer returned keeps the dispatcher alive for the caller's use after the guard
    // is released.
    return m_dispatcher.lock();
}

void CollectionFolder::setDispatcher(const std::shared_ptr<FolderDispatcher>& dispatcher) {
    CatalogueLock::Guard guard;
    m_dispatcher = dispatcher;
}

void CollectionFolder::becameFavoriteFolder() {
    if (auto dispatcher = this->dispatcher()) dispatcher->setFavoriteFolder(self<CollectionFolder>());
}

void CollectionFolder::becameSavedFolder() {
    if (auto dispatcher = this->dispatcher()) dispatcher->setSavedFolder(self<CollectionFolder>());
}

void CollectionFolder::wrapUpUpdate() {
    logNotOverridden("wrapUpUpdate");
}

// ---- fields

void CollectionFolder::setCollection(std::shared_ptr<Collection> collection) {
    {
        // The guard ends before setupFolder runs, because an override takes the lock for itself
        // and may call out to its delegate. The comparison is by pointer, so a change to null also
        // counts as a change and rebuilds.
        CatalogueLock::Guard guard;
        if (collection == m_collection) return;
        m_collection = std::move(collection);
    }
    setupFolder();
}

void CollectionFolder::setBase(std::shared_ptr<ListsBase> base) {
    {
        CatalogueLock::Guard guard;
        if (base == m_base) return;
        m_base = std::move(base);
    }
    setupFolder();
}

std::shared_ptr<Collection> CollectionFolder::collection() const {
    CatalogueLock::Guard guard;
    return m_collection;
}

std::shared_ptr<ListsBase> CollectionFolder::base() const {
    CatalogueLock::Guard guard;
    return m_base;
}

std::optional<std::string> CollectionFolder::title() const {
    CatalogueLock::Guard guard;
    return m_title;
}

std::optional<std::string> CollectionFolder::titleLocal() const {
    CatalogueLock::Guard guard;
    return m_titleLocal;
}

kit::Weak<CollectionFolderDelegate> CollectionFolder::delegate() const {
    CatalogueLock::Guard guard;
    return m_delegate;
}

void CollectionFolder::setDelegate(kit::Weak<CollectionFolderDelegate> delegate) {
    CatalogueLock::Guard guard;
    m_delegate = std::move(delegate);
}

std::shared_ptr<CollectionFolderDelegate> CollectionFolder::lockedDelegate() const {
    // Yields null once the screen is gone, so callers test the result. While they hold it, the
    // screen cannot be destroyed in the middle of a callback.
    return delegate().lock();
}

// Needs the catalogue lock and a collection that is set, since m_collection is dereferenced
// unchecked. With localTitleForBoth true, title repeats the localized title; with false it takes
// the collection's own title.
void CollectionFolder::takeTitlesLocked(bool localTitleForBoth) {
    m_titleLocal = m_collection->localizedTitle();
    m_title = localTitleForBoth ? m_titleLocal : m_collection->title();
}

// ---- what the kinds supply

void CollectionFolder::setupFolder() {
    {
        CatalogueLock::Guard guard;
        // Without a collection the earlier title stays as it was.
        if (m_collection) m_title = m_collection->localizedTitle();
    }
    logNotOverridden("setupFolder");
}

std::optional<IndexPath> CollectionFolder::iterateItemAtSection(int64_t, int64_t, int64_t) {
    logNotOverridden("iterateItemAtSection:row:step:");
    return std::nullopt;
}

int64_t CollectionFolder::numberOfRowsForSection(int64_t, bool) {
    logNotOverridden("numberOfRowsForSection:firstTime:");
    return 0;
}

int64_t CollectionFolder::numberOfRowsForSection(int64_t) {
    logNotOverridden("numberOfRowsForSection:");
    return 0;
}

int64_t CollectionFolder::numberOfSections() {
    logNotOverridden("numberOfSections");
    return 0;
}

std::shared_ptr<Sound> CollectionFolder::itemForSection(int64_t, int64_t) {
    logNotOverridden("itemForSection:andRow:");
    return nullptr;
}

std::optional<std::string> CollectionFolder::titleForSection(int64_t) {
    logNotOverridden("titleForSection:");
    return std::nullopt;
}

void CollectionFolder::addSound(const std::shared_ptr<Sound>&) {
    logNotOverridden("addSound:");
}
void CollectionFolder::deleteSound(const std::shared_ptr<Sound>&) {
    logNotOverridden("deleteSound:");
}
void CollectionFolder::replaceSound(const std::shared_ptr<Sound>&) {
    logNotOverridden("replaceSound:");
}

IndexPath CollectionFolder::sectionAndRowForSound(const std::shared_ptr<Sound>&) {
    logNotOverridden("section:andRow:forSound:");
    return IndexPath::notFound();
}

// With this default, previousItemIndexPathForItemInSection returns none without reaching
// iterateItemAtSection; the next-item pair behaves alike.
bool CollectionFolder::isPreviousItemAvailableForItemAtSection(int64_t, int64_t) {
    logNotOverridden("isPreviousItemAvailableForItemAtSection:row:");
    return false;
}

bool CollectionFolder::isNextItemAvailableForItemAtSection(int64_t, int64_t) {
    logNotOverridden("isNextItemAvailableForItemAtSection:row:");
    return false;
}

// ---- row update

void CollectionFolder::updateSound(const std::shared_ptr<Sound>& sound) {
    // The replacement must come first: the lookup after it searches for this very object, which is
    // not in the rows until it has taken the place of the old one with its ID.
    replaceSound(sound);
    const IndexPath position = sectionAndRowForSound(sound);
    if (!position.isFound()) return;
    auto model = self<CollectionFolder>();
    kit::MainQueue::async([model, position] {
        // The mutex spans the callback, so a holder of delegateUpdateLock() keeps row updates out
        // meanwhile. It is not recursive, so the delegate must not lock it again from inside the
        // callback.
        std::lock_guard lock(model->m_delegateUpdateLock);
        if (auto delegate = model->lockedDelegate())
            delegate->updateItemInSection(position.section, position.row);
    });
}

// ---- catalogue order

SoundIDs CollectionFolder::soundsID() const {
    auto collection = this->collection();
    return collection ? collection->soundsID() : nullptr;
}

void CollectionFolder::syncGlobalIndexLocked() {
    SoundIDs ids = m_collection ? m_collection->soundsID() : nullptr;
    // Only the pointers are compared, so a changed list must arrive as a new object to be noticed.
    // The generation test forces the first build: a null list would otherwise equal the initial
    // null m_indexedIDs and leave the generation at 0.
    if (ids == m_indexedIDs && m_indexGeneration != 0) return;
    m_indexedIDs = ids;
    m_globalIndex.assign(ids.get());
    ++m_indexGeneration;
}

int64_t CollectionFolder::globalIndexLocked(int32_t soundID) {
    if (!m_collection) return kit::NotFound;
    syncGlobalIndexLocked();
    return m_globalIndex.find(soundID);
}

int64_t CollectionFolder::globalIndexLocked(const std::shared_ptr<Sound>& sound) {
    if (!sound || !sound->ID()) return kit::NotFound;
    return globalIndexLocked(*sound->ID());
}

void CollectionFolder::placeRowsLocked(SoundRowList& rows) {
    syncGlobalIndexLocked();
    // Rows stamped 3 while the table is at generation 4 get fresh positions and the stamp 4; a
    // second call then returns here at once.
    if (rows.positionsGeneration() == m_indexGeneration) return;
    rows.setPositions([this](const std::shared_ptr<Sound>& sound) { return globalIndexLocked(sound); });
    rows.setPositionsGeneration(m_indexGeneration);
}

void CollectionFolder::fillRowsLocked(SoundRowList& rows, const std::vector<std::shared_ptr<Sound>>& sounds) {
    // Syncing up front matters when sounds is empty: the loop would then never do it, and the rows
    // would be stamped with an outdated generation.
    syncGlobalIndexLocked();
    rows.clear();
    for (const auto& sound : sounds) rows.append(sound, globalIndexLocked(sound));
    rows.setPositionsGeneration(m_indexGeneration);
}

int64_t CollectionFolder::insertionRowForPositionLocked(int64_t position, SoundRowList& rows) {
    // Rows carry their catalogue positions, so the first row listed after the sound is found by
    // bisection while the rows stand in catalogue order (arrivals in shuffled order would otherwise cost
    // a walk over the whole list each); otherwise the rows are walked one by one.
    placeRowsLocked(rows);
    // For example, with rows at catalogue positions 2, 5 and 9, a sound at position 6 joins at row
    // 2, ahead of the 9.
    return static_cast<int64_t>(rows.rowAfter(position));
}

int64_t CollectionFolder::rowOfObjectLocked(SoundRowList& rows, const std::shared_ptr<Sound>& sound) {
    // Renewing the rows first ensures that their stored positions and the position passed to the
    // search come from the same ID list.
    placeRowsLocked(rows);
    return rows.indexOfObject(sound, globalIndexLocked(sound));
}

int64_t CollectionFolder::rowOfIDLocked(SoundRowList& rows, const std::shared_ptr<Sound>& sound) {
    if (!sound || !sound->ID()) return kit::NotFound;
    placeRowsLocked(rows);
    return rows.indexOfID(*sound->ID(), globalIndexLocked(sound));
}

// Takes the lock itself, unlike the Locked functions it relies on. A null sound, one without an
// ID, or a missing collection gives kit::NotFound.
int64_t CollectionFolder::getGlobalSoundIndex(const std::shared_ptr<Sound>& sound) {
    CatalogueLock::Guard guard;
    return globalIndexLocked(sound);
}

// ---- the user's actions

void CollectionFolder::favoriteSoundAtSection(int64_t section, int64_t row) {
    auto sound = itemForSection(section, row);
    auto base = this->base();
    if (sound && base) base->favoriteSound(sound);
}

void CollectionFolder::saveSoundAtSection(int64_t section, int64_t row) {
    auto sound = itemForSection(section, row);
    auto base = this->base();
    if (!sound || !base) return;
    base->saveSound(sound);
    // Comes after the save, so the dispatcher wraps up with the store already told. A model
    // without a dispatcher still saves.
    if (auto dispatcher = this->dispatcher()) dispatcher->wrapUpUpdate();
}

void CollectionFolder::loadSound(const std::shared_ptr<Sound>& sound) {
    auto base = this->base();
    // A sound whose ID is already in the store's Loaded collection is not requested again.
    if (!sound || !base || isSoundLoaded(sound)) return;
    base->loadSound(sound);
}

bool CollectionFolder::isSoundInInnerCollection(const std::shared_ptr<Sound>& sound,
                                                ListsBase::InnerEntity entity) const {
    if (!sound || !sound->ID()) return false;
    auto base = this->base();
    auto name = ListsBase::listsBaseInnerEntitiesNameWithType(entity);
    // Each link may be missing: the store, the entity's name, the collection or its ID list. A gap
    // leaves null for the next step, and the answer is false. Membership is decided by ID, through
    // a linear search.
    auto collection = base && name ? base->collectionForTitle(*name) : nullptr;
    auto ids = collection ? collection->soundsID() : nullptr;
    return ids && std::find(ids->begin(), ids->end(), *sound->ID()) != ids->end();
}

// Asks the store's Favorites collection; a kind may override this with a record of its own.
bool CollectionFolder::isSoundFavorite(const std::shared_ptr<Sound>& sound) {
    return isSoundInInnerCollection(sound, ListsBase::Favorites);
}

bool CollectionFolder::isSoundSaved(const std::shared_ptr<Sound>& sound) {
    return isSoundInInnerCollection(sound, ListsBase::Saved);
}

bool CollectionFolder::isSoundLoaded(const std::shared_ptr<Sound>& sound) {
    return isSoundInInnerCollection(sound, ListsBase::Loaded);
}

void CollectionFolder::hardSoundDelete(const std::shared_ptr<Sound>& sound) {
    if (!sound || !sound->ID()) return;
    auto collection = this->collection();
    if (collection) {
        // Reading, editing and writing back the list happen under one guard, so a change made by
        // another holder of the lock cannot fall between them and be lost. The edit is done on a
        // copy, and std::erase takes out every occurrence: 4, 7, 4 without 4 leaves 7.
        CatalogueLock::Guard guard;
        auto current = collection->soundsID();
        SoundIDList remaining = current ? *current : SoundIDList{};
        std::erase(remaining, *sound->ID());
        collection->setSoundsID(std::move(remaining));
    }
    // Runs after the guard's scope has closed, and also when the model has no collection.
    if (auto base = this->base()) base->deleteSound(sound);
}

// ---- previous and next

std::optional<IndexPath> CollectionFolder::previousItemIndexPathForItemInSection(int64_t section,
                                                                                 int64_t row) {
    // The availability check comes first, so a kind's iterateItemAtSection is asked for a step of
    // -1 only where it has said that a previous item exists.
    if (!isPreviousItemAvailableForItemAtSection(section, row)) return std::nullopt;
    return iterateItemAtSection(section, row, -1);
}

std::optional<IndexPath> CollectionFolder::nextItemIndexPathForItemInSection(int64_t section, int64_t row) {
    if (!isNextItemAvailableForItemAtSection(section, row)) return std::nullopt;
    return iterateItemAtSection(section, row, 1);
}

}  // namespace tunavo
