// The collection list model with one section per sound type, sections and rows in catalogue order: the
// catalogue's collections and the theme sound picker. Arrivals are applied whole on the main queue;
// departures change the sections on the calling thread. Sections are guarded by the catalogue lock.
#pragma once

#include <string>
#include <unordered_map>
#include <vector>

#include "app/Catalogue/Lists/CollectionFolder.h"

namespace tunavo {

class MultiSectionCollectionFolder : public CollectionFolder {
    KIT_OBJECT(MultiSectionCollectionFolder, CollectionFolder)
public:
    void setupFolder() override;
    int64_t numberOfRowsForSection(int64_t section, bool firstTime) override;
    int64_t numberOfRowsForSection(int64_t section) override;
    int64_t numberOfSections() override;
    std::optional<std::string> titleForSection(int64_t section) override;
    std::shared_ptr<Sound> itemForSection(int64_t section, int64_t row) override;
    void replaceSound(const std::shared_ptr<Sound>& sound) override;
    void addSound(const std::shared_ptr<Sound>& sound) override;
    void deleteSound(const std::shared_ptr<Sound>& sound) override;
    // The section of the sound's type (kit::NotFound when it has none) and the row of that very object
    // in it (kit::NotFound when it is not there).
    IndexPath sectionAndRowForSound(const std::shared_ptr<Sound>& sound) override;
    bool isSoundAdded(const std::shared_ptr<Sound>& sound);
    bool isPreviousItemAvailableForItemAtSection(int64_t section, int64_t row) override;
    bool isNextItemAvailableForItemAtSection(int64_t section, int64_t row) override;
    std::optional<IndexPath> iterateItemAtSection(int64_t section, int64_t row, int64_t step) override;

    // The section names (sound types) in display order.
    std::vector<std::string> typeOrderList() const;

protected:
    MultiSectionCollectionFolder() = default;

private:
    struct Section {
        SoundRowList sounds;
        std::unordered_map<int32_t, int> ids;  // ID to the number of rows with it
    };

    void formSectionsMap(const std::vector<std::shared_ptr<Sound>>& sounds);
    void applyArrival(const std::shared_ptr<Sound>& sound);
    // All called with the catalogue lock held.
    int64_t sectionIndexLocked(const std::string& type) const;
    int64_t insertSectionWithSoundLocked(const std::shared_ptr<Sound>& sound);
    bool isSoundAddedLocked(const std::shared_ptr<Sound>& sound) const;
    const Section* sectionAtLocked(int64_t section) const;
    void insertIntoSectionLocked(Section& section, size_t row, const std::shared_ptr<Sound>& sound,
                                 int64_t position);

    std::vector<std::string> m_typeOrderList;                // catalogue lock
    std::unordered_map<std::string, Section> m_sectionsMap;  // catalogue lock
};

}  // namespace tunavo
