// What the folder dispatcher needs of a theme edit model, which lives in a later module: the dispatcher
// makes one through the maker that module registers, sets it up and forwards to it the new collections of
// the tree "Type". The model owns its dispatcher and removes its registration when destroyed.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "kit/runtime/Object.h"

namespace tunavo {

class FolderDispatcher;
class ListsBase;
class Theme;
class Tree;
class TreeEntry;

class DispatchedThemeFolder : public kit::Object {
public:
    virtual void setTheme(std::shared_ptr<Theme> theme) = 0;
    virtual void setBase(std::shared_ptr<ListsBase> base) = 0;
    virtual void setDispatcher(std::shared_ptr<FolderDispatcher> dispatcher) = 0;
    virtual void setTree(std::shared_ptr<Tree> tree) = 0;
    virtual std::optional<std::string> title() const = 0;
    // A collection of the tree "Type" was stored. Called on the thread that changed the store.
    virtual void addCollection(const std::shared_ptr<TreeEntry>& entry) = 0;

protected:
    DispatchedThemeFolder() = default;
};

}  // namespace tunavo
