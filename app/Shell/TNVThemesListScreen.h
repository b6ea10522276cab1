// What the screen factory needs of the themes list: its tree of themes, the dispatcher, and the screen as
// the tree's delegate. Implemented by the themes module; main thread.
#pragma once

#include <memory>

#include "app/Catalogue/Lists/TreeFolderDelegate.h"
#include "kit/base/Weak.h"

namespace tunavo {

class FolderDispatcher;
class ThemesTreeFolder;

class TNVThemesListScreen {
public:
    virtual ~TNVThemesListScreen() = default;
    virtual void setTreeFolder(std::shared_ptr<ThemesTreeFolder> folder) = 0;
    virtual void setDispatcher(std::shared_ptr<FolderDispatcher> dispatcher) = 0;
    // The screen as the delegate its tree reports to.
    virtual kit::Weak<TreeFolderDelegate> treeFolderDelegate() = 0;
};

}  // namespace tunavo
