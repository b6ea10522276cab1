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
#include "kit/runtime/Hookable.h"
#include "kit/ui/Action.h"
#include "kit/ui/TableView.h"

namespace tunavo {

class RingtoneCollectionViewController : public BaseViewControllerWithCustomHeader,
                                         public TreeFolderDelegate,
                                         public kit::ui::TableViewDataSource,
                                         public kit::ui::TableViewDelegate {
    KIT_OBJECT(RingtoneCollectionViewController, BaseViewControllerWithCustomHeader)
public:
    // The list screen of a collection, as the screen factory makes it.
    using ListScreenMaker =
        std::function<std::shared_ptr<kit::ui::ViewController>(const std::shared_ptr<Collection>&)>;

    static constexpr const char* CellReuseIdentifier = "RingtoneCollectinCell";
    static constexpr const char* TypeKey = "Type";
    static constexpr const char* CategoryKey = "Category";

    static std::shared_ptr<RingtoneCollectionViewController> create() {
        return std::make_shared<RingtoneCollectionViewController>();
    }
    ~RingtoneCollectionViewController() override;

    // Where the browser gets the list screens it opens; the application start-up points it at the
    // screen factory. Until then a row opens nothing (logged).
    static void setListScreenMaker(ListScreenMaker maker);

    void viewDidLoad() override;
    // Measured: dispatched through the class table (the header buttons send them as actions).
    void displayTypeList();
    void displayCategoryList();
    void resetCurrentFolderWith(const std::shared_ptr<TreeFolder>& folder);
    void resetHeaderButtonsForFolder(const std::shared_ptr<TreeFolder>& folder);
    void openCollectionWithTitle(const std::optional<std::string>& title);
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
    void setTypeFolder(std::shared_ptr<TreeFolder> folder) { m_typeFolder = std::move(folder); }
    std::shared_ptr<TreeFolder> categoryFolder() const { return m_categoryFolder; }
    void setCategoryFolder(std::shared_ptr<TreeFolder> folder) { m_categoryFolder = std::move(folder); }
    std::shared_ptr<FolderDispatcher> dispatcher() const { return m_dispatcher; }
    void setDispatcher(std::shared_ptr<FolderDispatcher> dispatcher) { m_dispatcher = std::move(dispatcher); }
    std::shared_ptr<TreeFolder> currentFolder() const { return m_currentFolder; }
    std::shared_ptr<TNVCellConfig> cellConfig() const { return m_cellConfig; }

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
struct DisplayTypeList : kit::ui::ActionOperation {
    static constexpr std::string_view selector = "displayTypeList";
};
struct DisplayCategoryList : kit::ui::ActionOperation {
    static constexpr std::string_view selector = "displayCategoryList";
};
struct CollectionRowSelected : kit::runtime::Operation<RingtoneCollectionViewController,
                                                       void(kit::ui::TableView&, const kit::ui::IndexPath&)> {
    static constexpr std::string_view selector = "tableView:didSelectRowAtIndexPath:";
};

}  // namespace tunavo
