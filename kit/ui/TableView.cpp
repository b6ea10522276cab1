/*
 * Keeps a table's row positions apart from its cells: the counts and heights of all rows are read
 * into m_geometry, and cells are then made only for rows that cross the visible bounds. Changes
 * mark the geometry stale, and a layout pass rebuilds it before placing rows; scrolling reuses it
 * as it is. Cells move between m_visible and the reuse pools, while the selection is kept as a
 * path in the table, so it does not depend on a cell being present. Batched updates compare the
 * source's new counts with those in the old geometry before the rows are shown again.
 */
#include "kit/ui/TableView.h"

#include <algorithm>

#include "kit/base/Log.h"
#include "kit/runtime/Class.h"
#include "kit/ui/InterfaceLoader.h"
#include "kit/ui/Label.h"

namespace kit::ui {

KIT_DEFINE_CLASS(TableView, "UITableView")

namespace {
constexpr double DefaultHeaderHeight = 22;
}

// The new source is asked for its rows at the next layout pass (or when someone asks for the shown
// cells), not here: a screen usually sets the source before it has finished its own setup.
void TableView::setDataSource(kit::Weak<TableViewDataSource> dataSource) {
    m_dataSource = std::move(dataSource);
    discardShownRows();
    // The two flags serve different callers: m_rowsPending lets a query for shown cells do the
    // layout early, and m_countsRead, now false, makes an update batch before the first read count
    // as a plain reload.
    m_rowsPending = true;
    m_countsRead = false;
    setNeedsLayout();
}

void TableView::showPendingRows() const {
    // While m_laying is set, a data source or delegate callback that asks for the shown cells gets
    // those placed so far instead of starting a second layout inside the first.
    if (!m_rowsPending || m_laying) return;
    auto* self = const_cast<TableView*>(this);
    if (!m_geometryValid) self->computeGeometry();
    self->layoutVisibleRows();
}

void TableView::setTableDelegate(kit::Weak<TableViewDelegate> delegate) {
    m_tableDelegate = delegate;
    // The scroll view gets the same object as its own delegate, so one delegate serves both. The
    // geometry goes stale because row and header heights may come from the delegate.
    setDelegate(kit::Weak<ScrollViewDelegate>(delegate.lock()));
    m_geometryValid = false;
    setNeedsLayout();
}

void TableView::setRowHeight(double height) {
    m_rowHeight = height;
    m_geometryValid = false;
    setNeedsLayout();
}

void TableView::registerNib(const std::string& nibName, const std::string& reuseIdentifier) {
    // The empty maker is what tells dequeue to load the interface file. Registering an identifier
    // again replaces its earlier entry, but cells already pooled under it stay in use.
    m_registrations[reuseIdentifier] = {nibName, {}};
}

void TableView::registerClass(std::function<std::shared_ptr<TableViewCell>()> maker,
                              const std::string& reuseIdentifier) {
    m_registrations[reuseIdentifier] = {"", std::move(maker)};
}

// Takes the cell pooled last, if there is one, and prepares it for reuse; otherwise makes one from
// the registration, where a maker goes before an interface file. Null means that the identifier is
// not registered or that making the cell failed, and a data source may then build its own.
std::shared_ptr<TableViewCell> TableView::dequeueReusableCellWithIdentifier(const std::string& identifier) {
    auto& pool = m_pool[identifier];
    if (!pool.empty()) {
        auto cell = pool.back();
        pool.pop_back();
        cell->prepareForReuse();
        return cell;
    }
    auto it = m_registrations.find(identifier);
    if (it == m_registrations.end()) return nullptr;
    std::shared_ptr<TableViewCell> cell;
    if (it->second.maker) {
        cell = it->second.maker();
    } else {
        auto objects = InterfaceLoader::loadNibNamed(it->second.nibName, nullptr);
        if (!objects) {
            kit::logf("TableView: cannot make a \"%s\" cell: %s", identifier.c_str(),
                      objects.error().toString().c_str());
            return nullptr;
        }
        for (auto& object : *objects)
            if ((cell = std::dynamic_pointer_cast<TableViewCell>(object))) break;
    }
    if (!cell) return nullptr;
    // Without an identifier, recycle would drop the cell instead of pooling it, so a cell that
    // brings none takes the one it was asked for by.
    if (cell->reuseIdentifier().empty()) cell->setReuseIdentifier(identifier);
    ++m_cellsMade;
    return cell;
}

std::shared_ptr<TableViewCell> TableView::dequeueReusableCellWithIdentifier(const std::string& identifier,
                                                                            const IndexPath&) {
    auto cell = dequeueReusableCellWithIdentifier(identifier);
    if (!cell) kit::logf("TableView: no cell is registered for \"%s\"", identifier.c_str());
    return cell;
}

void TableView::discardShownRows() {
    // Walks a copy of the map, because recycle erases from m_visible and would invalidate the
    // iterator of a loop over the map itself.
    for (auto& [path, cell] : std::map(m_visible)) recycle(path);
    for (auto& [section, header] : m_headers) header->removeFromSuperview();
    m_headers.clear();
    // The geometry is only marked stale, not cleared: beginUpdates still needs its row counts as
    // the state before the updates.
    m_geometryValid = false;
}

void TableView::reloadData() {
    discardShownRows();
    // The geometry is stale here, so these calls read the source's new counts. The selection is
    // kept by position, not by content: with row 4 selected, a reload to 3 rows clears it, and a
    // reload to 10 rows leaves row 4 selected.
    if (m_selected && (m_selected->section >= numberOfSections() ||
                       m_selected->row >= numberOfRowsInSection(m_selected->section)))
        m_selected.reset();
    setNeedsLayout();
    // Lays out at once instead of waiting for the next pass, so the new cells can be queried when
    // reloadData returns.
    layoutSubviews();
}

double TableView::heightOfRow(const IndexPath& path) {
    if (auto d = m_tableDelegate.lock())
        if (auto h = d->heightForRowAtIndexPath(*this, path)) return *h;
    return m_rowHeight;
}

// An explicit height from the delegate wins. Otherwise the table's own header height applies, and
// only a section that has a title or a view while that height is 0 gets the default of 22. The
// view asked for here just shows that a header exists; layoutHeaders asks again for the one it
// puts on screen.
double TableView::heightOfHeader(int64_t section) {
    auto d = m_tableDelegate.lock();
    if (d)
        if (auto h = d->heightForHeaderInSection(*this, section)) return *h;
    auto source = m_dataSource.lock();
    bool hasHeader = (source && source->titleForHeaderInSection(*this, section)) ||
                     (d && d->viewForHeaderInSection(*this, section));
    if (!hasHeader) return m_sectionHeaderHeight;
    return m_sectionHeaderHeight > 0 ? m_sectionHeaderHeight : DefaultHeaderHeight;
}

// Stacks headers and rows from the top with a running y. Two sections of two 44-point rows with
// 22-point headers give headers at 0 and 110, rows at 22, 66, 132 and 176, and a content height of
// 220. Negative counts are taken as 0, and without a source the table is empty. Every row's height
// is asked for, on screen or not.
void TableView::computeGeometry() {
    m_geometry.clear();
    auto source = m_dataSource.lock();
    int64_t sections = source ? std::max<int64_t>(0, source->numberOfSectionsInTableView(*this)) : 0;
    double y = 0;
    for (int64_t s = 0; s < sections; ++s) {
        SectionGeometry g;
        g.headerTop = y;
        g.headerHeight = heightOfHeader(s);
        y += g.headerHeight;
        int64_t rows = std::max<int64_t>(0, source->numberOfRowsInSection(*this, s));
        for (int64_t r = 0; r < rows; ++r) {
            double h = heightOfRow({s, r});
            g.rowTops.push_back(y);
            g.rowHeights.push_back(h);
            y += h;
        }
        m_geometry.push_back(std::move(g));
    }
    // Marked valid before the content size is set, so that code reached from that call reads the
    // finished geometry instead of computing it again.
    m_geometryValid = true;
    m_countsRead = true;
    setContentSize({bounds().width(), y});
}

int64_t TableView::numberOfSections() {
    if (!m_geometryValid) computeGeometry();
    return static_cast<int64_t>(m_geometry.size());
}

int64_t TableView::numberOfRowsInSection(int64_t section) {
    if (!m_geometryValid) computeGeometry();
    if (section < 0 || section >= static_cast<int64_t>(m_geometry.size())) return 0;
    return static_cast<int64_t>(m_geometry[static_cast<size_t>(section)].rowTops.size());
}

Rect TableView::rectForRowAtIndexPath(const IndexPath& path) {
    // The count call also refreshes stale geometry and returns 0 for an unknown section, so the
    // indexing below stays in range. An unknown row gives an empty rectangle, which
    // scrollToRowAtIndexPath takes as nothing to do.
    if (path.row < 0 || path.row >= numberOfRowsInSection(path.section)) return {};
    auto& g = m_geometry[static_cast<size_t>(path.section)];
    return {0, g.rowTops[static_cast<size_t>(path.row)], bounds().width(),
            g.rowHeights[static_cast<size_t>(path.row)]};
}

std::optional<IndexPath> TableView::indexPathForRowAtPoint(Point point) {
    int64_t sections = numberOfSections();
    for (int64_t s = 0; s < sections; ++s) {
        auto& g = m_geometry[static_cast<size_t>(s)];
        for (size_t r = 0; r < g.rowTops.size(); ++r)
            if (point.y >= g.rowTops[r] && point.y < g.rowTops[r] + g.rowHeights[r] && point.x >= 0 &&
                point.x < bounds().width())
                return IndexPath{s, static_cast<int64_t>(r)};
    }
    return std::nullopt;
}

std::optional<IndexPath> TableView::indexPathForCell(const TableViewCell& cell) const {
    showPendingRows();
    for (auto& [path, shown] : m_visible)
        if (shown.get() == &cell) return path;
    return std::nullopt;
}

TableViewCell* TableView::cellForRowAtIndexPath(const IndexPath& path) const {
    showPendingRows();
    auto it = m_visible.find(path);
    return it == m_visible.end() ? nullptr : it->second.get();
}

std::vector<IndexPath> TableView::indexPathsForVisibleRows() const {
    showPendingRows();
    std::vector<IndexPath> paths;
    for (auto& [path, cell] : m_visible) paths.push_back(path);
    return paths;
}

std::vector<TableViewCell*> TableView::visibleCells() const {
    showPendingRows();
    std::vector<TableViewCell*> cells;
    for (auto& [path, cell] : m_visible) cells.push_back(cell.get());
    return cells;
}

// Takes a cell off screen and into the pool of its identifier; a path that is not shown is
// ignored. Highlight and selection are cleared on the cell so that its next row does not inherit
// them, while m_selected is left alone.
void TableView::recycle(const IndexPath& path) {
    auto it = m_visible.find(path);
    if (it == m_visible.end()) return;
    auto cell = it->second;
    m_visible.erase(it);
    cell->removeFromSuperview();
    cell->setSelected(false, false);
    cell->setHighlighted(false, false);
    if (!cell->reuseIdentifier().empty()) m_pool[cell->reuseIdentifier()].push_back(cell);
}

void TableView::layoutSubviews() {
    ScrollView::layoutSubviews();
    if (!m_geometryValid) computeGeometry();
    layoutVisibleRows();
}

void TableView::contentOffsetDidChange() {
    // With stale geometry the rows would land at old positions, so scrolling then leaves the work
    // to the next layout pass.
    if (m_geometryValid) layoutVisibleRows();
}

// Brings the shown cells in line with the visible bounds in three steps: cells that left are
// recycled, headers are placed, then missing cells are requested and the others get their frames
// again. Recycling goes first so that the source can dequeue a cell that has just scrolled away.
void TableView::layoutVisibleRows() {
    if (m_laying) return;
    m_laying = true;
    m_rowsPending = false;
    auto source = m_dataSource.lock();
    Rect visible = bounds();
    std::set<IndexPath> wanted;
    for (size_t s = 0; s < m_geometry.size(); ++s) {
        auto& g = m_geometry[s];
        for (size_t r = 0; r < g.rowTops.size(); ++r) {
            Rect rect{0, g.rowTops[r], visible.width(), g.rowHeights[r]};
            // A row that only touches an edge is left out, and so is one without height. With
            // 44-point rows and visible bounds from 100 to 300, rows 2 (88 to 132) to 6 (264 to
            // 308) are wanted.
            if (rect.maxY() > visible.minY() && rect.minY() < visible.maxY() && rect.height() > 0)
                wanted.insert({static_cast<int64_t>(s), static_cast<int64_t>(r)});
        }
    }
    for (auto& [path, cell] : std::map(m_visible))
        if (!wanted.count(path)) recycle(path);
    layoutHeaders(visible);
    for (const IndexPath& path : wanted) {
        auto it = m_visible.find(path);
        std::shared_ptr<TableViewCell> cell = it == m_visible.end() ? nullptr : it->second;
        if (!cell) {
            if (!source) break;
            cell = source->cellForRowAtIndexPath(*this, path);
            if (!cell) {
                kit::logf("TableView: the data source gave no cell for row %lld of section %lld",
                          static_cast<long long>(path.row), static_cast<long long>(path.section));
                continue;
            }
            // Recorded before the delegate hears of the cell, so that willDisplayCell can already
            // find it by path. Index 0 puts the cell behind the section headers, and the selection
            // is restored from m_selected because a recycled cell comes back unselected.
            m_visible[path] = cell;
            cell->setFrame(rectForRowAtIndexPath(path));
            insertSubview(cell, 0);
            cell->setSelected(m_selected == path, false);
            if (auto d = m_tableDelegate.lock()) d->willDisplayCell(*this, *cell, path);
        } else {
            cell->setFrame(rectForRowAtIndexPath(path));
        }
    }
    m_laying = false;
}

// Section headers on screen: the delegate's view, else a label with the data source's title.
void TableView::layoutHeaders(const Rect& visible) {
    auto source = m_dataSource.lock();
    auto d = m_tableDelegate.lock();
    for (size_t s = 0; s < m_geometry.size(); ++s) {
        int64_t section = static_cast<int64_t>(s);
        auto& g = m_geometry[s];
        Rect rect{0, g.headerTop, visible.width(), g.headerHeight};
        bool shown = g.headerHeight > 0 && rect.maxY() > visible.minY() && rect.minY() < visible.maxY();
        auto it = m_headers.find(section);
        if (!shown) {
            if (it != m_headers.end()) {
                it->second->removeFromSuperview();
                m_headers.erase(it);
            }
            continue;
        }
        // A header is made once and then kept while it is on screen; later passes only move it. A
        // section with a height but neither view nor title keeps its gap and shows nothing.
        if (it == m_headers.end()) {
            std::shared_ptr<View> header = d ? d->viewForHeaderInSection(*this, section) : nullptr;
            if (!header) {
                auto title = source ? source->titleForHeaderInSection(*this, section) : std::nullopt;
                if (!title) continue;
                auto label = Label::create();
                label->setText(*title);
                label->setFont(Font::boldSystemFontOfSize(14));
                label->setBackgroundColor(Color::white(0.93));
                header = label;
            }
            it = m_headers.emplace(section, header).first;
            addSubview(header);
        }
        it->second->setFrame(rect);
    }
}

// The rows before the updates are those the table last read from its source, also when its geometry is
// stale (a new row height or delegate): the source has made its changes already, so reading it now would
// take the rows after them for the rows before. A table that has not read its source since the source was
// set has shown no rows: it has nothing to check the updates against and reads the rows afresh.
void TableView::beginUpdates() {
    // Only the outermost call takes the snapshot. The insert and delete methods open and close a
    // batch of their own, so alone they apply at once, and inside an outer batch they are just
    // recorded.
    if (m_updateDepth++ > 0) return;
    m_updatesBeforeFirstRead = !m_countsRead;
    m_countsBeforeUpdates.clear();
    for (auto& g : m_geometry) m_countsBeforeUpdates.push_back(static_cast<int64_t>(g.rowTops.size()));
    m_updates.clear();
}

void TableView::endUpdates() {
    if (m_updateDepth == 0) {
        kit::log("TableView: endUpdates without beginUpdates");
        return;
    }
    if (--m_updateDepth > 0) return;
    applyUpdates(m_countsBeforeUpdates);
}

void TableView::insertRowsAtIndexPaths(const std::vector<IndexPath>& paths, TableViewRowAnimation) {
    beginUpdates();
    m_updates.push_back({Update::InsertRows, paths, {}});
    endUpdates();
}

void TableView::deleteRowsAtIndexPaths(const std::vector<IndexPath>& paths, TableViewRowAnimation) {
    beginUpdates();
    m_updates.push_back({Update::DeleteRows, paths, {}});
    endUpdates();
}

void TableView::reloadRowsAtIndexPaths(const std::vector<IndexPath>& paths, TableViewRowAnimation) {
    for (const IndexPath& path : paths) recycle(path);
    m_geometryValid = false;
    setNeedsLayout();
    layoutSubviews();
}

void TableView::insertSections(const std::set<int64_t>& sections, TableViewRowAnimation) {
    beginUpdates();
    m_updates.push_back({Update::InsertSections, {}, sections});
    endUpdates();
}

void TableView::deleteSections(const std::set<int64_t>& sections, TableViewRowAnimation) {
    beginUpdates();
    m_updates.push_back({Update::DeleteSections, {}, sections});
    endUpdates();
}

// Checks the data source's new counts against the old ones and the recorded changes (deletions and
// old positions counted before, insertions after), then shows the new rows.
void TableView::applyUpdates(const std::vector<int64_t>& oldCounts) {
    std::set<int64_t> insertedSections, deletedSections;
    std::map<int64_t, int64_t> insertedRows, deletedRows;  // new section → count, old section → count
    std::set<IndexPath> deletedPaths;
    std::vector<IndexPath> insertedPaths;
    for (auto& u : m_updates) {
        for (auto s : u.sections)
            (u.kind == Update::InsertSections ? insertedSections : deletedSections).insert(s);
        for (auto& p : u.rows) {
            if (u.kind == Update::InsertRows) {
                ++insertedRows[p.section];
                insertedPaths.push_back(p);
            } else {
                ++deletedRows[p.section];
                deletedPaths.insert(p);
            }
        }
    }
    m_updates.clear();
    if (m_updatesBeforeFirstRead) {
        setNeedsLayout();  // the rows are read at the next layout pass, as for a newly set source
        return;
    }
    auto source = m_dataSource.lock();
    int64_t newSections = source ? source->numberOfSectionsInTableView(*this) : 0;
    int64_t expectedSections = static_cast<int64_t>(oldCounts.size()) +
                               static_cast<int64_t>(insertedSections.size()) -
                               static_cast<int64_t>(deletedSections.size());
    std::string problem;
    if (newSections != expectedSections) {
        problem = kit::format("%lld sections after the update, %lld expected",
                              static_cast<long long>(newSections), static_cast<long long>(expectedSections));
    } else {
        // Walks new and old sections side by side, passing over inserted ones in the new numbering
        // and deleted ones in the old. With old counts 3, 5, 2, section 1 deleted and a new
        // section 0 inserted, new section 1 is checked against 3 rows and new section 2 against 2.
        int64_t oldSection = 0;
        for (int64_t s = 0; s < newSections && problem.empty(); ++s) {
            if (insertedSections.count(s)) continue;
            while (deletedSections.count(oldSection)) ++oldSection;
            int64_t before = oldSection < static_cast<int64_t>(oldCounts.size())
                                 ? oldCounts[static_cast<size_t>(oldSection)]
                                 : 0;
            int64_t expected = before + insertedRows[s] - deletedRows[oldSection];
            int64_t now = source->numberOfRowsInSection(*this, s);
            if (now != expected)
                problem = kit::format("section %lld has %lld rows after the update, %lld expected",
                                      static_cast<long long>(s), static_cast<long long>(now),
                                      static_cast<long long>(expected));
            ++oldSection;
        }
    }
    if (!problem.empty()) {
        kit::logf("TableView: INVALID UPDATE: %s; reloading all rows", problem.c_str());
        reloadData();
        return;
    }
    if (m_selected) {
        IndexPath& sel = *m_selected;
        if (deletedSections.count(sel.section) || deletedPaths.count(sel)) {
            m_selected.reset();
        } else {
            // Deletions are old positions, so they are all compared with the unmoved row and
            // subtracted together; insertions are then compared with the row as moved so far.
            // Selected row 5 with rows 1 and 3 deleted becomes 3, and an insertion at 2 makes it
            // 4.
            int64_t shift = 0;
            for (auto& p : deletedPaths)
                if (p.section == sel.section && p.row < sel.row) --shift;
            sel.row += shift;
            for (auto& p : insertedPaths)
                if (p.section == sel.section && p.row <= sel.row) ++sel.row;
        }
    }
    // Every shown cell is recycled because its path may now stand for another row; the layout
    // below asks the source for each visible row again.
    for (auto& [path, cell] : std::map(m_visible)) recycle(path);
    m_geometryValid = false;
    setNeedsLayout();
    layoutSubviews();
}

void TableView::selectRowAtIndexPath(std::optional<IndexPath> path, bool animated,
                                     TableViewScrollPosition position) {
    if (m_selected && m_selected != path)
        if (auto* old = cellForRowAtIndexPath(*m_selected)) old->setSelected(false, animated);
    // Stored before scrolling, so a cell that the scroll brings on screen is already made
    // selected. A row still off screen afterwards gets its look from layoutVisibleRows when it
    // appears.
    m_selected = path;
    if (!path) return;
    scrollToRowAtIndexPath(*path, position, animated);
    if (auto* cell = cellForRowAtIndexPath(*path)) cell->setSelected(true, animated);
}

void TableView::deselectRowAtIndexPath(const IndexPath& path, bool animated) {
    if (m_selected != path) return;
    m_selected.reset();
    if (auto* cell = cellForRowAtIndexPath(path)) cell->setSelected(false, animated);
}

void TableView::scrollToRowAtIndexPath(const IndexPath& path, TableViewScrollPosition position,
                                       bool animated) {
    Rect rect = rectForRowAtIndexPath(path);
    if (rect.isEmpty()) return;
    double height = bounds().height();
    Point offset = contentOffset();
    switch (position) {
        case TableViewScrollPosition::None:
            scrollRectToVisible(rect, animated);
            return;
        case TableViewScrollPosition::Top:
            offset.y = rect.minY();
            break;
        case TableViewScrollPosition::Middle:
            offset.y = rect.midY() - height / 2;
            break;
        case TableViewScrollPosition::Bottom:
            offset.y = rect.maxY() - height;
            break;
    }
    // The inner max keeps the upper limit from falling below the lower one when the content is
    // shorter than the table, as std::clamp requires. A row at 440 asked to the top with a maximum
    // offset of 300 and no inset stops at 300.
    offset.y =
        std::clamp(offset.y, -contentInset().top, std::max(-contentInset().top, maximumContentOffset().y));
    setContentOffset(offset, animated);
}

bool TableView::tapRow(const IndexPath& path) {
    if (!m_allowsSelection || path.row >= numberOfRowsInSection(path.section)) return false;
    // Holds the table for the length of the call, since a delegate callback may release the last
    // other reference to it. The old selection is copied because deselecting clears m_selected
    // before the delegate is told.
    auto keep = sharedFromThis();
    std::optional<IndexPath> previous = m_selected;
    auto d = m_tableDelegate.lock();
    if (previous && previous != path) {
        deselectRowAtIndexPath(*previous, false);
        if (d) d->didDeselectRowAtIndexPath(*this, *previous);
    }
    selectRowAtIndexPath(path, false, TableViewScrollPosition::None);
    // Sent also when the tapped row was already selected; in that case no deselection comes before
    // it.
    if (d) d->didSelectRowAtIndexPath(*this, path);
    return true;
}

void TableView::touchesEnded(const TouchSet& touches, const Event* event) {
    if (touches.empty()) return;
    // Only a touch lifted over a row becomes a tap; over a header or empty space the scroll view
    // handles it.
    if (auto path = indexPathForRowAtPoint(touches.front()->locationInView(this))) {
        tapRow(*path);
        return;
    }
    ScrollView::touchesEnded(touches, event);
}

}  // namespace kit::ui
