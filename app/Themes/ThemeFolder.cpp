/*
 * Holds the working state for editing one theme, whose slots map a collection title to a sound ID.
 * Once both theme and tree are set, the theme's map is copied, a view mode is chosen and the
 * delegate is told to reload. Rows come from a snapshot of the tree in all-slots mode and from the
 * list of filled titles otherwise. Edits change only the copied map; saveTheme writes it to the
 * theme and keeps what undoSave needs to go back. CatalogueLock guards the shared fields, and
 * methods leave the guarded block before they call the delegate.
 */
#include "app/Themes/ThemeFolder.h"

#include <algorithm>
#include <utility>

#include "app/Catalogue/CatalogueLock.h"
#include "app/Catalogue/Lists/FileTransferer.h"
#include "app/Catalogue/Lists/FolderDispatcher.h"
#include "app/Catalogue/Lists/ThemesTreeFolder.h"
#include "kit/foundation/loop/Queues.h"
#include "kit/runtime/Class.h"

namespace tunavo {

namespace {

// Both ends are included, and from greater than to gives an empty list. For 3 to 5 the result is
// rows 3, 4, 5, or 5, 4, 3 when descending.
std::vector<IndexPath> rowsInSectionZero(int64_t from, int64_t to, bool descending) {
    std::vector<IndexPath> paths;
    for (int64_t row = from; row <= to; ++row) paths.push_back({0, row});
    if (descending) std::reverse(paths.begin(), paths.end());
    return paths;
}

}  // namespace

KIT_DEFINE_CLASS(ThemeFolder, "ThemeFolder")

ThemeFolder::~ThemeFolder() {
    // Passes a raw pointer because no shared pointer to this object can be obtained any more once
    // its destructor runs.
    if (m_dispatcher) m_dispatcher->undispatchThemeFolder(this);
}

// ---- set-up

void ThemeFolder::setTheme(std::shared_ptr<Theme> theme) {
    {
        CatalogueLock::Guard guard;
        // Setting the same theme again returns before the set-up, which would overwrite unsaved
        // slot edits with the theme's own map.
        if (theme == m_theme) return;
        m_theme = std::move(theme);
        m_title = m_theme ? m_theme->title() : std::nullopt;
    }
    // Called after the guard's block has ended, because the set-up finishes with a call to the
    // delegate.
    setupIfReady();
}

void ThemeFolder::setTree(std::shared_ptr<Tree> tree) {
    {
        CatalogueLock::Guard guard;
        if (tree == m_tree) return;
        m_tree = std::move(tree);
    }
    setupIfReady();
}

// Does nothing until both parts are present, so theme and tree may be set in either order;
// whichever comes second triggers the set-up.
void ThemeFolder::setupIfReady() {
    {
        CatalogueLock::Guard guard;
        if (!m_theme || !m_tree) return;
        // Takes a copy, and a theme without a map counts as an empty one. Slot edits made since
        // the last save are replaced here.
        m_actualCollectionToSound = m_theme->collectionToSound().value_or(CollectionToSound{});
        // A theme with no sounds opens on all slots, since the filled view would have no rows; a
        // theme with at least one entry opens on the filled ones.
        m_viewMode = m_actualCollectionToSound.empty() ? AllSlots : FilledSlots;
        if (!m_actualCollectionToSound.empty()) updateFilledTypesLocked();
        m_shownSlots = slotsLocked();
    }
    reloadData();
}

// The caller must hold CatalogueLock. Returns a copy, empty when there is no tree or the tree has
// no list, so callers need no null check.
TreeEntryList ThemeFolder::slotsLocked() const {
    auto list = m_tree ? m_tree->collectionsList() : nullptr;
    return list ? *list : TreeEntryList{};
}

void ThemeFolder::updateFilledTypesArray() {
    CatalogueLock::Guard guard;
    updateFilledTypesLocked();
}

// The caller must hold the lock. Titles follow the order of the tree, not of the map: slots Alarm,
// Mail, Calls with a map holding Calls and Alarm give Alarm, Calls. A map entry whose title has no
// slot in the tree is left out.
void ThemeFolder::updateFilledTypesLocked() {
    m_filledTypes.clear();
    for (const auto& slot : slotsLocked()) {
        if (slot && slot->title() && m_actualCollectionToSound.contains(*slot->title())) {
            m_filledTypes.push_back(*slot->title());
        }
    }
}

// ---- rows

int64_t ThemeFolder::rowCountLocked() const {
    // Uses the snapshot and not the live tree, so the count changes only when this folder takes a
    // new snapshot. Any mode other than AllSlots counts the filled titles.
    return m_viewMode == AllSlots ? static_cast<int64_t>(m_shownSlots.size())
                                  : static_cast<int64_t>(m_filledTypes.size());
}

int64_t ThemeFolder::numberOfRowsInSection(int64_t) const {
    CatalogueLock::Guard guard;
    return rowCountLocked();
}

std::shared_ptr<Collection> ThemeFolder::collectionForRow(int64_t row) const {
    std::optional<std::string> title;
    std::shared_ptr<ListsBase> base;
    {
        CatalogueLock::Guard guard;
        // The range check and the access below happen under one guard, so neither the mode nor the
        // lists can change in between.
        if (row < 0 || row >= rowCountLocked()) return nullptr;
        if (m_viewMode == AllSlots)
            return kit::objectCast<Collection>(m_shownSlots[static_cast<size_t>(row)]);
        // Only the title is taken under the lock; the lookup in the store follows after the
        // guard's block.
        title = m_filledTypes[static_cast<size_t>(row)];
    }
    return collectionForTitle(title);
}

std::shared_ptr<Collection> ThemeFolder::collectionForTitle(const std::optional<std::string>& title) const {
    auto base = this->base();
    if (!title || !base) return nullptr;
    // The store may know a collection that is not a slot of this theme's tree, so the result is
    // then checked against the tree, and a collection found only in the store gives null.
    auto collection = base->collectionForTitle(*title);
    if (!collection) return nullptr;
    CatalogueLock::Guard guard;
    const auto slots = slotsLocked();
    const bool inTree = std::find(slots.begin(), slots.end(), collection) != slots.end();
    return inTree ? collection : nullptr;
}

int64_t ThemeFolder::rowForCollectionLocked(const std::shared_ptr<Collection>& collection) const {
    if (!collection) return kit::NotFound;
    // All-slots mode matches by object identity, while the filled list holds only titles and
    // matches by title. A second object with the same title is thus found in filled mode but not
    // in the other.
    if (m_viewMode == AllSlots) {
        auto found = std::find(m_shownSlots.begin(), m_shownSlots.end(), collection);
        return found == m_shownSlots.end() ? kit::NotFound : found - m_shownSlots.begin();
    }
    if (!collection->title()) return kit::NotFound;
    auto found = std::find(m_filledTypes.begin(), m_filledTypes.end(), *collection->title());
    return found == m_filledTypes.end() ? kit::NotFound : found - m_filledTypes.begin();
}

int64_t ThemeFolder::rowForCollection(const std::shared_ptr<Collection>& collection) const {
    CatalogueLock::Guard guard;
    return rowForCollectionLocked(collection);
}

std::shared_ptr<Sound> ThemeFolder::soundForCollection(const std::shared_ptr<Collection>& collection) const {
    if (!collection || !collection->title()) return nullptr;
    std::shared_ptr<ListsBase> base;
    int32_t soundID = 0;
    {
        CatalogueLock::Guard guard;
        auto found = m_actualCollectionToSound.find(*collection->title());
        // A slot without a sound and a folder without a store both end here with null.
        if (found == m_actualCollectionToSound.end() || !m_base) return nullptr;
        soundID = found->second;
        // The local copy keeps the store alive for the query below, which runs without the lock
        // even if setBase replaces the member meanwhile.
        base = m_base;
    }
    auto sounds = base->soundsForIDS(SoundIDList{soundID});
    // The map may hold an ID for which the store returns no sound; such a slot reads as having
    // none.
    return sounds.empty() ? nullptr : sounds.front();
}

// ---- the store's new slots

// The rows of all-slots mode follow the tree inside the main-thread step that reports the change: the
// store changes the tree on the feed's thread before it calls here, and a table that counted the rows on
// the main thread while that thread waited for its hop would count the new slot already, and the
// insertion that follows would not add up for it.
void ThemeFolder::addCollection(const std::shared_ptr<TreeEntry>& entry) {
    FolderDispatcher::runMainThreadStep([&] {
        int64_t firstNewRow = kit::NotFound;
        int64_t lastNewRow = kit::NotFound;
        int64_t replacedRow = kit::NotFound;
        kit::Weak<ThemeFolderDelegate> weakDelegate;
        {
            CatalogueLock::Guard guard;
            // The filled view takes its rows from another list, so a new slot changes nothing
            // there. Switching back to all slots takes a fresh snapshot and picks the slot up.
            if (m_viewMode != AllSlots) return;
            auto slots = slotsLocked();
            const auto count = static_cast<int64_t>(slots.size());
            const auto shown = static_cast<int64_t>(m_shownSlots.size());
            // A longer tree means that slots were appended since the last snapshot. With 5 rows
            // shown and 7 in the tree, the new rows are 5 and 6.
            if (count > shown) {
                firstNewRow = shown;
                lastNewRow = count - 1;
            } else {
                // The tree did not grow, so the entry stands at the place of an earlier one and
                // only its row needs a refresh. An entry that is not in the tree is ignored.
                auto found = std::find(slots.begin(), slots.end(), entry);
                if (found == slots.end()) return;
                replacedRow = found - slots.begin();
            }
            // The snapshot is replaced even when the delegate is gone, so the row count stays in
            // step with the tree for a delegate set later.
            m_shownSlots = std::move(slots);
            weakDelegate = m_delegate;
        }
        auto delegate = weakDelegate.lock();
        if (!delegate) return;
        if (replacedRow != kit::NotFound) {
            delegate->updateItemInSection(0, replacedRow);
            return;
        }
        for (int64_t row = firstNewRow; row <= lastNewRow; ++row)
            delegate->insertRow(static_cast<int32_t>(row), 0);
    });
}

// ---- view modes

void ThemeFolder::switchViewTypeTo(int32_t mode) {
    int64_t filled = 0;
    int64_t all = 0;
    {
        CatalogueLock::Guard guard;
        // Asking for the current mode must not reach the delegate, which would otherwise be told
        // of a switch that did not happen.
        if (mode == m_viewMode) return;
        m_viewMode = mode;
        filled = static_cast<int64_t>(m_filledTypes.size());
        auto slots = slotsLocked();
        all = static_cast<int64_t>(slots.size());
        if (mode == AllSlots) m_shownSlots = std::move(slots);
    }
    auto folder = std::static_pointer_cast<ThemeFolder>(shared_from_this());
    auto weakDelegate = delegate();
    // The switch is expressed as a change in length. With 3 filled of 10 slots, going to the
    // filled view deletes rows 9 down to 3, going back inserts 3 to 9, and both refresh rows 0 to
    // 2. Equal counts need only the refresh. The tests also cover more filled titles than slots,
    // since the filled list may date from an earlier state of the tree.
    const bool deleteNeeded = (mode == FilledSlots && filled < all) || (mode == AllSlots && all < filled);
    const bool insertNeeded = (mode == AllSlots && filled < all) || (mode == FilledSlots && all < filled);
    const int64_t low = std::min(filled, all);
    const int64_t high = std::max(filled, all);
    // The block uses locals by reference, so it has to finish before this method returns. It goes
    // through MainQueue::sync, and the guard has been released before that, so the main thread can
    // take the lock meanwhile.
    callCallbackInMainThread([&] {
        auto delegate = weakDelegate.lock();
        if (!delegate) return;
        delegate->viewModeSwitched(folder);
        // Descending order: removing from the bottom up leaves the indexes of the rows still to be
        // deleted unchanged.
        if (deleteNeeded) delegate->deleteItemsInIndexPaths(rowsInSectionZero(low, high - 1, true));
        if (insertNeeded) delegate->insertItemsInIndexPaths(rowsInSectionZero(low, high - 1, false));
        // The rows both modes share may now stand for different slots, so they are refreshed; with
        // no shared rows the range would be empty and the call is skipped.
        if (low != 0) delegate->updateItemsInIndexPaths(rowsInSectionZero(0, low - 1, false));
    });
}

void ThemeFolder::callCallbackInMainThread(const std::function<void()>& block) {
    kit::MainQueue::sync(block);
}

void ThemeFolder::reloadData() {
    if (auto delegate = lockedDelegate()) delegate->reloadData();
}

// ---- slot edits

void ThemeFolder::selectSound(const std::shared_ptr<Sound>& sound,
                              const std::shared_ptr<Collection>& collection) {
    // The map stores IDs under titles, so a sound without an ID or a collection without a title
    // cannot be recorded.
    if (!sound || !sound->ID() || !collection || !collection->title()) return;
    // Compared before the map is written, since afterwards the slot would already hold the new
    // sound. Choosing the sound a slot already has does not mark the theme as changed, though its
    // row is still refreshed.
    if (soundForCollection(collection) != sound) needToSave();
    {
        CatalogueLock::Guard guard;
        m_actualCollectionToSound[*collection->title()] = *sound->ID();
        updateFilledTypesLocked();
    }
    updateCollection(collection);
}

void ThemeFolder::deleteSoundForCollection(const std::shared_ptr<Collection>& collection) {
    if (!collection || !collection->title()) return;
    {
        CatalogueLock::Guard guard;
        // Erasing from an empty slot changes nothing, so the theme is not marked as changed and
        // the delegate is not called.
        if (m_actualCollectionToSound.erase(*collection->title()) == 0) return;
        m_isNeedToSave = true;
        updateFilledTypesLocked();
    }
    updateCollection(collection);
}

void ThemeFolder::updateCollection(const std::shared_ptr<Collection>& collection) {
    const int64_t row = rowForCollection(collection);
    if (auto delegate = lockedDelegate()) delegate->updateItemInSection(0, row);
}

void ThemeFolder::needToSave() {
    CatalogueLock::Guard guard;
    m_isNeedToSave = true;
}

void ThemeFolder::cancelSave() {
    CatalogueLock::Guard guard;
    m_isNeedToSave = false;
}

// ---- saving

void ThemeFolder::saveTheme() {
    auto theme = this->theme();
    auto base = this->base();
    if (!theme) return;
    // The old map is read here, before the theme gets the new one below, because undoSave restores
    // it.
    CommittedSave committed{false, theme->collectionToSound()};
    // Without a title or a store the theme is not added anywhere, but it still receives the edited
    // map.
    if (title() && base) {
        // Has to be asked before addTheme, after which the title would be found in any case. The
        // answer decides whether undoSave removes the theme again.
        committed.added = !base->isThemeWithTitleExists(title());
        base->addTheme(theme);
    }
    theme->setCollectionToSound(actualCollectionToSound());
    {
        CatalogueLock::Guard guard;
        // Only the latest save is kept, so an undo goes back one step.
        m_lastSave = std::move(committed);
    }
    clearUpThemeInfo();
    cancelSave();
}

void ThemeFolder::undoSave() {
    std::optional<CommittedSave> committed;
    {
        CatalogueLock::Guard guard;
        // Takes the record out while reading it, so a second undo without a save in between finds
        // nothing and returns.
        committed = std::exchange(m_lastSave, std::nullopt);
    }
    auto theme = this->theme();
    if (!committed || !theme) return;
    // Only the theme's own map goes back; the working copy here keeps the edits.
    theme->setCollectionToSound(committed->previousMap);
    // Through a themes list model, which takes the theme out of the store's tree and tells every themes
    // list shown.
    if (auto dispatcher = this->dispatcher(); committed->added && dispatcher)
        dispatcher->dispatchThemeTreeFolder()->hardThemeDelete(theme);
    // The working copy now differs from the theme again, so the edits count as unsaved.
    needToSave();
}

void ThemeFolder::clearUpThemeInfo() {
    auto theme = this->theme();
    if (!theme) return;
    theme->setUrl(std::nullopt);
    FileTransferer::deleteTheme(theme);
}

// Unlike the slot edits, the title goes to the theme at once, and the need-to-save flag stays as
// it is.
void ThemeFolder::setThemeTitle(const std::optional<std::string>& title) {
    CatalogueLock::Guard guard;
    m_title = title;
    if (m_theme) m_theme->setTitle(title);
}

bool ThemeFolder::isAcceptableFolderName(const std::optional<std::string>& name) const {
    auto base = this->base();
    // With no store there is nothing to collide with, so any name is accepted.
    return !base || !base->isThemeWithTitleExists(name);
}

// ---- previous and next

bool ThemeFolder::isNextItemAvailableForItemAtSection(int64_t, int64_t row) const {
    // With 5 rows, row 3 has a next one and row 4 does not; a negative row has none either. The
    // section is ignored, as the rows form a single section.
    return row >= 0 && row + 1 < numberOfRowsInSection(0);
}

bool ThemeFolder::isPreviousItemAvailableForItemAtSection(int64_t, int64_t row) const {
    // Row 0 has no previous row, and a row past the end is refused too, although the one before it
    // might exist.
    return row >= 1 && row < numberOfRowsInSection(0);
}

std::optional<IndexPath> ThemeFolder::nextItemIndexPathForItemInSection(int64_t section, int64_t row) const {
    if (!isNextItemAvailableForItemAtSection(section, row)) return std::nullopt;
    // The caller's section is handed back as given; only the row moves.
    return IndexPath{section, row + 1};
}

std::optional<IndexPath> ThemeFolder::previousItemIndexPathForItemInSection(int64_t section,
                                                                            int64_t row) const {
    if (!isPreviousItemAvailableForItemAtSection(section, row)) return std::nullopt;
    return IndexPath{section, row - 1};
}

std::optional<std::string> ThemeFolder::archivePath() const {
    auto theme = this->theme();
    return theme ? theme->archivePath() : std::nullopt;
}

// ---- accessors

std::optional<std::string> ThemeFolder::title() const {
    CatalogueLock::Guard guard;
    return m_title;
}

void ThemeFolder::setBase(std::shared_ptr<ListsBase> base) {
    CatalogueLock::Guard guard;
    // Does not start the set-up. Until a store is set, lookups by title and slot sounds give null.
    m_base = std::move(base);
}

void ThemeFolder::setDispatcher(std::shared_ptr<FolderDispatcher> dispatcher) {
    CatalogueLock::Guard guard;
    m_dispatcher = std::move(dispatcher);
}

std::shared_ptr<Theme> ThemeFolder::theme() const {
    CatalogueLock::Guard guard;
    return m_theme;
}

std::shared_ptr<Tree> ThemeFolder::tree() const {
    CatalogueLock::Guard guard;
    return m_tree;
}

std::shared_ptr<ListsBase> ThemeFolder::base() const {
    CatalogueLock::Guard guard;
    return m_base;
}

std::shared_ptr<FolderDispatcher> ThemeFolder::dispatcher() const {
    CatalogueLock::Guard guard;
    return m_dispatcher;
}

// Hands out the weak reference, so the caller has to lock it at the moment of use and accept that
// the delegate may be gone.
kit::Weak<ThemeFolderDelegate> ThemeFolder::delegate() const {
    CatalogueLock::Guard guard;
    return m_delegate;
}

void ThemeFolder::setDelegate(kit::Weak<ThemeFolderDelegate> delegate) {
    CatalogueLock::Guard guard;
    m_delegate = std::move(delegate);
}

int32_t ThemeFolder::viewMode() const {
    CatalogueLock::Guard guard;
    return m_viewMode;
}

bool ThemeFolder::isNeedToSave() const {
    CatalogueLock::Guard guard;
    return m_isNeedToSave;
}

// Returns a copy, so the caller can walk it without the lock while edits rebuild the member.
std::vector<std::string> ThemeFolder::filledTypes() const {
    CatalogueLock::Guard guard;
    return m_filledTypes;
}

CollectionToSound ThemeFolder::actualCollectionToSound() const {
    CatalogueLock::Guard guard;
    return m_actualCollectionToSound;
}

}  // namespace tunavo
