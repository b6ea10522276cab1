// The list of the user's saved sound themes by title: a tap opens the theme maker on a theme, New opens it
// on a new theme, a swipe reveals a delete button. It follows the store through its tree model, and when
// the last theme has been deleted it opens the maker on a new theme at once. Made by the screen factory;
// owned by the navigation stack; main thread.
#pragma once

#include <memory>

#include "app/Browsing/TNVCellConfig.h"
#include "app/Browsing/TNVSoundCell.h"
#include "app/Catalogue/Lists/ThemesTreeFolder.h"
#include "app/Catalogue/Lists/TreeFolderDelegate.h"
#include "app/Shell/BaseViewControllerWithCustomHeader.h"
#include "app/Shell/TNVThemesListScreen.h"
#include "app/Shell/TNVTouchTable.h"
#include "app/Themes/ThemeFolder.h"
#include "kit/runtime/Hookable.h"
#include "kit/ui/Action.h"
#include "kit/ui/TableView.h"

namespace tunavo {

class FolderDispatcher;

class ThemesCollectionViewController : public BaseViewControllerWithCustomHeader,
                                       public TreeFolderDelegate,
                                       public kit::ui::TableViewDataSource,
                                       public kit::ui::TableViewDelegate,
                                       public TNVSoundCellProtocol,
                                       public TNVThemesListScreen {
    KIT_OBJECT(ThemesCollectionViewController, BaseViewControllerWithCustomHeader)
public:
    static constexpr const char* CellIdentifier = "ThemesCollectinCell";
    static constexpr const char* CellNibName = "TNVThemeCollectionCell";

    ~ThemesCollectionViewController() override;

    // TNVThemesListScreen.
    void setTreeFolder(std::shared_ptr<ThemesTreeFolder> folder) override {
        m_treeFolder = std::move(folder);
    }
    void setDispatcher(std::shared_ptr<FolderDispatcher> dispatcher) override {
        m_dispatcher = std::move(dispatcher);
    }
    kit::Weak<TreeFolderDelegate> treeFolderDelegate() override;

    void viewDidLoad() override;
    void viewWillDisappear(bool animated) override;

    // Actions, through the class table (the statistics hooks see every call).
    void back();
    void newButtonPressed();
    void deleteButtonPressed(TNVSoundCell& cell) override;
    void pushThemeMakerWithFolder(const std::shared_ptr<ThemeFolder>& folder);

    // Table.
    int64_t numberOfSectionsInTableView(kit::ui::TableView& table) override;
    int64_t numberOfRowsInSection(kit::ui::TableView& table, int64_t section) override;
    std::shared_ptr<kit::ui::TableViewCell> cellForRowAtIndexPath(kit::ui::TableView& table,
                                                                  const kit::ui::IndexPath& path) override;
    void didSelectRowAtIndexPath(kit::ui::TableView& table, const kit::ui::IndexPath& path) override;

    // TreeFolderDelegate.
    void reloadData() override;
    void insertRow(int32_t row, int32_t section) override;
    void updateRow(int32_t row, int32_t section) override;
    void deleteThemeAtSection(int32_t section, int32_t row) override;

    std::shared_ptr<ThemesTreeFolder> treeFolder() const { return m_treeFolder; }
    std::shared_ptr<FolderDispatcher> dispatcher() const { return m_dispatcher; }
    std::shared_ptr<TNVCellConfig> cellConfig() const { return m_cellConfig; }

protected:
    ThemesCollectionViewController() = default;

private:
    static void registerMethods(const kit::runtime::Class& cls);
    std::shared_ptr<ThemesCollectionViewController> sharedSelf() {
        return std::static_pointer_cast<ThemesCollectionViewController>(shared_from_this());
    }
    std::shared_ptr<TNVTouchTable> touchTable() const;
    void backBody();
    void newButtonBody();
    void deleteButtonBody(TNVSoundCell& cell);

    std::shared_ptr<ThemesTreeFolder> m_treeFolder;
    std::shared_ptr<FolderDispatcher> m_dispatcher;
    std::shared_ptr<TNVCellConfig> m_cellConfig;
};

using ThemesListNewButtonPressed = kit::ui::ActionOp<"newButtonPressed">;
using ThemesListDeleteButtonPressed =
    kit::runtime::Op<ThemesCollectionViewController, "deleteButtonPressed:", void(TNVSoundCell&)>;

// Adds the list's hooks and its prepareToGatherStatistics to the class's table.
void addThemesCollectionStatistics(const kit::runtime::Class& cls);

}  // namespace tunavo
