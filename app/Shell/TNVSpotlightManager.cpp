#include "app/Shell/TNVSpotlightManager.h"

#include <mutex>
#include <utility>

#include "app/Catalogue/Collection.h"
#include "app/Catalogue/Lists/CollectionFolder.h"
#include "app/Catalogue/Lists/FolderDispatcher.h"
#include "app/Catalogue/Lists/MultiSectionCollectionFolder.h"
#include "app/Catalogue/Lists/TreeFolder.h"
#include "app/Promotion/ORNDeviceAdditions.h"
#include "app/Shell/LocalizedText.h"
#include "app/Shell/TNVControllersCreator.h"
#include "kit/base/Log.h"
#include "kit/foundation/data/Date.h"
#include "kit/foundation/loop/Queues.h"

namespace tunavo {

KIT_DEFINE_CLASS(TNVSpotlightManager, "TNVSpotlightManager")

namespace {

using kit::services::SearchableIndex;
using kit::services::SearchableItem;
using kit::services::SearchableItemAttributeSet;

std::mutex& sharedLock() {
    static std::mutex lock;
    return lock;
}

std::shared_ptr<TNVSpotlightManager>& sharedSpotlightManager() {
    static std::shared_ptr<TNVSpotlightManager> manager;
    return manager;
}

void logIndexingError(std::optional<kit::Error> error) {
    if (error) kit::logf("spotlight error:%s", error->description.c_str());
}

// The model goes back to the dispatcher that registered it, so indexing leaves the registry as it was.
void dropFolder(const std::shared_ptr<CollectionFolder>& folder) {
    if (auto dispatcher = folder->dispatcher()) dispatcher->undispatchFolder(folder);
}

}  // namespace

std::shared_ptr<TNVSpotlightManager> TNVSpotlightManager::sharedManager() {
    std::lock_guard lock(sharedLock());
    auto& manager = sharedSpotlightManager();
    if (!manager) manager = TNVSpotlightManager::create();
    return manager;
}

void TNVSpotlightManager::resetForTesting() {
    std::lock_guard lock(sharedLock());
    sharedSpotlightManager().reset();
}

TNVSpotlightManager::TNVSpotlightManager()
    : m_isAvailable(ORNDeviceAdditions::orn_systemVersionGreaterThanOrEqualTo(MinimumSystemVersion)) {}

void TNVSpotlightManager::reindexCategoriesTree(const std::shared_ptr<TreeFolder>& tree) {
    clearSpotlightIndexes();
    indexCategoriesTree(tree);
}

void TNVSpotlightManager::indexCategoriesTree(const std::shared_ptr<TreeFolder>& tree) {
    if (!m_isAvailable) return;
    auto self = std::static_pointer_cast<TNVSpotlightManager>(shared_from_this());
    // The deletion's outcome does not matter: the domain is indexed anew either way. The index answers on
    // a queue of its own; the models are borrowed and read on the main thread, where screens use them.
    SearchableIndex::defaultSearchableIndex().deleteSearchableItemsWithDomainIdentifiers(
        {DomainIdentifier}, [self, tree](std::optional<kit::Error>) mutable {
            // Moved on, so that the last reference to the model is the main thread's.
            kit::MainQueue::async([self = std::move(self), tree = std::move(tree)]() mutable {
                if (tree) self->indexTreeCollections(*tree);
                tree.reset();  // the "Category" model is released here, and with it its registration
            });
        });
}

void TNVSpotlightManager::indexTreeCollections(const TreeFolder& tree) {
    auto entries = tree.workingTreeList();
    if (!entries) return;
    for (const auto& entry : *entries) {
        auto collection = std::dynamic_pointer_cast<Collection>(entry);
        if (!collection) continue;
        auto folder = TNVControllersCreator::collectionFolderForCollection(collection);
        if (!folder) {
            kit::logf("spotlight: no list model for the collection \"%s\"",
                      collection->title().value_or("").c_str());
            continue;
        }
        indexCollectionFolder(folder);
        dropFolder(folder);
    }
}

void TNVSpotlightManager::indexCollectionFolder(const std::shared_ptr<CollectionFolder>& folder) {
    if (!m_isAvailable || !folder) return;
    std::optional<std::vector<std::string>> sections;
    if (auto multi = std::dynamic_pointer_cast<MultiSectionCollectionFolder>(folder))
        sections = multi->typeOrderList();
    if (auto attributes = searchableItemAttributeSetForCollection(folder->collection(), sections))
        indexSpotlightItemForSearch(*attributes);
}

void TNVSpotlightManager::indexSpotlightItemForSearch(const SearchableItemAttributeSet& attributes) {
    if (!m_isAvailable) return;
    if (!attributes.relatedUniqueIdentifier) {
        // Results are opened by this identifier; an item without one could never be opened.
        kit::log("spotlight: an item without an identifier is not indexed");
        return;
    }
    SearchableItem item{.uniqueIdentifier = *attributes.relatedUniqueIdentifier,
                        .domainIdentifier = DomainIdentifier,
                        .attributeSet = attributes,
                        .expirationDate = kit::Date::now().adding(ExpirationInterval)};
    SearchableIndex::defaultSearchableIndex().indexSearchableItems({std::move(item)}, logIndexingError);
}

void TNVSpotlightManager::clearSpotlightIndexes() {
    if (!m_isAvailable) return;
    SearchableIndex::defaultSearchableIndex().deleteAllSearchableItems();
}

std::optional<SearchableItemAttributeSet> TNVSpotlightManager::searchableItemAttributeSetForCollection(
    const std::shared_ptr<Collection>& collection, const std::optional<std::vector<std::string>>& sections) {
    if (!collection) return std::nullopt;
    SearchableItemAttributeSet attributes;
    attributes.contentType = kit::services::ContentTypeImage;
    attributes.title = collection->titleTranslate();
    attributes.contentDescription = localizedText(ContentDescriptionKey);
    // Without a translated title neither title is a keyword: the item is then found by its sections only.
    if (const auto& translated = collection->titleTranslate()) {
        attributes.keywords.push_back(*translated);
        if (collection->title()) attributes.keywords.push_back(*collection->title());
    }
    if (sections) attributes.keywords.insert(attributes.keywords.end(), sections->begin(), sections->end());
    attributes.relatedUniqueIdentifier = collection->title();
    return attributes;
}

}  // namespace tunavo
