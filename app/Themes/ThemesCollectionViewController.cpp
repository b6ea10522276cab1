/*
 * Shows the themes as a table and opens the theme maker for a new or a chosen one. Row counts and
 * titles are read from the tree folder on demand, and the tree folder's reports come back as row
 * insertions, reloads and deletions. Button presses go through the class table to their body
 * methods, while row taps push the maker directly. A delete asks the model to drop the theme, and
 * the table row goes when deleteThemeAtSection is called.
 */
#include "app/Themes/ThemesCollectionViewController.h"

#include "app/Catalogue/Lists/FileTransferer.h"
#include "app/Catalogue/Lists/FolderDispatcher.h"
#include "app/Shell/TNVControllersCreator.h"
#include "kit/base/Log.h"
#include "kit/runtime/Class.h"
#include "kit/ui/NavigationController.h"

namespace tunavo {

using kit::ui::TableView;
using TablePath = kit::ui::IndexPath;

void ThemesCollectionViewController::registerMethods(const kit::runtime::Class& cls) {
    using Self = ThemesCollectionViewController;
    kit::ui::addAction(cls, "back", kit::ui::bodyOf<Self>(&Self::backBody));
    kit::ui::addAction(cls, ThemesListNewButtonPressed::selector,
                       kit::ui::bodyOf<Self>(&Self::newButtonBody));
    // Delete carries the cell it was pressed in, so it is added as a typed method instead of a
    // plain action; deleteButtonPressed invokes the same entry.
    kit::runtime::addMethod<ThemesListDeleteButtonPressed>(
        cls, [](Self& s, TNVSoundCell& cell) { s.deleteButtonBody(cell); });
    addThemesCollectionStatistics(cls);
}

KIT_DEFINE_CLASS_WITH_METHODS(ThemesCollectionViewController, "ThemesCollectionViewController",
                              &ThemesCollectionViewController::registerMethods)

ThemesCollectionViewController::~ThemesCollectionViewController() {
    // The tree folder is shared and may outlive this screen, so the screen takes itself out as
    // delegate.
    if (m_treeFolder) m_treeFolder->setDelegate({});
}

kit::Weak<TreeFolderDelegate> ThemesCollectionViewController::treeFolderDelegate() {
    return std::static_pointer_cast<TreeFolderDelegate>(sharedSelf());
}

void ThemesCollectionViewController::viewDidLoad() {
    BaseViewControllerWithCustomHeader::viewDidLoad();
    // Made before the table gets its data source, because cellForRowAtIndexPath uses m_cellConfig
    // without a null check.
    m_cellConfig = TNVCellConfig::create();
    if (auto table = touchTable()) table->initDeleteGestures();
    if (auto table = tView()) {
        table->registerNib(CellNibName, CellIdentifier);
        table->setDataSource(std::static_pointer_cast<kit::ui::TableViewDataSource>(sharedSelf()));
        table->setTableDelegate(std::static_pointer_cast<kit::ui::TableViewDelegate>(sharedSelf()));
    }
}

void ThemesCollectionViewController::viewWillDisappear(bool animated) {
    BaseViewControllerWithCustomHeader::viewWillDisappear(animated);
    // Delete buttons left open are closed here, so none is still showing when the user returns to
    // the list.
    if (auto table = touchTable()) table->hideDeleteButtons();
}

// Null when there is no table or it is not a TNVTouchTable; the callers then skip the delete
// gestures and the list works without them.
std::shared_ptr<TNVTouchTable> ThemesCollectionViewController::touchTable() const {
    return std::dynamic_pointer_cast<TNVTouchTable>(tView());
}

// MARK: actions

void ThemesCollectionViewController::back() {
    kit::ui::sendAction(*this, "back", nullptr);
}

void ThemesCollectionViewController::backBody() {
    if (auto* navigation = navigationController()) navigation->popToRootViewControllerAnimated(true);
}

void ThemesCollectionViewController::newButtonPressed() {
    kit::ui::sendAction(*this, ThemesListNewButtonPressed::selector, nullptr);
}

void ThemesCollectionViewController::newButtonBody() {
    if (!m_dispatcher) return;
    pushThemeMakerWithFolder(
        std::dynamic_pointer_cast<ThemeFolder>(m_dispatcher->dispatchThemeFolderWithNewTheme()));
}

void ThemesCollectionViewController::pushThemeMakerWithFolder(const std::shared_ptr<ThemeFolder>& folder) {
    auto maker = TNVControllersCreator::themeMakerControllerWithFolder(folder);
    auto* navigation = navigationController();
    // Without a maker or a navigation controller nothing is pushed and the list stays on top.
    if (!maker || !navigation) return;
    navigation->pushViewController(maker, true);
}

void ThemesCollectionViewController::deleteButtonPressed(TNVSoundCell& cell) {
    kit::runtime::invoke<ThemesListDeleteButtonPressed>(*this, cell);
}

// The theme's ringtone files stay in Documents: another theme may use the same file names.
void ThemesCollectionViewController::deleteButtonBody(TNVSoundCell& cell) {
    auto table = tView();
    // The row is found from where the cell lies now, not from a stored index, since rows shift.
    // After row 0 of three is deleted, the cell that was row 1 lies at row 0 and resolves to 0.
    auto path = table ? table->indexPathForRowAtPoint(cell.center()) : std::nullopt;
    if (!path || !m_treeFolder) return;
    table->deselectRowAtIndexPath(*path, false);
    auto theme = m_treeFolder->themeForRow(static_cast<int32_t>(path->row));
    if (!theme) return;
    // The local pointer keeps the theme alive through both calls, even once the model has let go
    // of it.
    FileTransferer::deleteTheme(theme);
    m_treeFolder->hardThemeDelete(theme);
}

// MARK: table

int64_t ThemesCollectionViewController::numberOfSectionsInTableView(TableView&) {
    return m_treeFolder ? m_treeFolder->numberOfSections() : 0;
}

int64_t ThemesCollectionViewController::numberOfRowsInSection(TableView&, int64_t section) {
    return m_treeFolder ? m_treeFolder->numberOfRowsInSection(static_cast<int32_t>(section)) : 0;
}

std::shared_ptr<kit::ui::TableViewCell> ThemesCollectionViewController::cellForRowAtIndexPath(
    TableView& table, const TablePath& path) {
    auto cell =
        std::dynamic_pointer_cast<TNVSoundCell>(table.dequeueReusableCellWithIdentifier(CellIdentifier));
    if (!cell) return kit::ui::TableViewCell::create();
    // A reused cell already has its delegate, so the delegate, look and accessory are set up only
    // the first time a cell passes through here.
    if (!cell->hasDelegate()) {
        cell->setDelegate(std::static_pointer_cast<TNVSoundCellProtocol>(sharedSelf()));
        if (auto appearance = m_cellConfig->soundCellConfig()) cell->setupCellProperties(*appearance);
        cell->setAccessoryType(kit::ui::TableViewCellAccessory::DisclosureIndicator);
    }
    auto theme = m_treeFolder ? m_treeFolder->themeForRow(static_cast<int32_t>(path.row)) : nullptr;
    // Set on every pass, with an empty text for a missing theme or title; otherwise a reused cell
    // would go on showing its previous theme's name.
    if (auto label = cell->artistLabel()) label->setText(theme ? theme->title().value_or("") : "");
    return cell;
}

void ThemesCollectionViewController::didSelectRowAtIndexPath(TableView& table, const TablePath& path) {
    table.deselectRowAtIndexPath(path, false);
    auto theme = m_treeFolder ? m_treeFolder->themeForRow(static_cast<int32_t>(path.row)) : nullptr;
    if (!theme || !m_dispatcher) return;
    // The dispatcher's result is cast to ThemeFolder; a folder of another type becomes null and is
    // passed on as such.
    pushThemeMakerWithFolder(
        std::dynamic_pointer_cast<ThemeFolder>(m_dispatcher->dispatchThemeFolderWithTheme(theme)));
}

// MARK: tree model reports

void ThemesCollectionViewController::reloadData() {
    if (auto table = tView()) table->reloadData();
}

void ThemesCollectionViewController::insertRow(int32_t row, int32_t section) {
    auto table = tView();
    if (!table) return;
    table->beginUpdates();
    // An index path takes the section first, the reverse of this method's parameters. The tree
    // folder must already count the new row, because the table's row counts are read from it.
    table->insertRowsAtIndexPaths({{section, row}}, kit::ui::TableViewRowAnimation::Fade);
    table->endUpdates();
}

void ThemesCollectionViewController::updateRow(int32_t row, int32_t section) {
    auto table = tView();
    if (!table) return;
    table->beginUpdates();
    table->reloadRowsAtIndexPaths({{section, row}}, kit::ui::TableViewRowAnimation::Fade);
    table->endUpdates();
}

// The parameters come section first, unlike insertRow and updateRow; both are int32_t, so swapped
// arguments would compile unnoticed. The tree folder must have dropped the theme before this call,
// since both the table and the check for an empty list read its count.
void ThemesCollectionViewController::deleteThemeAtSection(int32_t section, int32_t row) {
    if (auto table = tView()) {
        table->beginUpdates();
        table->deleteRowsAtIndexPaths({{section, row}}, kit::ui::TableViewRowAnimation::Fade);
        table->endUpdates();
    }
    // A delete made on this list that empties it opens a new theme; a theme taken back out of the store
    // while a maker is on top (a save that could not be written) leaves that maker as it is.
    auto* navigation = navigationController();
    if (navigation && navigation->topViewController() != this) return;
    // Counts what is left after the deletion: going from two themes to one does nothing more,
    // going from one to none acts as a press of the New button, statistics hook included.
    if (m_treeFolder && m_treeFolder->numberOfRowsInSection(0) == 0) newButtonPressed();
}

}  // namespace tunavo
