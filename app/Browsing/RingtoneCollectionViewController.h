// The catalogue browser: a table of the collections of the tree "Type" or of the tree "Category", switched
// by two header buttons; a row opens the sound-list screen of its collection. Exactly one of the two tree
// models is on show and has the browser as delegate. Made by the screen factory with both models; owned
// by the navigation stack; main thread.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "app/Browsing/TNVCellConfig.h"
#include "app/Catalogue/Collection.h"
#include "app/Catalogue/Lists/FolderDispatcher.h"
#include "app/Catalogue/Lists/TreeFolder.h"
#include "app/Shell/BaseViewControllerWithCustomHeader.h"
#include "app/Shell/TNVBrowserScreen.h"
#include "kit/runtime/Hookable.h"
#include "kit/ui/Action.h"
#include "kit/ui/TableView.h"

namespace tunavo {

class RingtoneCollectionViewController : public BaseViewControllerWithCustomHeader,
                                         public TNVBrowserScreen,
                                         public TreeFolderDelegate,
                                         public kit::ui::TableViewDataSource,
                                         public kit::ui::TableViewDelegate {
    KIT_OBJECT(RingtoneCollectionViewController, BaseViewControllerWithCustomHeader)
public:
    static constexpr const char* CellReuseIdentifier = "RingtoneCollectinCell";
    static constexpr const char* TypeKey = "Type";
    static constexpr const char* CategoryKey = "Category";

    ~RingtoneCollectionViewController() override;

    void viewDidLoad() override;
    // Measured: dispatched through the class table (the header buttons send them as actions).
    void displayTypeList();
    void displayCategoryList();
    void resetCurrentFolderWith(const std::shared_ptr<TreeFolder>& folder) override;
    void resetHeaderButtonsForFolder(const std::shared_ptr<TreeFolder>& folder);
    void openCollectionWithTitle(const std::optional<std::string>& title) override;
    // Pushes the collection's list screen, made by the screen factory (so its hooks see every opening).
    void openCollection(const std::shared_ptr<Collection>& collection);
    void back();

    int64_t numberOfSectionsInTableView(kit::ui::TableView& table) override;
    int64_t numberOfRowsInSection(kit::ui::TableView& table, int64_t section) override;
    std::shared_ptr<kit::ui::TableViewCell> cellForRowAtIndexPath(kit::ui::TableView& table,
                                                                  const kit::ui::IndexPath& path) override;
    void didSelectRowAtIndexPath(kit::ui::TableView& table, const kit::ui::IndexPath& path) override;

    void reloadData() override;
    void insertRow(int32_t row, int32_t section) override;
    void updateRow(int32_t row, int32_t section) override;

    std::shared_ptr<kit::ui::Button> typeButton() const { return m_typeButton; }
    void setTypeButton(std::shared_ptr<kit::ui::Button> button) { m_typeButton = std::move(button); }
    std::shared_ptr<kit::ui::Button> categoryButton() const { return m_categoryButton; }
    void setCategoryButton(std::shared_ptr<kit::ui::Button> button) { m_categoryButton = std::move(button); }
    std::shared_ptr<TreeFolder> typeFolder() const { return m_typeFolder; }
    void setTypeFolder(std::shared_ptr<TreeFolder> folder) override { m_typeFolder = std::move(folder); }
    std::shared_ptr<TreeFolder> categoryFolder() const override { return m_categoryFolder; }
    void setCategoryFolder(std::shared_ptr<TreeFolder> folder) override {
        m_categoryFolder = std::move(folder);
    }
    std::shared_ptr<FolderDispatcher> dispatcher() const { return m_dispatcher; }
    void setDispatcher(std::shared_ptr<FolderDispatcher> dispatcher) override {
        m_dispatcher = std::move(dispatcher);
    }
    std::shared_ptr<TreeFolder> currentFolder() const { return m_currentFolder; }
    std::shared_ptr<TNVCellConfig> cellConfig() const { return m_cellConfig; }

protected:
    RingtoneCollectionViewController() = default;

private:
    std::shared_ptr<Collection> collectionForRow(int64_t row) const;
    std::shared_ptr<RingtoneCollectionViewController> sharedSelf() {
        return std::static_pointer_cast<RingtoneCollectionViewController>(shared_from_this());
    }

    std::shared_ptr<kit::ui::Button> m_typeButton;
    std::shared_ptr<kit::ui::Button> m_categoryButton;
    std::shared_ptr<TreeFolder> m_typeFolder;
    std::shared_ptr<TreeFolder> m_categoryFolder;
    std::shared_ptr<FolderDispatcher> m_dispatcher;
    std::shared_ptr<TreeFolder> m_currentFolder;
    std::shared_ptr<TNVCellConfig> m_cellConfig;
};

// The three operations the statistics hooks measure, by their selectors.
using DisplayTypeList = kit::ui::ActionOp<"displayTypeList">;
using DisplayCategoryList = kit::ui::ActionOp<"displayCategoryList">;
using CollectionRowSelected =
    kit::runtime::Op<RingtoneCollectionViewController, "tableView:didSelectRowAtIndexPath:",
                     void(kit::ui::TableView&, const kit::ui::IndexPath&)>;

}  // namespace tunavo
