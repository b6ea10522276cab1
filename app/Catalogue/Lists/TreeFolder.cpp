/*
 * Shows the entries of a tree as the rows of one section, read from a working copy of the tree's
 * list. The copy is replaced as a whole, by setupTreeListLocked or by setWorkingTreeList, so
 * changes in the tree stay unseen until then. Fields are read and written under the catalogue
 * lock, except in the destructor, and the delegate is called after the lock is released, so it can
 * read the rows back.
 */
#include "app/Catalogue/Lists/TreeFolder.h"

#include <algorithm>

#include "app/Catalogue/CatalogueLock.h"
#include "app/Catalogue/Lists/FolderDispatcher.h"
#include "kit/runtime/Class.h"

namespace tunavo {

KIT_DEFINE_CLASS(TreeFolder, "TreeFolder")

TreeFolder::~TreeFolder() {
    // The shared pointer held here keeps the dispatcher alive during the call.
    if (m_dispatcher) m_dispatcher->undispatchTreeFolder(this);
}

void TreeFolder::setTree(std::shared_ptr<Tree> tree) {
    {
        CatalogueLock::Guard guard;
        // Setting the same tree again neither refreshes the rows nor reloads the delegate;
        // setupTreeList does the refresh.
        if (tree == m_tree) return;
        m_tree = std::move(tree);
        // The title follows the tree, replacing one given through setTitle; with no tree it is
        // cleared.
        m_title = m_tree ? m_tree->title() : std::nullopt;
        setupTreeListLocked();
    }
    if (auto delegate = this->delegate().lock()) delegate->reloadData();
}

std::shared_ptr<Tree> TreeFolder::tree() const {
    CatalogueLock::Guard guard;
    return m_tree;
}

void TreeFolder::setupTreeList() {
    CatalogueLock::Guard guard;
    setupTreeListLocked();
}

// The caller holds the catalogue lock. A new list is made instead of changing the old one, so
// whoever got that from workingTreeList() can go on reading it. Without a tree the list is empty,
// not null.
void TreeFolder::setupTreeListLocked() {
    auto current = m_tree ? m_tree->collectionsList() : nullptr;
    m_workingTreeList = std::make_shared<const TreeEntryList>(current ? *current : TreeEntryList{});
}

// The caller holds the catalogue lock. Entries are matched by pointer, so an equal title on
// another object does not count.
int64_t TreeFolder::workingIndexLocked(const std::shared_ptr<TreeEntry>& entry) const {
    if (!m_workingTreeList) return kit::NotFound;
    auto found = std::find(m_workingTreeList->begin(), m_workingTreeList->end(), entry);
    return found == m_workingTreeList->end() ? kit::NotFound : found - m_workingTreeList->begin();
}

std::shared_ptr<TreeEntry> TreeFolder::collectionForTitle(const std::optional<std::string>& title) const {
    // An absent title finds nothing, rather than an entry that has no title itself.
    if (!title) return nullptr;
    CatalogueLock::Guard guard;
    if (!m_workingTreeList) return nullptr;
    auto found = std::find_if(m_workingTreeList->begin(), m_workingTreeList->end(),
                              [&](const auto& entry) { return entry && entry->title() == title; });
    return found == m_workingTreeList->end() ? nullptr : *found;
}

std::shared_ptr<TreeEntry> TreeFolder::collectionForRow(int32_t row) const {
    CatalogueLock::Guard guard;
    if (!m_workingTreeList || row < 0 || static_cast<size_t>(row) >= m_workingTreeList->size())
        return nullptr;
    return (*m_workingTreeList)[static_cast<size_t>(row)];
}

int32_t TreeFolder::numberOfRowsInSection(int32_t) const {
    CatalogueLock::Guard guard;
    return m_workingTreeList ? static_cast<int32_t>(m_workingTreeList->size()) : 0;
}

int32_t TreeFolder::numberOfSections() const {
    return 1;
}

// The working list is refreshed inside the main-thread step that reports the entry: a screen reading the
// rows on the main thread between a refresh on the store's thread and the hop would count the new entry
// already, and the insertion that follows would not add up for its table.
void TreeFolder::addCollection(const std::shared_ptr<TreeEntry>& entry) {
    // The step uses the entry by reference, so it has to finish before the caller's pointer goes
    // away.
    FolderDispatcher::runMainThreadStep([&] {
        int64_t shownRow = kit::NotFound;
        int32_t lastRow = 0;
        kit::Weak<TreeFolderDelegate> weakDelegate;
        {
            CatalogueLock::Guard guard;
            // The look-up must come before the refresh: afterwards a new entry would be found as
            // well and reported as an update.
            shownRow = workingIndexLocked(entry);
            setupTreeListLocked();
            auto current = m_tree ? m_tree->collectionsList() : nullptr;
            // A new entry is reported as the last row, so it must already stand at the end of the
            // tree's list. With three rows shown and four in the tree, row 3 is inserted.
            lastRow = static_cast<int32_t>(current ? current->size() : 0) - 1;
            weakDelegate = m_delegate;
        }
        auto delegate = weakDelegate.lock();
        if (!delegate) return;
        if (shownRow == kit::NotFound) {
            delegate->insertRow(lastRow, 0);
        } else {
            delegate->updateRow(static_cast<int32_t>(shownRow), 0);
        }
    });
}

// ---- accessors

kit::Weak<TreeFolderDelegate> TreeFolder::delegate() const {
    CatalogueLock::Guard guard;
    return m_delegate;
}

void TreeFolder::setDelegate(kit::Weak<TreeFolderDelegate> delegate) {
    CatalogueLock::Guard guard;
    m_delegate = std::move(delegate);
}

std::shared_ptr<FolderDispatcher> TreeFolder::dispatcher() const {
    CatalogueLock::Guard guard;
    return m_dispatcher;
}

void TreeFolder::setDispatcher(std::shared_ptr<FolderDispatcher> dispatcher) {
    CatalogueLock::Guard guard;
    m_dispatcher = std::move(dispatcher);
}

std::shared_ptr<ListsBase> TreeFolder::base() const {
    CatalogueLock::Guard guard;
    return m_base;
}

void TreeFolder::setBase(std::shared_ptr<ListsBase> base) {
    CatalogueLock::Guard guard;
    m_base = std::move(base);
}

std::optional<std::string> TreeFolder::title() const {
    CatalogueLock::Guard guard;
    return m_title;
}

void TreeFolder::setTitle(std::optional<std::string> title) {
    CatalogueLock::Guard guard;
    m_title = std::move(title);
}

TreeEntries TreeFolder::workingTreeList() const {
    CatalogueLock::Guard guard;
    return m_workingTreeList;
}

// The list given here serves as the rows until the next refresh from the tree replaces it.
void TreeFolder::setWorkingTreeList(TreeEntries list) {
    CatalogueLock::Guard guard;
    m_workingTreeList = std::move(list);
}

}  // namespace tunavo
