// Makes the catalogue's categories findable in the system search: after each complete feed read the
// application's searchable items are replaced by one item per collection of the "Category" tree, identified
// by the collection's title. Does nothing on systems before 9.0. One manager for the run (sharedManager,
// safe on any thread); the indexing itself runs on the main thread, where it borrows list models from the
// screen factory and hands each back to the folder dispatcher once read.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "kit/runtime/Object.h"
#include "kit/services/SearchableIndex.h"

namespace tunavo {

class Collection;
class CollectionFolder;
class TreeFolder;

class TNVSpotlightManager : public kit::Object {
    KIT_OBJECT(TNVSpotlightManager, kit::Object)
public:
    // The domain of every item the application indexes: its reverse-domain prefix plus ".ringtones.folders".
    static constexpr const char* DomainIdentifier = "com.tunavo.ringtones.folders";
    // The string-table key of every item's description.
    static constexpr const char* ContentDescriptionKey =
        "Choose ringtones that perfectly suit your mood or any occasion.";
    // Items expire 1825 days after they were indexed.
    static constexpr double ExpirationInterval = 157680000.0;
    static constexpr const char* MinimumSystemVersion = "9.0";

    // The one manager, made on first call. Any thread.
    static std::shared_ptr<TNVSpotlightManager> sharedManager();
    // Tests: forgets the manager, so the next one reads the device's version again.
    static void resetForTesting();

    // Set once at creation: the running system is 9.0 or later.
    bool isAvailable() const { return m_isAvailable; }

    // Clears every item of the application, then indexes the tree.
    void reindexCategoriesTree(const std::shared_ptr<TreeFolder>& tree);
    // Deletes the application's domain, then (on the main thread, once the deletion is answered) indexes
    // every collection of the tree model's working list. The model is kept until then and released after.
    // Any thread.
    void indexCategoriesTree(const std::shared_ptr<TreeFolder>& tree);
    // Indexes the model's collection, with its section names when it has several sections. Main thread.
    void indexCollectionFolder(const std::shared_ptr<CollectionFolder>& folder);
    // Hands the item of these attributes to the default index; an indexing failure is logged.
    void indexSpotlightItemForSearch(const kit::services::SearchableItemAttributeSet& attributes);
    // Removes every item of the application, in all domains; nothing waits for it.
    void clearSpotlightIndexes();

    // The attributes of a collection's item; none without a collection. Main thread (reads the string
    // table).
    static std::optional<kit::services::SearchableItemAttributeSet> searchableItemAttributeSetForCollection(
        const std::shared_ptr<Collection>& collection,
        const std::optional<std::vector<std::string>>& sections);

protected:
    TNVSpotlightManager();

private:
    void indexTreeCollections(const TreeFolder& tree);

    const bool m_isAvailable;
};

}  // namespace tunavo
