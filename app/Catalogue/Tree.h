// A titled, ordered list of tree entries: the collections of "Category" or "Type", or the themes of
// "UserThemes". The list is an immutable snapshot replaced whole under the catalogue lock. Owned by the
// store; list models hold further references.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/Catalogue/TreeEntry.h"
#include "kit/foundation/data/Coding.h"
#include "kit/runtime/Object.h"

namespace tunavo {

using TreeEntryList = std::vector<std::shared_ptr<TreeEntry>>;
using TreeEntries = std::shared_ptr<const TreeEntryList>;  // null when absent

class Tree : public kit::Object, public kit::Coding {
    KIT_OBJECT(Tree, kit::Object)
public:
    // The keyed archive: every present field under its key; a missing key or a value of another type
    // reads back as an absent field.
    void encodeWithCoder(kit::KeyedArchiver& coder) const override;
    static std::shared_ptr<Tree> initWithCoder(kit::KeyedUnarchiver& coder);

    const std::optional<std::string>& title() const { return m_title; }
    void setTitle(std::optional<std::string> title) { m_title = std::move(title); }
    // Any thread: read and replaced under the catalogue lock.
    TreeEntries collectionsList() const;
    void setCollectionsList(TreeEntries list);
    void setCollectionsList(TreeEntryList list) {
        setCollectionsList(std::make_shared<const TreeEntryList>(std::move(list)));
    }

protected:
    Tree() = default;

private:
    std::optional<std::string> m_title;
    TreeEntries m_collectionsList;  // guarded by the catalogue lock
};

}  // namespace tunavo
