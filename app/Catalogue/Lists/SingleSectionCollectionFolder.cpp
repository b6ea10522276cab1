/*
 * Keeps a collection's sounds as one flat list of rows and counts how many rows carry each ID, so
 * membership is answered without a scan. setupFolder fills the rows; addSound queues applyArrival
 * on the main queue, and deleteSound removes on the calling thread. The counts live partly in the
 * collection's ID table, which can be rebuilt, so code that uses them goes through rowCountsLocked
 * before it changes m_soundList. Delegate calls follow once the method's guard on the catalogue
 * lock has ended.
 */
#include "app/Catalogue/Lists/SingleSectionCollectionFolder.h"

#include <algorithm>

#include "app/Catalogue/CatalogueLock.h"
#include "kit/base/Log.h"
#include "kit/foundation/loop/Queues.h"
#include "kit/foundation/system/Bundle.h"
#include "kit/runtime/Class.h"

namespace tunavo {

namespace {

constexpr const char* EmptySavedListKey = "No sounds saved yet";
constexpr const char* SoundNotFoundLine = "Failed to delete sound: sound not found in soundList";
// The platform's not-found number as a 32-bit "%i" prints it.
constexpr int NotFoundAsInt = -1;

}  // namespace

KIT_DEFINE_CLASS(SingleSectionCollectionFolder, "SingleSectionCollectionFolder")

// ---- building

void SingleSectionCollectionFolder::setupFolder() {
    std::shared_ptr<ListsBase> base;
    SoundIDs ids;
    {
        CatalogueLock::Guard guard;
        if (!m_base || !m_collection) return;
        takeTitlesLocked(false);
        // The old rows go at once, so a reader that gets in before the new ones are filled finds
        // an empty list.
        setRowsLocked({});
        base = m_base;
        ids = m_collection->soundsID();
    }
    formSectionsMap(base->soundsForIDS(ids));
}

void SingleSectionCollectionFolder::formSectionsMap(const std::vector<std::shared_ptr<Sound>>& sounds) {
    CatalogueLock::Guard guard;
    setRowsLocked(sounds);
}

// Replaces all the rows, so the counts are made afresh instead of adjusted.
void SingleSectionCollectionFolder::setRowsLocked(const std::vector<std::shared_ptr<Sound>>& sounds) {
    fillRowsLocked(m_soundList, sounds);
    recountRowsLocked(globalIndexTableLocked());
}

// A count of 0 means a listed ID without rows, while Unlisted (-1) means the table has no slot for
// the ID and the separate map has to answer.
int SingleSectionCollectionFolder::rowsWithIDLocked(int32_t id) {
    const int32_t listed = rowCountsLocked().count(id);
    if (listed != SoundIndexTable::Unlisted) return listed;
    auto found = m_unlistedRowIDs.find(id);
    return found == m_unlistedRowIDs.end() ? 0 : found->second;
}

SoundIndexTable& SingleSectionCollectionFolder::rowCountsLocked() {
    // The table is fetched before the generation is compared, so that a rebuild made by this call
    // is noticed. A rebuilt table starts with zero counts.
    SoundIndexTable& table = globalIndexTableLocked();
    if (globalIndexGenerationLocked() != m_rowCountsGeneration) recountRowsLocked(table);
    return table;
}

// Counts from m_soundList as it stands, so a caller that also adjusts a count for its own change
// must call this before making the change.
void SingleSectionCollectionFolder::recountRowsLocked(SoundIndexTable& table) {
    m_rowCountsGeneration = globalIndexGenerationLocked();
    table.clearCounts();
    m_unlistedRowIDs.clear();
    for (const auto& sound : m_soundList.sounds()) {
        if (sound->ID()) countRowsLocked(table, *sound->ID(), 1);
    }
}

// Puts the change in the table when it has the ID, otherwise in the map. An unlisted ID with two
// rows stands at 2; a delta of -2 brings it to 0 and drops the entry, so the map holds only IDs
// that have rows.
void SingleSectionCollectionFolder::countRowsLocked(SoundIndexTable& table, int32_t id, int delta) {
    if (table.addToCount(id, delta)) return;
    auto found = m_unlistedRowIDs.try_emplace(id, 0).first;
    found->second += delta;
    if (found->second <= 0) m_unlistedRowIDs.erase(found);
}

void SingleSectionCollectionFolder::insertRowLocked(int64_t row, const std::shared_ptr<Sound>& sound) {
    insertRowLocked(row, sound, globalIndexLocked(sound));
}

void SingleSectionCollectionFolder::insertRowLocked(int64_t row, const std::shared_ptr<Sound>& sound,
                                                    int64_t position) {
    placeRowsLocked(m_soundList);
    // If a recount is due, it has to happen before the insert. Afterwards it would include the new
    // row, and the added 1 below would make a single row count as 2.
    SoundIndexTable& counts = rowCountsLocked();  // the rows before this one counted
    m_soundList.insert(static_cast<size_t>(row), sound, position);
    if (sound->ID()) countRowsLocked(counts, *sound->ID(), 1);
}

void SingleSectionCollectionFolder::eraseObjectLocked(const std::shared_ptr<Sound>& sound) {
    // A recount after the erase would subtract twice: with two rows of one ID and one erased, it
    // would find 1, and the subtraction below would leave 0 although a row remains.
    SoundIndexTable& counts = rowCountsLocked();  // the rows counted before any goes
    const auto removed = m_soundList.eraseObject(sound);
    if (removed == 0 || !sound->ID()) return;
    countRowsLocked(counts, *sound->ID(), -static_cast<int>(removed));
}

// ---- reading

std::vector<std::shared_ptr<Sound>> SingleSectionCollectionFolder::soundList() const {
    CatalogueLock::Guard guard;
    return m_soundList.sounds();
}

int64_t SingleSectionCollectionFolder::totalCount(bool) {
    CatalogueLock::Guard guard;
    return static_cast<int64_t>(m_soundList.size());
}

std::shared_ptr<Sound> SingleSectionCollectionFolder::soundForRow(int64_t row) {
    CatalogueLock::Guard guard;
    if (row < 0 || row >= static_cast<int64_t>(m_soundList.size())) return nullptr;
    return m_soundList[static_cast<size_t>(row)];
}

int64_t SingleSectionCollectionFolder::numberOfRowsForSection(int64_t, bool) {
    return totalCount();
}
int64_t SingleSectionCollectionFolder::numberOfRowsForSection(int64_t) {
    return totalCount();
}
int64_t SingleSectionCollectionFolder::numberOfSections() {
    // The section exists even without rows, and its title then carries the text for an empty list.
    return 1;
}

std::shared_ptr<Sound> SingleSectionCollectionFolder::itemForSection(int64_t, int64_t row) {
    return soundForRow(row);
}

const char* SingleSectionCollectionFolder::emptyListKey() const {
    return EmptySavedListKey;
}

std::optional<std::string> SingleSectionCollectionFolder::titleForSection(int64_t) {
    if (totalCount() > 0) return std::string();
    return kit::Bundle::main()->localizedString(emptyListKey());
}

bool SingleSectionCollectionFolder::isSoundAddedLocked(const std::shared_ptr<Sound>& sound) {
    return sound && sound->ID() && rowsWithIDLocked(*sound->ID()) > 0;
}

bool SingleSectionCollectionFolder::isSoundAdded(const std::shared_ptr<Sound>& sound) {
    CatalogueLock::Guard guard;
    return isSoundAddedLocked(sound);
}

int64_t SingleSectionCollectionFolder::indexOfObjectLocked(const std::shared_ptr<Sound>& sound) {
    return rowOfObjectLocked(m_soundList, sound);
}

IndexPath SingleSectionCollectionFolder::sectionAndRowForSound(const std::shared_ptr<Sound>& sound) {
    // A sound without a type is treated as not in the list, and deleteSound applies the same test.
    if (!sound || !sound->type()) return IndexPath::notFound();
    CatalogueLock::Guard guard;
    const int64_t row = indexOfObjectLocked(sound);
    if (row == kit::NotFound) return IndexPath::notFound();
    return {0, row};
}

// ---- previous and next

bool SingleSectionCollectionFolder::isPreviousItemAvailableForItemAtSection(int64_t, int64_t row) {
    return row >= 1 && row < totalCount();
}

bool SingleSectionCollectionFolder::isNextItemAvailableForItemAtSection(int64_t, int64_t row) {
    return row >= 0 && row + 1 < totalCount();
}

std::optional<IndexPath> SingleSectionCollectionFolder::iterateItemAtSection(int64_t section, int64_t row,
                                                                             int64_t step) {
    // The count is read once, so the row and the target are checked against the same number. With
    // 3 rows, step 1 from row 1 gives row 2, and from row 2 gives nullopt.
    const int64_t count = totalCount();
    if (row < 0 || row >= count) return std::nullopt;
    const int64_t target = row + step;
    if (target < 0 || target >= count) return std::nullopt;
    return IndexPath{section, target};
}

// ---- changes

void SingleSectionCollectionFolder::replaceSound(const std::shared_ptr<Sound>& sound) {
    if (!sound || !sound->ID()) return;
    CatalogueLock::Guard guard;
    if (!isSoundAddedLocked(sound)) return;
    // Searches by ID, since the replacement may be a different object. Its ID is the same, so the
    // row counts stay right.
    const int64_t row = rowOfIDLocked(m_soundList, sound);
    if (row != kit::NotFound) m_soundList.replace(static_cast<size_t>(row), sound);
}

int64_t SingleSectionCollectionFolder::insertionRowLocked(int64_t position) {
    if (position == kit::NotFound) {
        kit::logf("%i", NotFoundAsInt);
        return kit::NotFound;
    }
    return insertionRowForPositionLocked(position, m_soundList);
}

void SingleSectionCollectionFolder::addSound(const std::shared_ptr<Sound>& sound) {
    if (!sound || !sound->type()) return;
    auto model = self<SingleSectionCollectionFolder>();
    kit::MainQueue::async([model, sound] { model->applyArrival(sound); });
}

// Inserts the sound or, when its ID already has a row, reports an update. If the same sound was
// queued twice, the second arrival takes the update path.
void SingleSectionCollectionFolder::applyArrival(const std::shared_ptr<Sound>& sound) {
    int64_t row = kit::NotFound;
    size_t countAfter = 0;
    {
        CatalogueLock::Guard guard;
        if (!isSoundAddedLocked(sound)) {
            const int64_t position = globalIndexLocked(sound);
            row = insertionRowLocked(position);
            // Leaving here keeps a sound the collection does not list from reaching the test
            // below, where kit::NotFound stands for a row that already exists.
            if (row == kit::NotFound) return;
            insertRowLocked(row, sound, position);
            // Copied under the lock, because the list may change before the delegate is called.
            countAfter = m_soundList.size();
        }
    }
    if (row == kit::NotFound) {
        updateSound(sound);
        return;
    }
    reportInsertion(row, countAfter);
}

void SingleSectionCollectionFolder::reportInsertion(int64_t row, size_t countAfter) {
    auto delegate = lockedDelegate();
    if (!delegate) return;
    delegate->insertRow(row, 0);
    // Going from no rows to one changes what titleForSection returns, so the section is refreshed
    // as well as the row inserted.
    if (countAfter == 1) delegate->updateSection(0);
}

void SingleSectionCollectionFolder::deleteSound(const std::shared_ptr<Sound>& sound) {
    if (!sound) return;
    bool stillListed = false;
    int64_t removedRow = kit::NotFound;
    bool nowEmpty = false;
    {
        CatalogueLock::Guard guard;
        // An ID the collection still lists keeps its row, and the call turns into an update.
        stillListed = sound->ID() && collectionListsLocked(*sound->ID());
        if (!stillListed) {
            // The row number is needed by the delegate and can only be found before the object is
            // erased.
            removedRow = sound->type() ? indexOfObjectLocked(sound) : kit::NotFound;
            if (removedRow == kit::NotFound) {
                kit::log(SoundNotFoundLine);
                return;
            }
            eraseObjectLocked(sound);
            nowEmpty = m_soundList.empty();
        }
    }
    if (stillListed) {
        updateSound(sound);
        return;
    }
    auto delegate = lockedDelegate();
    if (!delegate) return;
    delegate->deleteSoundInSection(0, removedRow);
    // With the last row gone the title switches to the empty-list text, the reverse of the refresh
    // in reportInsertion.
    if (nowEmpty) delegate->updateSection(0);
}

}  // namespace tunavo
