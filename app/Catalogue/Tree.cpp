#include "app/Catalogue/Tree.h"

#include "app/Catalogue/CatalogueLock.h"
#include "app/Catalogue/EntityCoding.h"
#include "kit/foundation/data/KeyedUnarchiver.h"
#include "kit/runtime/Class.h"

namespace tunavo {

namespace {
constexpr const char* CollectionsListKey = "collectionsList";
}  // namespace

KIT_DEFINE_CLASS(Tree, "Tree")
KIT_REGISTER_CODING(Tree)

void Tree::encodeWithCoder(kit::KeyedArchiver& coder) const {
    encodeOptional(coder, m_title, TitleArchiveKey);
    if (auto list = collectionsList()) {
        kit::Array entries;
        entries.reserve(list->size());
        for (const auto& entry : *list) entries.emplace_back(entry);
        coder.encodeObject(kit::Value(std::move(entries)), CollectionsListKey);
    }
}

// Entries that are neither collections nor themes are left out of the list.
std::shared_ptr<Tree> Tree::initWithCoder(kit::KeyedUnarchiver& coder) {
    auto tree = create();
    tree->m_title = coder.decodeString(TitleArchiveKey);
    if (auto entries = coder.decodeArrayOf<TreeEntry>(CollectionsListKey)) {
        tree->setCollectionsList(std::move(*entries));
    }
    return tree;
}

TreeEntries Tree::collectionsList() const {
    CatalogueLock::Guard guard;
    return m_collectionsList;
}

void Tree::setCollectionsList(TreeEntries list) {
    CatalogueLock::Guard guard;
    m_collectionsList = std::move(list);
}

}  // namespace tunavo
