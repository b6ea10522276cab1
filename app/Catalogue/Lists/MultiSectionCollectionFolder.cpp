/*
 * Groups the sounds of a collection by type and answers a screen's questions by section and row.
 * setupFolder builds the sections; afterwards a sound comes in through addSound, which queues
 * applyArrival, or leaves through deleteSound. Two structures change together under the catalogue
 * lock: m_typeOrderList gives the order of the sections, m_sectionsMap their rows and a row count
 * per ID. A type is in one exactly when it is in the other, and a section that loses its last row
 * is removed. A change is worked out under the lock and reported to the delegate once that guard
 * has ended.
 */
#include "app/Catalogue/Lists/MultiSectionCollectionFolder.h"

#include <algorithm>

#include "app/Catalogue/CatalogueLock.h"
#include "kit/base/Log.h"
#include "kit/foundation/loop/Queues.h"
#include "kit/runtime/Class.h"

namespace tunavo {

namespace {

constexpr const char* SkipUntypedLine = "Skip nil type sound while forming sections map.. %s";
constexpr const char* NewSectionLine = "2-1 sound %s";
constexpr const char* NewSectionDoneLine = "2-2 sound %s";
constexpr const char* NewRowLine = "1-1 sound %s";
constexpr const char* NewRowDoneLine = "1-2 sound %s";

}  // namespace

KIT_DEFINE_CLASS(MultiSectionCollectionFolder, "MultiSectionCollectionFolder")

// ---- building

void MultiSectionCollectionFolder::setupFolder() {
    std::shared_ptr<ListsBase> base;
    SoundIDs ids;
    {
        CatalogueLock::Guard guard;
        if (!m_base || !m_collection) return;
        takeTitlesLocked(true);
        // Both structures are emptied together because formSectionsMap only appends: rows left
        // from an earlier setup would appear twice.
        m_typeOrderList.clear();
        m_sectionsMap.clear();
        base = m_base;
        ids = m_collection->soundsID();
    }
    // The store is asked for the sounds with the lock released, using the copies taken above;
    // formSectionsMap takes the lock again for itself.
    formSectionsMap(base->soundsForIDS(ids));
}

// Adds one row and keeps the section's ID count in step with it. The callers get the position from
// globalIndexLocked under the same hold of the lock. A sound without an ID still gets a row but is
// not counted, so isSoundAddedLocked does not find it.
void MultiSectionCollectionFolder::insertIntoSectionLocked(Section& section, size_t row,
                                                           const std::shared_ptr<Sound>& sound,
                                                           int64_t position) {
    placeRowsLocked(section.sounds);
    section.sounds.insert(row, sound, position);
    if (sound->ID()) ++section.ids[*sound->ID()];
}

// Appends the sounds in the order given, so that order decides both the sections and their rows.
// Types A, B, A give section 0 for A with two rows and section 1 for B with one.
void MultiSectionCollectionFolder::formSectionsMap(const std::vector<std::shared_ptr<Sound>>& sounds) {
    CatalogueLock::Guard guard;
    for (const auto& sound : sounds) {
        // The type is the key of the section, so a sound without one cannot be filed and is left
        // out.
        if (!sound->type()) {
            kit::logf(SkipUntypedLine, sound->description().c_str());
            continue;
        }
        auto [entry, created] = m_sectionsMap.try_emplace(*sound->type());
        if (created) m_typeOrderList.push_back(*sound->type());
        insertIntoSectionLocked(entry->second, entry->second.sounds.size(), sound, globalIndexLocked(sound));
    }
}

// ---- reading

std::vector<std::string> MultiSectionCollectionFolder::typeOrderList() const {
    CatalogueLock::Guard guard;
    return m_typeOrderList;
}

// Turns a section number into its rows by way of the type name; null when the number is out of
// range. The pointer is good only while the lock is held, since deleteSound may erase the section.
const MultiSectionCollectionFolder::Section* MultiSectionCollectionFolder::sectionAtLocked(
    int64_t section) const {
    if (section < 0 || section >= static_cast<int64_t>(m_typeOrderList.size())) return nullptr;
    auto found = m_sectionsMap.find(m_typeOrderList[static_cast<size_t>(section)]);
    return found == m_sectionsMap.end() ? nullptr : &found->second;
}

int64_t MultiSectionCollectionFolder::sectionIndexLocked(const std::string& type) const {
    auto found = std::find(m_typeOrderList.begin(), m_typeOrderList.end(), type);
    return found == m_typeOrderList.end() ? kit::NotFound : found - m_typeOrderList.begin();
}

int64_t MultiSectionCollectionFolder::numberOfRowsForSection(int64_t section, bool) {
    return numberOfRowsForSection(section);
}

int64_t MultiSectionCollectionFolder::numberOfRowsForSection(int64_t section) {
    CatalogueLock::Guard guard;
    const Section* found = sectionAtLocked(section);
    return found ? static_cast<int64_t>(found->sounds.size()) : 0;
}

int64_t MultiSectionCollectionFolder::numberOfSections() {
    CatalogueLock::Guard guard;
    return static_cast<int64_t>(m_typeOrderList.size());
}

std::optional<std::string> MultiSectionCollectionFolder::titleForSection(int64_t section) {
    CatalogueLock::Guard guard;
    if (section < 0 || section >= static_cast<int64_t>(m_typeOrderList.size())) return std::nullopt;
    return m_typeOrderList[static_cast<size_t>(section)];
}

std::shared_ptr<Sound> MultiSectionCollectionFolder::itemForSection(int64_t section, int64_t row) {
    CatalogueLock::Guard guard;
    const Section* found = sectionAtLocked(section);
    if (!found || row < 0 || row >= static_cast<int64_t>(found->sounds.size())) return nullptr;
    return found->sounds[static_cast<size_t>(row)];
}

// Membership goes by ID, not by object, and looks only in the section of the sound's present type.
// A row filed under another type is not seen.
bool MultiSectionCollectionFolder::isSoundAddedLocked(const std::shared_ptr<Sound>& sound) const {
    if (!sound || !sound->type() || !sound->ID()) return false;
    auto found = m_sectionsMap.find(*sound->type());
    return found != m_sectionsMap.end() && found->second.ids.contains(*sound->ID());
}

bool MultiSectionCollectionFolder::isSoundAdded(const std::shared_ptr<Sound>& sound) {
    CatalogueLock::Guard guard;
    return isSoundAddedLocked(sound);
}

IndexPath MultiSectionCollectionFolder::sectionAndRowForSound(const std::shared_ptr<Sound>& sound) {
    if (!sound || !sound->type()) return IndexPath::notFound();
    CatalogueLock::Guard guard;
    IndexPath position;
    position.section = sectionIndexLocked(*sound->type());
    if (position.section == kit::NotFound) return position;
    // The look-up cannot miss: the type was just found in m_typeOrderList, and the lock is still
    // held. The row may still be kit::NotFound beside a valid section, so callers have to check
    // the whole path.
    position.row = rowOfObjectLocked(m_sectionsMap.at(*sound->type()).sounds, sound);
    return position;
}

// ---- previous and next

bool MultiSectionCollectionFolder::isPreviousItemAvailableForItemAtSection(int64_t section, int64_t row) {
    if (row < 0 || row >= numberOfRowsForSection(section)) return false;
    // Any section after the first has a previous item even at row 0, because sections are not kept
    // empty.
    return section > 0 || row > 0;
}

bool MultiSectionCollectionFolder::isNextItemAvailableForItemAtSection(int64_t section, int64_t row) {
    const int64_t count = numberOfRowsForSection(section);
    if (row < 0 || row >= count) return false;
    return row + 1 < count || section + 1 < numberOfSections();
}

// Moves by step within the section and, when that leaves it, goes on to the section at section +
// step. With sections of 3 and 2 rows, step 1 from section 0, row 2 gives section 1, row 0; step
// -1 from there enters section 0 at its last row, 2. Past either end the result is nullopt.
std::optional<IndexPath> MultiSectionCollectionFolder::iterateItemAtSection(int64_t section, int64_t row,
                                                                            int64_t step) {
    CatalogueLock::Guard guard;
    const Section* current = sectionAtLocked(section);
    if (!current || row < 0 || row >= static_cast<int64_t>(current->sounds.size())) return std::nullopt;
    const int64_t target = row + step;
    if (target >= 0 && target < static_cast<int64_t>(current->sounds.size()))
        return IndexPath{section, target};
    const Section* next = sectionAtLocked(section + step);
    if (!next) return std::nullopt;
    const int64_t nextRow = step <= 0 ? static_cast<int64_t>(next->sounds.size()) - 1 : 0;
    return IndexPath{section + step, nextRow};
}

// ---- changes

void MultiSectionCollectionFolder::replaceSound(const std::shared_ptr<Sound>& sound) {
    if (!sound || !sound->type() || !sound->ID()) return;
    CatalogueLock::Guard guard;
    auto section = m_sectionsMap.find(*sound->type());
    if (section == m_sectionsMap.end()) return;
    if (!section->second.ids.contains(*sound->ID())) return;
    auto& sounds = section->second.sounds;
    // The row is looked up by ID because the new object is usually not the one in the list. The ID
    // stays the same, so the counts need no change.
    const int64_t row = rowOfIDLocked(sounds, sound);
    if (row != kit::NotFound) sounds.replace(static_cast<size_t>(row), sound);
}

// Finds where a new section belongs by comparing the sound's catalogue position with the first row
// of each section. If the sections start at positions 0, 4 and 9, a sound at 6 gives index 2,
// before the one starting at 9; a sound at 12 gives 3, the end.
int64_t MultiSectionCollectionFolder::insertSectionWithSoundLocked(const std::shared_ptr<Sound>& sound) {
    const int64_t global = globalIndexLocked(sound);
    for (size_t index = 0; index < m_typeOrderList.size(); ++index) {
        auto& sounds = m_sectionsMap.at(m_typeOrderList[index]).sounds;
        if (sounds.empty()) continue;
        placeRowsLocked(sounds);
        if (global < sounds.positionAt(0)) return static_cast<int64_t>(index);
    }
    return static_cast<int64_t>(m_typeOrderList.size());
}

void MultiSectionCollectionFolder::addSound(const std::shared_ptr<Sound>& sound) {
    // applyArrival reads the type without testing it and relies on this check.
    if (!sound || !sound->type()) return;
    auto model = self<MultiSectionCollectionFolder>();
    kit::MainQueue::async([model, sound] { model->applyArrival(sound); });
}

// Decides on the main queue whether the sound opens a section, adds a row or updates one it
// already has. The decision is made against the sections as they are now, not as they were when
// addSound was called.
void MultiSectionCollectionFolder::applyArrival(const std::shared_ptr<Sound>& sound) {
    enum class Outcome { Nothing, NewSection, NewRow, Update } outcome = Outcome::Nothing;
    IndexPath position;
    const std::string description = sound->description();
    {
        CatalogueLock::Guard guard;
        const std::string& type = *sound->type();
        // A sound its collection does not list has no place here, whatever its type.
        const int64_t global = globalIndexLocked(sound);
        if (global == kit::NotFound) return;
        if (sectionIndexLocked(type) == kit::NotFound) {
            // The index is worked out before the type enters m_typeOrderList:
            // insertSectionWithSoundLocked looks up each listed type with at(), which throws for a
            // type that has no entry in the map.
            position.section = insertSectionWithSoundLocked(sound);
            insertIntoSectionLocked(m_sectionsMap[type], 0, sound, global);
            m_typeOrderList.insert(m_typeOrderList.begin() + position.section, type);
            outcome = Outcome::NewSection;
        } else if (isSoundAddedLocked(sound)) {
            // The ID already has a row here, so a repeated arrival becomes an update instead of a
            // second row.
            outcome = Outcome::Update;
        } else {
            Section& section = m_sectionsMap.at(type);
            position.row = insertionRowForPositionLocked(global, section.sounds);
            position.section = sectionIndexLocked(type);
            insertIntoSectionLocked(section, static_cast<size_t>(position.row), sound, global);
            outcome = Outcome::NewRow;
        }
    }
    // The outcome and position were settled under the lock, which is no longer held by this method
    // when the delegate is called.
    auto delegate = lockedDelegate();
    switch (outcome) {
        case Outcome::Nothing:
            break;
        case Outcome::Update:
            updateSound(sound);
            break;
        case Outcome::NewSection:
            kit::logf(NewSectionLine, description.c_str());
            if (delegate) delegate->insertSection(position.section);
            kit::logf(NewSectionDoneLine, description.c_str());
            break;
        case Outcome::NewRow:
            kit::logf(NewRowLine, description.c_str());
            if (delegate) delegate->insertRow(position.row, position.section);
            kit::logf(NewRowDoneLine, description.c_str());
            break;
    }
}

// Removes the sound's row, and its section when that was the last row. If the collection still
// lists the ID, nothing is removed and the sound is reported as updated instead.
void MultiSectionCollectionFolder::deleteSound(const std::shared_ptr<Sound>& sound) {
    if (!sound) return;
    bool stillListed = false;
    bool sectionGone = false;
    IndexPath position;
    {
        CatalogueLock::Guard guard;
        stillListed = sound->ID() && collectionListsLocked(*sound->ID());
        if (!stillListed) {
            // The position is taken before anything is erased, because the delegate is told where
            // the row or section used to be. This call takes the catalogue lock a second time on
            // the same thread, so the lock has to be re-entrant.
            position = sectionAndRowForSound(sound);
            // A sound in no section leaves nothing to remove and nothing to report.
            if (!position.isFound()) return;
            const std::string type = *sound->type();
            Section& section = m_sectionsMap.at(type);
            const auto removed = static_cast<int>(section.sounds.eraseObject(sound));
            if (sound->ID()) {
                auto id = section.ids.find(*sound->ID());
                // Several rows can share an ID, so the entry goes only when its count reaches
                // zero. With two rows of one ID and one removed, the count falls from 2 to 1 and
                // isSoundAdded stays true.
                if (id != section.ids.end() && (id->second -= removed) <= 0) section.ids.erase(id);
            }
            // Emptiness is read before the erase below, which leaves the section reference
            // dangling.
            sectionGone = section.sounds.empty();
            if (sectionGone) {
                m_sectionsMap.erase(type);
                m_typeOrderList.erase(m_typeOrderList.begin() + position.section);
            }
        }
    }
    if (stillListed) {
        updateSound(sound);
        return;
    }
    auto delegate = lockedDelegate();
    if (!delegate) return;
    // When the section has gone, its removal is reported alone, without a row deletion inside it.
    if (sectionGone) {
        delegate->deleteSection(position.section);
    } else {
        delegate->deleteSoundInSection(position.section, position.row);
    }
}

}  // namespace tunavo
