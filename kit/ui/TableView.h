// A table view: rows in sections from a data source, laid out top to bottom in a scroll view. Only the
// rows on screen have cells; cells that scroll away go to a pool by reuse identifier and come back
// through dequeue (from a registered interface file or maker, or made by the data source). Selection
// survives reuse. Row and section insertions and deletions run inside begin/end updates and are checked
// against the counts the table last read; counts that do not add up are logged loudly and the table
// reloads everything. Updates before the table has read its source at all are taken as a reload. Main
// thread.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "kit/ui/ScrollView.h"
#include "kit/ui/TableViewCell.h"

namespace kit::ui {

class TableView;

struct IndexPath {
    int64_t section = 0;
    int64_t row = 0;
    auto operator<=>(const IndexPath&) const = default;
};

enum class TableViewStyle { Plain = 0, Grouped = 1 };
enum class TableViewScrollPosition { None = 0, Top = 1, Middle = 2, Bottom = 3 };
enum class TableViewRowAnimation {
    Fade = 0,
    Right = 1,
    Left = 2,
    Top = 3,
    Bottom = 4,
    None = 5,
    Middle = 6,
    Automatic = 100
};

class TableViewDataSource {
public:
    virtual ~TableViewDataSource() = default;
    virtual int64_t numberOfSectionsInTableView(TableView&) { return 1; }
    virtual int64_t numberOfRowsInSection(TableView& table, int64_t section) = 0;
    virtual std::shared_ptr<TableViewCell> cellForRowAtIndexPath(TableView& table, const IndexPath& path) = 0;
    virtual std::optional<std::string> titleForHeaderInSection(TableView&, int64_t) { return std::nullopt; }
};

class TableViewDelegate : public ScrollViewDelegate {
public:
    // Empty: the table's row height.
    virtual std::optional<double> heightForRowAtIndexPath(TableView&, const IndexPath&) {
        return std::nullopt;
    }
    virtual std::optional<double> heightForHeaderInSection(TableView&, int64_t) { return std::nullopt; }
    virtual std::shared_ptr<View> viewForHeaderInSection(TableView&, int64_t) { return nullptr; }
    virtual void willDisplayCell(TableView&, TableViewCell&, const IndexPath&) {}
    virtual void didSelectRowAtIndexPath(TableView&, const IndexPath&) {}
    virtual void didDeselectRowAtIndexPath(TableView&, const IndexPath&) {}
};

class TableView : public ScrollView {
    KIT_OBJECT(TableView, ScrollView)
public:
    void setDataSource(kit::Weak<TableViewDataSource> dataSource);
    void setTableDelegate(kit::Weak<TableViewDelegate> delegate);
    std::shared_ptr<TableViewDelegate> tableDelegate() const { return m_tableDelegate.lock(); }
    double rowHeight() const { return m_rowHeight; }
    void setRowHeight(double height);
    double sectionHeaderHeight() const { return m_sectionHeaderHeight; }
    void setSectionHeaderHeight(double height) { m_sectionHeaderHeight = height; }
    bool allowsSelection() const { return m_allowsSelection; }
    void setAllowsSelection(bool allows) { m_allowsSelection = allows; }

    // Cells: by interface file (the file's first top-level object is the cell) or by maker.
    void registerNib(const std::string& nibName, const std::string& reuseIdentifier);
    void registerClass(std::function<std::shared_ptr<TableViewCell>()> maker,
                       const std::string& reuseIdentifier);
    // A pooled cell, or null when none is pooled (a registered one is made when the pool is empty).
    std::shared_ptr<TableViewCell> dequeueReusableCellWithIdentifier(const std::string& identifier);
    // Always a cell: pooled or made from the registration; null (logged) for an unregistered identifier.
    std::shared_ptr<TableViewCell> dequeueReusableCellWithIdentifier(const std::string& identifier,
                                                                     const IndexPath& path);
    // Cells made by this table so far (tests of reuse).
    int cellsMade() const { return m_cellsMade; }

