// What the screen factory and the home screen need of the catalogue browser: its two trees, the dispatcher,
// the tree it shows, and opening a collection by title. Implemented by the browsing module; main thread.
#pragma once

#include <memory>
#include <optional>
#include <string>

namespace tunavo {

class FolderDispatcher;
class TreeFolder;

class TNVBrowserScreen {
public:
    virtual ~TNVBrowserScreen() = default;
    virtual void setTypeFolder(std::shared_ptr<TreeFolder> folder) = 0;
    virtual void setCategoryFolder(std::shared_ptr<TreeFolder> folder) = 0;
    virtual void setDispatcher(std::shared_ptr<FolderDispatcher> dispatcher) = 0;
    virtual void resetCurrentFolderWith(const std::shared_ptr<TreeFolder>& folder) = 0;
    virtual std::shared_ptr<TreeFolder> categoryFolder() const = 0;
    virtual void openCollectionWithTitle(const std::optional<std::string>& title) = 0;
};

}  // namespace tunavo
