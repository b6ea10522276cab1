// The table view: reuse while scrolling, selection through reuse, updates and their count check.
#include <gtest/gtest.h>

#include "kit/base/Log.h"
#include "kit/ui/Label.h"
#include "kit/ui/TableView.h"
#include "kit/ui/Window.h"

namespace kit::ui {
namespace {

constexpr const char* RowIdentifier = "Row";

class Rows : public TableViewDataSource, public TableViewDelegate {
public:
    std::vector<int64_t> counts;
    std::vector<IndexPath> selected;
    int prepared = 0;
    explicit Rows(std::vector<int64_t> c) : counts(std::move(c)) {}
    int64_t numberOfSectionsInTableView(TableView&) override { return static_cast<int64_t>(counts.size()); }
    int64_t numberOfRowsInSection(TableView&, int64_t section) override {
        return counts[static_cast<size_t>(section)];
    }
    std::shared_ptr<TableViewCell> cellForRowAtIndexPath(TableView& table, const IndexPath& path) override {
        auto cell = table.dequeueReusableCellWithIdentifier(RowIdentifier, path);
        cell->textLabel()->setText(kit::format("Row %lld.%lld", static_cast<long long>(path.section),
                                               static_cast<long long>(path.row)));
        cell->setTag(prepared);
        return cell;
    }
    void didSelectRowAtIndexPath(TableView&, const IndexPath& path) override { selected.push_back(path); }
};

struct TableFixture {
    std::shared_ptr<Window> window = Window::create(Rect{0, 0, 320, 480});
    std::shared_ptr<TableView> table = TableView::create(Rect{0, 0, 320, 480});
    std::shared_ptr<Rows> rows;
    explicit TableFixture(std::vector<int64_t> counts) : rows(std::make_shared<Rows>(std::move(counts))) {
        window->makeKeyAndVisible();
        window->addSubview(table);
        table->registerClass([] { return TableViewCell::create(TableViewCellStyle::Default, RowIdentifier); },
                             RowIdentifier);
        table->setTableDelegate(rows);
        table->setDataSource(rows);
    }
};

// A screen sets the data source first and finishes its setup after: the cells are asked for at the next
// layout pass, so each one sees the finished setup.
TEST(TableView, ANewDataSourceIsAskedForCellsAtTheNextLayoutPass) {
    TableFixture f({3});
    f.rows->prepared = 1;
    f.window->layoutAll();
    ASSERT_EQ(f.table->visibleCells().size(), 3u);
    for (TableViewCell* cell : f.table->visibleCells())
        EXPECT_EQ(cell->tag(), 1) << cell->textLabel()->text();
}

TEST(TableView, ScrollingEndToEndReusesAScreenfulOfCellsAndKeepsTheSelection) {
    TableFixture f({200});
    ASSERT_TRUE(f.table->tapRow({0, 5}));
    for (double y = 0; y <= 200 * 44 - 480; y += 30) f.table->setContentOffset({0, y});
    f.table->setContentOffset({0, 200 * 44 - 480});
    EXPECT_LE(f.table->cellsMade(), 13);
    EXPECT_EQ(f.table->cellForRowAtIndexPath({0, 5}), nullptr);
    auto last = f.table->cellForRowAtIndexPath({0, 199});
    ASSERT_NE(last, nullptr);
    EXPECT_EQ(last->textLabel()->text(), "Row 0.199");
    for (auto* cell : f.table->visibleCells()) EXPECT_FALSE(cell->isSelected());

    f.table->setContentOffset({0, 0});
    ASSERT_NE(f.table->cellForRowAtIndexPath({0, 5}), nullptr);
    EXPECT_TRUE(f.table->cellForRowAtIndexPath({0, 5})->isSelected());
    EXPECT_EQ(f.table->indexPathForSelectedRow(), (IndexPath{0, 5}));
    EXPECT_LE(f.table->cellsMade(), 13);
}

TEST(TableView, SelectingScrollsToThePositionAsked) {
    struct Case {
        TableViewScrollPosition position;
        double offset;
    };
    const Case cases[] = {
        {TableViewScrollPosition::Top, 50 * 44},
        {TableViewScrollPosition::Middle, 50 * 44 + 22 - 240},
        {TableViewScrollPosition::None, 51 * 44 - 480},
    };
    for (const Case& c : cases) {
        TableFixture f({100});
        f.table->selectRowAtIndexPath(IndexPath{0, 50}, false, c.position);
        EXPECT_EQ(f.table->contentOffset().y, c.offset);
        EXPECT_TRUE(f.table->cellForRowAtIndexPath({0, 50})->isSelected());
        EXPECT_TRUE(f.rows->selected.empty());  // only taps tell the delegate
    }
}

TEST(TableView, TapsOnARowSelectItThroughHitTesting) {
    TableFixture f({3, 4});
    f.table->setContentOffset({0, 0});
    f.window->tapAt({100, 44 * 4 + 10});
    EXPECT_EQ(f.rows->selected, (std::vector<IndexPath>{{1, 1}}));
    EXPECT_EQ(f.table->indexPathForRowAtPoint({10, 44 * 3}), (IndexPath{1, 0}));
    EXPECT_EQ(f.window->findVisibleViewWithText("Row 1.3") != nullptr, true);
}

TEST(TableView, UpdatesThatAddUpMoveTheRowsAndOnesThatDoNotReloadLoudly) {
    TableFixture f({5, 5});
    f.table->selectRowAtIndexPath(IndexPath{1, 2}, false, TableViewScrollPosition::None);

    f.rows->counts = {5, 6};
    f.table->beginUpdates();
    f.table->insertRowsAtIndexPaths({{1, 0}}, TableViewRowAnimation::Automatic);
    f.table->endUpdates();
    EXPECT_EQ(f.table->indexPathForSelectedRow(), (IndexPath{1, 3}));
    EXPECT_EQ(f.table->numberOfRowsInSection(1), 6);

    f.rows->counts = {5, 6, 2};
    kit::LogCapture log;
    f.table->deleteRowsAtIndexPaths({{0, 0}}, TableViewRowAnimation::Fade);
    EXPECT_TRUE(log.contains("INVALID UPDATE")) << (log.lines().empty() ? "" : log.lines()[0]);
    EXPECT_EQ(f.table->numberOfSections(), 3);
    EXPECT_EQ(f.table->cellForRowAtIndexPath({0, 0})->textLabel()->text(), "Row 0.0");
}

// An update reports a change its source has made already. The rows before it are the ones the table last
// read: a table whose geometry went stale (a new row height) still checks against them, and a table that
// has not read its newly set source yet reads the rows afresh instead of taking the changed counts for
// the old ones. The last case reads the counts and then meets an update that does not add up.
TEST(TableView, UpdatesAreCheckedAgainstTheRowsTheTableLastRead) {
    struct Case {
        const char* name;
        bool readFirst;     // the table has counted its rows before the source changes
        bool newRowHeight;  // and its geometry went stale after that
        int64_t rowsAfter;  // the source's rows when the insertion of one row is reported
        bool invalid;
    };
    const Case cases[] = {
        {"never read, one row inserted into an empty list", false, false, 1, false},
        {"never read, one row reported, three there", false, false, 3, false},
        {"read, then a new row height, one row inserted", true, true, 1, false},
        {"read, one row inserted", true, false, 1, false},
        {"read, one row reported, two there", true, false, 2, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TableFixture f({0});
        if (c.readFirst) {
            EXPECT_EQ(f.table->numberOfRowsInSection(0), 0);
        }
        if (c.newRowHeight) f.table->setRowHeight(50);
        f.rows->counts = {c.rowsAfter};
        kit::LogCapture log;
        f.table->insertRowsAtIndexPaths({{0, 0}}, TableViewRowAnimation::Fade);
        EXPECT_EQ(log.contains("INVALID UPDATE"), c.invalid) << (log.lines().empty() ? "" : log.lines()[0]);
        f.window->layoutAll();
        EXPECT_EQ(f.table->numberOfRowsInSection(0), c.rowsAfter);
        EXPECT_EQ(f.table->visibleCells().size(), static_cast<size_t>(c.rowsAfter));
    }
}

}  // namespace
}  // namespace kit::ui
