// The edit model of one sound theme: a working copy of the theme's slot map (slot = a collection of the
// tree "Type"), the rows the theme maker shows in its two view modes, and the commit of the map into the
// theme on save. Made by the folder dispatcher; owned by the theme maker, its sound picker and the share
// and save steps; removes its dispatcher registration when destroyed. Main thread, except addCollection,
// which the feed thread calls; fields are guarded by the catalogue lock, released before every callback.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/Catalogue/Collection.h"
#include "app/Catalogue/Lists/DispatchedThemeFolder.h"
#include "app/Catalogue/Lists/IndexPath.h"
#include "app/Catalogue/ListsBase.h"
#include "app/Catalogue/Sound.h"
#include "app/Catalogue/Theme.h"
#include "app/Catalogue/Tree.h"
#include "app/Themes/ThemeFolderDelegate.h"
#include "kit/base/Weak.h"

namespace tunavo {

class ThemeFolder : public DispatchedThemeFolder {
    KIT_OBJECT(ThemeFolder, DispatchedThemeFolder)
public:
    enum ViewMode : int32_t { FilledSlots = 0, AllSlots = 1 };

    ~ThemeFolder() override;

    void setTheme(std::shared_ptr<Theme> theme) override;
    void setBase(std::shared_ptr<ListsBase> base) override;
    void setDispatcher(std::shared_ptr<FolderDispatcher> dispatcher) override;
    void setTree(std::shared_ptr<Tree> tree) override;
    std::optional<std::string> title() const override;
    // A collection of the tree "Type" was stored; in all-slots mode the rows take the tree's slots and the
    // delegate hears of a new last row or of the replaced slot's row, both in one step on the main thread
    // (the calling thread waits for it). Feed thread or main thread; never with the catalogue lock held.
    void addCollection(const std::shared_ptr<TreeEntry>& entry) override;

    void updateFilledTypesArray();
    int64_t numberOfRowsInSection(int64_t section) const;
    int64_t numberOfSections() const { return 1; }
    // None for a row outside the current mode's rows.
    std::shared_ptr<Collection> collectionForRow(int64_t row) const;
    std::shared_ptr<Collection> collectionForTitle(const std::optional<std::string>& title) const;
    // kit::NotFound when the collection is not a row of the current mode.
    int64_t rowForCollection(const std::shared_ptr<Collection>& collection) const;
    std::shared_ptr<Sound> soundForCollection(const std::shared_ptr<Collection>& collection) const;
    void switchViewTypeTo(int32_t mode);
    // Runs the block at once on the main thread, else synchronously on the main queue.
    static void callCallbackInMainThread(const std::function<void()>& block);
    void reloadData();
    void selectSound(const std::shared_ptr<Sound>& sound, const std::shared_ptr<Collection>& collection);
    void updateCollection(const std::shared_ptr<Collection>& collection);
    void deleteSoundForCollection(const std::shared_ptr<Collection>& collection);
    void needToSave();
    void cancelSave();
    void saveTheme();
    // Takes back the last saveTheme whose theme never reached the disk: a theme it put into the store goes
    // again, a stored theme gets its earlier map back, and need-to-save is YES again, so the working map
    // is as before the save. Nothing once taken back or without a save.
    void undoSave();
    void clearUpThemeInfo();
    void setThemeTitle(const std::optional<std::string>& title);
    bool isAcceptableFolderName(const std::optional<std::string>& name) const;
    std::optional<IndexPath> nextItemIndexPathForItemInSection(int64_t section, int64_t row) const;
    std::optional<IndexPath> previousItemIndexPathForItemInSection(int64_t section, int64_t row) const;
    bool isNextItemAvailableForItemAtSection(int64_t section, int64_t row) const;
    bool isPreviousItemAvailableForItemAtSection(int64_t section, int64_t row) const;
    std::optional<std::string> archivePath() const;

    std::shared_ptr<Theme> theme() const;
    std::shared_ptr<Tree> tree() const;
    std::shared_ptr<ListsBase> base() const;
    std::shared_ptr<FolderDispatcher> dispatcher() const;
    kit::Weak<ThemeFolderDelegate> delegate() const;
    void setDelegate(kit::Weak<ThemeFolderDelegate> delegate);
    int32_t viewMode() const;
    bool isNeedToSave() const;
    std::vector<std::string> filledTypes() const;
    CollectionToSound actualCollectionToSound() const;

protected:
    ThemeFolder() = default;

private:
    void setupIfReady();
    TreeEntryList slotsLocked() const;
    void updateFilledTypesLocked();
    int64_t rowCountLocked() const;
    int64_t rowForCollectionLocked(const std::shared_ptr<Collection>& collection) const;
    std::shared_ptr<ThemeFolderDelegate> lockedDelegate() const { return delegate().lock(); }

    // Guarded by the catalogue lock.
    std::shared_ptr<Theme> m_theme;
    std::shared_ptr<Tree> m_tree;
    kit::Weak<ThemeFolderDelegate> m_delegate;
    std::shared_ptr<FolderDispatcher> m_dispatcher;
    std::shared_ptr<ListsBase> m_base;
    std::optional<std::string> m_title;
    int32_t m_viewMode = FilledSlots;
    std::vector<std::string> m_filledTypes;
    bool m_isNeedToSave = false;
    CollectionToSound m_actualCollectionToSound;
    // What the last saveTheme changed in the store, for undoSave.
    struct CommittedSave {
        bool added = false;  // the theme entered the store with it
        std::optional<CollectionToSound> previousMap;
    };
    std::optional<CommittedSave> m_lastSave;
    // The rows of all-slots mode as the delegate was last told of them: the tree's slots, taken again in
    // the main-thread step that reports a stored collection (a slot that makes the tree longer is a new
    // row, one that does not replaced a slot in place), so the rows never run ahead of their report.
    TreeEntryList m_shownSlots;
};

}  // namespace tunavo
