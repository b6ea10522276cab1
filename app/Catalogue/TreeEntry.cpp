#include "app/Catalogue/TreeEntry.h"

#include "app/Catalogue/CatalogueLock.h"
#include "kit/runtime/Class.h"

namespace tunavo {

KIT_DEFINE_CLASS(TreeEntry, "TreeEntry")

kit::Value TreeEntry::tagValue() const {
    CatalogueLock::Guard guard;
    return m_tag;
}

void TreeEntry::setTagValue(kit::Value tag) {
    CatalogueLock::Guard guard;
    m_tag = std::move(tag);
}

std::optional<std::string> TreeEntry::tagTitle() const {
    return tagValue().asString();
}

}  // namespace tunavo
