// What a tree lists: a Collection (trees "Category" and "Type") or a Theme (tree "UserThemes"). Both have a
// title and a tag; the store routes and announces either through this common base. The tag is guarded by
// the catalogue lock, since the store sets it on the feed thread while list models may read it elsewhere.
#pragma once

#include <optional>
#include <string>

#include "kit/foundation/data/Value.h"
#include "kit/runtime/Object.h"

namespace tunavo {

class TreeEntry : public kit::Object {
    KIT_OBJECT(TreeEntry, kit::Object)
public:
    const std::optional<std::string>& title() const { return m_title; }
    void setTitle(std::optional<std::string> title) { m_title = std::move(title); }

    // The tag as any value (absent is Null): a collection's is a string, a theme's any archivable value.
    kit::Value tagValue() const;
    void setTagValue(kit::Value tag);
    // The tag when it is a string, else absent; the dispatcher routes entries by it.
    std::optional<std::string> tagTitle() const;

protected:
    TreeEntry() = default;

private:
    std::optional<std::string> m_title;
    kit::Value m_tag;  // guarded by the catalogue lock
};

}  // namespace tunavo
