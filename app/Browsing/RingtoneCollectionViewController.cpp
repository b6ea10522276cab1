/*
 * Shows the catalogue as a table over one current folder, switched between the type folder and the
 * category folder by two header buttons. Switching moves the folder's delegate to this screen and
 * reloads the table, whose counts, titles and selections are all read from the current folder.
 * Choosing a row or asking for a title ends in openCollection, which pushes a sound-list screen
 * from the factory. Button and row actions have their bodies in the class table, and the public
 * methods invoke them there so that exchanged hooks take part.
 */
#include "app/Browsing/RingtoneCollectionViewController.h"

#include <mutex>
#include "app/Browsing/ListeningStatistics.h"

#include "app/Shell/LocalizedText.h"
#include "app/Shell/TNVControllersCreator.h"
#include "kit/base/Log.h"
#include "kit/runtime/Class.h"
#include "kit/ui/InterfaceLoader.h"
#include "kit/ui/NavigationController.h"

namespace tunavo {

using kit::ui::Color;
using kit::ui::TableView;
using TablePath = kit::ui::IndexPath;

namespace {

// The bodies of the measured operations exist only as table entries here; calling
// resetCurrentFolderWith or openCollection directly does the same work without passing a hook.
void registerRingtoneCollectionMethods(const kit::runtime::Class& cls) {
    using Self = RingtoneCollectionViewController;
    kit::runtime::addMethod<DisplayTypeList>(
        cls, kit::ui::bodyOf<Self>([](Self& self) { self.resetCurrentFolderWith(self.typeFolder()); }));
    kit::runtime::addMethod<DisplayCategoryList>(
        cls, kit::ui::bodyOf<Self>([](Self& self) { self.resetCurrentFolderWith(self.categoryFolder()); }));
    kit::runtime::addMethod<CollectionRowSelected>(
        cls, [](Self& self, TableView& table, const TablePath& path) {
            // The row is deselected at once, so it is no longer highlighted when the user comes
            // back from the pushed screen.
            table.deselectRowAtIndexPath(path, false);
            auto folder = self.currentFolder();
            auto entry = folder ? folder->collectionForRow(static_cast<int32_t>(path.row)) : nullptr;
            self.openCollection(std::dynamic_pointer_cast<Collection>(entry));
        });
    kit::ui::addAction(cls, "back", kit::ui::bodyOf<Self>(&Self::back));
    kit::ui::InterfaceLoader::outlet<Self, kit::ui::Button>(
        cls, "typeButton", [](Self& s, const std::shared_ptr<kit::ui::Button>& b) { s.setTypeButton(b); });
    kit::ui::InterfaceLoader::outlet<Self, kit::ui::Button>(
        cls, "categoryButton",
        [](Self& s, const std::shared_ptr<kit::ui::Button>& b) { s.setCategoryButton(b); });
    // Adds the hooks to the table but exchanges nothing yet, so the bodies registered above stay
    // in place until PrepareToGatherStatistics runs.
    addCollectionBrowserStatistics(cls);
}

}  // namespace

KIT_DEFINE_CLASS_WITH_METHODS(RingtoneCollectionViewController, "RingtoneCollectionViewController",
                              &registerRingtoneCollectionMethods)

RingtoneCollectionViewController::~RingtoneCollectionViewController() {
    // The folders are shared and can outlive the screen, so all three let go of it as delegate.
    // The current folder is often one of the other two, and clearing it twice does no harm.
    for (const auto& folder : {m_currentFolder, m_typeFolder, m_categoryFolder})
        if (folder) folder->setDelegate({});
}

void RingtoneCollectionViewController::viewDidLoad() {
    BaseViewControllerWithCustomHeader::viewDidLoad();
    m_cellConfig = TNVCellConfig::create();
    if (auto table = tView()) {
        table->setDataSource(std::static_pointer_cast<kit::ui::TableViewDataSource>(sharedSelf()));
        table->setTableDelegate(std::static_pointer_cast<kit::ui::TableViewDelegate>(sharedSelf()));
    }
    // A folder may have been set before the buttons existed, when the colouring was skipped, so it
    // is done again here.
    resetHeaderButtonsForFolder(m_currentFolder);
    if (m_typeButton) m_typeButton->setTitle(localizedText(TypeKey), kit::ui::ControlStateNormal);
    if (m_categoryButton) m_categoryButton->setTitle(localizedText(CategoryKey), kit::ui::ControlStateNormal);
}

void RingtoneCollectionViewController::displayTypeList() {
    kit::runtime::invoke<DisplayTypeList>(*this, nullptr);
}

void RingtoneCollectionViewController::displayCategoryList() {
    kit::runtime::invoke<DisplayCategoryList>(*this, nullptr);
}

void RingtoneCollectionViewController::resetCurrentFolderWith(const std::shared_ptr<TreeFolder>& folder) {
    resetHeaderButtonsForFolder(folder);
    // The old folder must be detached before the new one is attached: when the same folder is
    // passed again, the reverse order would leave it without a delegate.
    if (m_currentFolder) m_currentFolder->setDelegate({});
    m_currentFolder = folder;
    if (m_currentFolder)
        m_currentFolder->setDelegate(std::static_pointer_cast<TreeFolderDelegate>(sharedSelf()));
    if (auto table = tView()) table->reloadData();
}

void RingtoneCollectionViewController::resetHeaderButtonsForFolder(
    const std::shared_ptr<TreeFolder>& folder) {
    // The null test matters: without it, no folder and an unset category folder would compare
    // equal and highlight the category button. Any folder other than the category one, or none,
    // highlights the type button.
    const bool category = folder && folder == m_categoryFolder;
    if (m_typeButton)
        m_typeButton->setTitleColor(category ? Color::grayColor() : Color::whiteColor(),
                                    kit::ui::ControlStateNormal);
    if (m_categoryButton)
        m_categoryButton->setTitleColor(category ? Color::whiteColor() : Color::grayColor(),
                                        kit::ui::ControlStateNormal);
}

void RingtoneCollectionViewController::openCollectionWithTitle(const std::optional<std::string>& title) {
    auto entry = m_currentFolder ? m_currentFolder->collectionForTitle(title) : nullptr;
    openCollection(std::dynamic_pointer_cast<Collection>(entry));
}

void RingtoneCollectionViewController::openCollection(const std::shared_ptr<Collection>& collection) {
    // Callers pass the result of a cast, so a missing row, an unknown title or an entry that is
    // not a Collection arrives as null and opens nothing.
    if (!collection) return;
    auto screen = TNVControllersCreator::soundsListControllerWithCollection(collection);
    if (!screen) return;
    if (auto* navigation = navigationController()) navigation->pushViewController(screen, true);
}

void RingtoneCollectionViewController::back() {
    if (auto* navigation = navigationController()) navigation->popViewControllerAnimated(true);
}

// The section plays no part in the lookup; the row number alone selects the entry.
std::shared_ptr<Collection> RingtoneCollectionViewController::collectionForRow(int64_t row) const {
    auto entry = m_currentFolder ? m_currentFolder->collectionForRow(static_cast<int32_t>(row)) : nullptr;
    return std::dynamic_pointer_cast<Collection>(entry);
}

int64_t RingtoneCollectionViewController::numberOfSectionsInTableView(TableView&) {
    return m_currentFolder ? m_currentFolder->numberOfSections() : 0;
}

int64_t RingtoneCollectionViewController::numberOfRowsInSection(TableView&, int64_t section) {
    return m_currentFolder ? m_currentFolder->numberOfRowsInSection(static_cast<int32_t>(section)) : 0;
}

std::shared_ptr<kit::ui::TableViewCell> RingtoneCollectionViewController::cellForRowAtIndexPath(
    TableView& table, const TablePath& path) {
    auto cell = table.dequeueReusableCellWithIdentifier(CellReuseIdentifier);
    if (!cell) {
        // The table may ask for a cell before viewDidLoad has made the configuration, so it is
        // made here on demand.
        if (!m_cellConfig) m_cellConfig = TNVCellConfig::create();
        cell = m_cellConfig->collectionCellWithStyle(0, CellReuseIdentifier,
                                                     {table.frame().width(), table.rowHeight()});
    }
    auto collection = collectionForRow(path.row);
    if (auto* label = cell->textLabel()) {
        // The text is set in every case, to "" when there is no collection or title, because a
        // reused cell still holds the title of its former row.
        label->setText(collection ? collection->localizedTitle().value_or("") : "");
        label->setBackgroundColor(Color::clearColor());
    }
    return cell;
}

void RingtoneCollectionViewController::didSelectRowAtIndexPath(TableView& table, const TablePath& path) {
    // Goes through the table rather than opening the collection here, so the row's report is made
    // once the hook is exchanged in.
    kit::runtime::invoke<CollectionRowSelected>(*this, table, path);
}

void RingtoneCollectionViewController::reloadData() {
    if (auto table = tView()) table->reloadData();
}

void RingtoneCollectionViewController::insertRow(int32_t row, int32_t section) {
    auto table = tView();
    if (!table) return;
    table->beginUpdates();
    // The path takes the section first, the reverse of this method's parameters: row 4 of section
    // 0 is {0, 4}. Row counts come straight from the current folder, so it must already hold the
    // new row when the table counts again.
    table->insertRowsAtIndexPaths({{section, row}}, kit::ui::TableViewRowAnimation::Fade);
    table->endUpdates();
}

void RingtoneCollectionViewController::updateRow(int32_t row, int32_t section) {
    auto table = tView();
    // Without a table there is nothing to refresh; a table that appears later reads the folder's
    // current content anyway.
    if (!table) return;
    table->beginUpdates();
    table->reloadRowsAtIndexPaths({{section, row}}, kit::ui::TableViewRowAnimation::Fade);
    table->endUpdates();
}

}  // namespace tunavo
