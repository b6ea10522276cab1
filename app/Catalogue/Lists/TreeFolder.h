// The list model over one Tree of the store: one section whose rows are the tree's entries, held in a
// working copy, told of every entry the store newly adds to the tree. Made by the folder dispatcher on any
// thread; owned by its screen (or the search indexing job), never by the dispatcher, whose registration it
// removes when destroyed. The fields are guarded by the catalogue lock; a new entry refreshes the working
// list and reaches the delegate in one synchronous step on the main thread, with the lock released.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "app/Catalogue/Lists/TreeFolderDelegate.h"
#include "app/Catalogue/ListsBase.h"
#include "app/Catalogue/Tree.h"
#include "kit/base/Weak.h"
#include "kit/runtime/Object.h"

namespace tunavo {

class FolderDispatcher;

class TreeFolder : public kit::Object {
    KIT_OBJECT(TreeFolder, kit::Object)
public:
    ~TreeFolder() override;

    // Another tree (by identity): takes its title, refreshes the working list and asks for a reload.
    void setTree(std::shared_ptr<Tree> tree);
    std::shared_ptr<Tree> tree() const;
    // The working list becomes the tree's current list.
    void setupTreeList();
    std::shared_ptr<TreeEntry> collectionForTitle(const std::optional<std::string>& title) const;
    // None for a row outside the working list.
    std::shared_ptr<TreeEntry> collectionForRow(int32_t row) const;
    int32_t numberOfRowsInSection(int32_t section) const;
    int32_t numberOfSections() const;
    // The store added this entry to the tree. Called on the thread that changed the store; returns once
    // the main thread has refreshed the working list and delivered the delegate call.
    void addCollection(const std::shared_ptr<TreeEntry>& entry);

    kit::Weak<TreeFolderDelegate> delegate() const;
    void setDelegate(kit::Weak<TreeFolderDelegate> delegate);
    std::shared_ptr<FolderDispatcher> dispatcher() const;
    void setDispatcher(std::shared_ptr<FolderDispatcher> dispatcher);
    std::shared_ptr<ListsBase> base() const;
    void setBase(std::shared_ptr<ListsBase> base);
    std::optional<std::string> title() const;
    void setTitle(std::optional<std::string> title);
    TreeEntries workingTreeList() const;
    void setWorkingTreeList(TreeEntries list);

protected:
    TreeFolder() = default;

    void setupTreeListLocked();
    int64_t workingIndexLocked(const std::shared_ptr<TreeEntry>& entry) const;

    // Guarded by the catalogue lock.
    kit::Weak<TreeFolderDelegate> m_delegate;
    std::shared_ptr<Tree> m_tree;
    std::shared_ptr<FolderDispatcher> m_dispatcher;
    std::shared_ptr<ListsBase> m_base;
    std::optional<std::string> m_title;
    TreeEntries m_workingTreeList;
};

}  // namespace tunavo