    void reloadData();
    void beginUpdates();
    void endUpdates();
    void insertRowsAtIndexPaths(const std::vector<IndexPath>& paths, TableViewRowAnimation animation);
    void deleteRowsAtIndexPaths(const std::vector<IndexPath>& paths, TableViewRowAnimation animation);
    void reloadRowsAtIndexPaths(const std::vector<IndexPath>& paths, TableViewRowAnimation animation);
    void insertSections(const std::set<int64_t>& sections, TableViewRowAnimation animation);
    void deleteSections(const std::set<int64_t>& sections, TableViewRowAnimation animation);

    int64_t numberOfSections();
    int64_t numberOfRowsInSection(int64_t section);
    Rect rectForRowAtIndexPath(const IndexPath& path);
    std::optional<IndexPath> indexPathForRowAtPoint(Point point);
    std::optional<IndexPath> indexPathForCell(const TableViewCell& cell) const;
    // The shown cell of the row, or null when the row is not on screen.
    TableViewCell* cellForRowAtIndexPath(const IndexPath& path) const;
    std::vector<IndexPath> indexPathsForVisibleRows() const;
    std::vector<TableViewCell*> visibleCells() const;

    void selectRowAtIndexPath(std::optional<IndexPath> path, bool animated, TableViewScrollPosition position);
    void deselectRowAtIndexPath(const IndexPath& path, bool animated);
    std::optional<IndexPath> indexPathForSelectedRow() const { return m_selected; }
    void scrollToRowAtIndexPath(const IndexPath& path, TableViewScrollPosition position, bool animated);

    // Input: selects the row as a tap would (highlight, select, tell the delegate).
    bool tapRow(const IndexPath& path);
    void touchesEnded(const TouchSet& touches, const Event* event) override;
    void layoutSubviews() override;

protected:
    void contentOffsetDidChange() override;

    explicit TableView(Rect frame = {}, TableViewStyle style = TableViewStyle::Plain)
        : ScrollView(frame), m_style(style) {}

private:
    struct Registration {
        std::string nibName;
        std::function<std::shared_ptr<TableViewCell>()> maker;
    };
    struct Update {
        enum Kind { InsertRows, DeleteRows, InsertSections, DeleteSections } kind;
        std::vector<IndexPath> rows;
        std::set<int64_t> sections;
    };
    void computeGeometry();
    void layoutVisibleRows();
    // Puts the shown rows and headers back (cells into the reuse pool) and forgets the row geometry.
    void discardShownRows();
    // Makes the rows of a newly set data source now, for callers asking for the shown cells before the
    // layout pass (the platform's tables answer these questions the same way).
    void showPendingRows() const;
    void layoutHeaders(const Rect& visible);
    void recycle(const IndexPath& path);
    void applyUpdates(const std::vector<int64_t>& oldCounts);
    double heightOfRow(const IndexPath& path);
    double heightOfHeader(int64_t section);

    kit::Weak<TableViewDataSource> m_dataSource;
    kit::Weak<TableViewDelegate> m_tableDelegate;
    // Kept as created: the layout draws both styles alike.
    [[maybe_unused]] TableViewStyle m_style = TableViewStyle::Plain;
    double m_rowHeight = 44;
    double m_sectionHeaderHeight = 0;
    bool m_allowsSelection = true;
    std::map<std::string, Registration> m_registrations;
    std::map<std::string, std::vector<std::shared_ptr<TableViewCell>>> m_pool;
    std::map<IndexPath, std::shared_ptr<TableViewCell>> m_visible;
    std::map<int64_t, std::shared_ptr<View>> m_headers;
    std::optional<IndexPath> m_selected;
    // Geometry: per section its header top and height, and each row's top and height.
    struct SectionGeometry {
        double headerTop = 0;
        double headerHeight = 0;
        std::vector<double> rowTops;
        std::vector<double> rowHeights;
    };
    std::vector<SectionGeometry> m_geometry;
    bool m_geometryValid = false;
    // Whether the table has read its source's counts since the source was set (m_geometry holds them,
    // also while the geometry is stale).
    bool m_countsRead = false;
    bool m_updatesBeforeFirstRead = false;
    int m_updateDepth = 0;
    std::vector<int64_t> m_countsBeforeUpdates;
    std::vector<Update> m_updates;
    int m_cellsMade = 0;
    bool m_laying = false;
    bool m_rowsPending = false;
};

}  // namespace kit::ui
