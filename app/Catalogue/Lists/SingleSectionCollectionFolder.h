// The collection list model that shows its collection as one section of rows in catalogue order: the
// lists "New" and "Popular" and the saved list. Arrivals are applied on the main queue, where their row
// and membership are decided against the list as it then stands; departures change the list on the
// calling thread. The list is guarded by the catalogue lock. Any section number means the one section.
#pragma once

#include <unordered_map>
#include <vector>

#include "app/Catalogue/Lists/CollectionFolder.h"

namespace tunavo {

class SingleSectionCollectionFolder : public CollectionFolder {
    KIT_OBJECT(SingleSectionCollectionFolder, CollectionFolder)
public:
    void setupFolder() override;
    int64_t totalCount(bool flag = false);
    std::shared_ptr<Sound> soundForRow(int64_t row);
    int64_t numberOfRowsForSection(int64_t section, bool firstTime) override;
    int64_t numberOfRowsForSection(int64_t section) override;
    int64_t numberOfSections() override;
    std::shared_ptr<Sound> itemForSection(int64_t section, int64_t row) override;
    std::optional<std::string> titleForSection(int64_t section) override;
    void replaceSound(const std::shared_ptr<Sound>& sound) override;
    void addSound(const std::shared_ptr<Sound>& sound) override;
    void deleteSound(const std::shared_ptr<Sound>& sound) override;
    IndexPath sectionAndRowForSound(const std::shared_ptr<Sound>& sound) override;
    bool isSoundAdded(const std::shared_ptr<Sound>& sound);
    bool isPreviousItemAvailableForItemAtSection(int64_t section, int64_t row) override;
    bool isNextItemAvailableForItemAtSection(int64_t section, int64_t row) override;
    std::optional<IndexPath> iterateItemAtSection(int64_t section, int64_t row, int64_t step) override;

    // A copy of the rows.
    std::vector<std::shared_ptr<Sound>> soundList() const;

protected:
    SingleSectionCollectionFolder() = default;

    // Fills the rows from the store's sounds for the collection (catalogue lock not held).
    virtual void formSectionsMap(const std::vector<std::shared_ptr<Sound>>& sounds);
    // The heading's string-table key while the list is empty.
    virtual const char* emptyListKey() const;
    // Applies an arrival on the main queue.
    void applyArrival(const std::shared_ptr<Sound>& sound);
    // The row where the sound at that catalogue position belongs; kit::NotFound when the collection does
    // not list it (catalogue lock held).
    int64_t insertionRowLocked(int64_t position);
    bool isSoundAddedLocked(const std::shared_ptr<Sound>& sound);
    int64_t indexOfObjectLocked(const std::shared_ptr<Sound>& sound);
    // Keeps the ID set of the rows with the list (catalogue lock held).
    void insertRowLocked(int64_t row, const std::shared_ptr<Sound>& sound);
    void insertRowLocked(int64_t row, const std::shared_ptr<Sound>& sound, int64_t position);
    void eraseObjectLocked(const std::shared_ptr<Sound>& sound);
    void setRowsLocked(const std::vector<std::shared_ptr<Sound>>& sounds);
    // Sends the insertion callbacks for a row now in the list.
    void reportInsertion(int64_t row, size_t countAfter);

    SoundRowList m_soundList;  // catalogue lock

private:
    // The number of rows with each ID is kept beside the ID's position in the collection's ID table (one
    // look-up per arrival finds both), and for IDs the collection does not list, in a map apart. All
    // called with the catalogue lock held.
    int rowsWithIDLocked(int32_t id);
    // The ID table with the rows counted in it: counted again when it has been rebuilt since.
    SoundIndexTable& rowCountsLocked();
    void recountRowsLocked(SoundIndexTable& table);
    void countRowsLocked(SoundIndexTable& table, int32_t id, int delta);

    std::unordered_map<int32_t, int> m_unlistedRowIDs;  // catalogue lock
    uint64_t m_rowCountsGeneration = 0;                 // catalogue lock: of the ID table counted in
};

}  // namespace tunavo
