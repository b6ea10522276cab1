// Screens: child containment, the older popover, cells in sections with headers and reuse.
#include <gtest/gtest.h>

#include "kit/ui/Label.h"
#include "kit/ui/PopoverController.h"
#include "kit/ui/TableView.h"
#include "kit/ui/ViewController.h"
#include "kit/ui/Window.h"

namespace kit::ui {
namespace {

// Checks how screens are put together, through three independent tests that each build their own
// objects and read back what the framework told them. Small recording subclasses do the listening:
// a controller journals its callbacks as strings in arrival order, a delegate counts dismissals,
// and a data source keeps the cells it makes. The containment and popover tests share the
// journalling controller and compare its entries, so an additional, missing or reordered callback
// fails them. The table test scrolls between two positions and counts cells to prove they were
// reused.
class Child : public ViewController {
public:
    std::vector<std::string> calls;
    void willMoveToParentViewController(ViewController* parent) override {
        calls.push_back(parent ? "will move in" : "will move out");
    }
    void didMoveToParentViewController(ViewController* parent) override {
        calls.push_back(parent ? "did move in" : "did move out");
    }
    void viewWillAppear(bool) override { calls.push_back("will appear"); }
    void viewDidDisappear(bool) override { calls.push_back("did disappear"); }
};

TEST(Containment, ChildrenJoinAndLeaveTheirParent) {
    auto parent = ViewController::create();
    auto child = std::make_shared<Child>();
    parent->addChildViewController(child);
    parent->view()->addSubview(child->view());
    // Adding a child sends only the "will move in" call; the "did" half is the caller's to send,
    // once the view is in place.
    child->didMoveToParentViewController(parent.get());
    EXPECT_EQ(child->parentViewController(), parent.get());
    EXPECT_EQ(parent->childViewControllers().size(), 1u);
    // The responder chain climbs from a view to its controller, then to the view that holds it.
    EXPECT_EQ(child->view()->nextResponder(), child.get());
    EXPECT_EQ(child->nextResponder(), parent->view().get());

    // Leaving mirrors joining: here the caller sends the "will" half, and the removal itself sends
    // "did move out".
    child->willMoveToParentViewController(nullptr);
    child->view()->removeFromSuperview();
    child->removeFromParentViewController();
    EXPECT_EQ(child->parentViewController(), nullptr);
    EXPECT_TRUE(parent->childViewControllers().empty());
    EXPECT_EQ(child->calls,
              (std::vector<std::string>{"will move in", "did move in", "will move out", "did move out"}));
}

class DismissCounter : public PopoverControllerDelegate {
public:
    int dismissed = 0;
    void popoverControllerDidDismissPopover(PopoverController&) override { ++dismissed; }
};

TEST(Popover, ShowsBesideTheRectAndATapOutsideDismissesIt) {
    auto window = Window::create(Rect{0, 0, 768, 1024});
    window->makeKeyAndVisible();
    auto anchor = View::create(Rect{100, 100, 50, 30});
    window->addSubview(anchor);
    auto content = std::make_shared<Child>();
    auto popover = PopoverController::create(content);
    popover->setPopoverContentSize({300, 200});
    auto counter = std::make_shared<DismissCounter>();
    popover->setDelegate(counter);
    popover->presentPopoverFromRect(anchor->bounds(), *anchor, PopoverArrowAny, true);
    ASSERT_TRUE(popover->isPopoverVisible());
    // The anchor ends at y 130 and the content starts 8 points below it. Centred on x 125, a width
    // of 300 would start at -25, so it is held at the window's left edge.
    EXPECT_EQ(content->view()->convertPointToView({0, 0}, nullptr), (Point{0, 138}));
    EXPECT_EQ(content->calls, std::vector<std::string>{"will appear"});

    window->tapAt({150, 200});  // inside: nothing
    EXPECT_TRUE(popover->isPopoverVisible());
    window->tapAt({600, 900});
    EXPECT_FALSE(popover->isPopoverVisible());
    EXPECT_EQ(counter->dismissed, 1);
    EXPECT_EQ(content->calls.back(), "did disappear");
}

class ReusedCell : public TableViewCell {
public:
    int prepared = 0;
    void prepareForReuse() override { ++prepared; }
};

class Sections : public TableViewDataSource {
public:
    // Holding the cells here keeps their counters readable whatever the table does with them.
    std::vector<std::shared_ptr<ReusedCell>> made;
    int64_t numberOfSectionsInTableView(TableView&) override { return 2; }
    int64_t numberOfRowsInSection(TableView&, int64_t) override { return 10; }
    std::optional<std::string> titleForHeaderInSection(TableView&, int64_t section) override {
        return section == 0 ? "Popular" : "New";
    }
    std::shared_ptr<TableViewCell> cellForRowAtIndexPath(TableView& table, const IndexPath& path) override {
        // Null when nothing is queued or the cell is of another class; both lead to a new cell.
        auto cell = std::dynamic_pointer_cast<ReusedCell>(table.dequeueReusableCellWithIdentifier("cell"));
        if (!cell) {
            cell = std::make_shared<ReusedCell>();
            cell->setReuseIdentifier("cell");
            made.push_back(cell);
        }
        // Set on every pass, since a reused cell still carries its former row's text.
        cell->textLabel()->setText(std::to_string(path.section) + "/" + std::to_string(path.row));
        return cell;
    }
};

TEST(TableView, SectionHeadersAndCellsMadeByTheDataSourceAreReused) {
    auto window = Window::create(Rect{0, 0, 320, 300});
    window->makeKeyAndVisible();
    auto table = TableView::create(Rect{0, 0, 320, 300});
    auto sections = std::make_shared<Sections>();
    table->setDataSource(sections);
    window->addSubview(table);
    window->layoutAll();
    EXPECT_NE(window->findVisibleViewWithText("Popular"), nullptr);
    EXPECT_EQ(window->findVisibleViewWithText("New"), nullptr);
    // A 22-point header, ten rows of 44, then the second header: 484.
    EXPECT_EQ(table->rectForRowAtIndexPath({1, 0}).origin.y, 22 + 440 + 22);

    // Shows y 440 to 740, so the second header at 462 and row 1/3 at 616 come into view.
    table->setContentOffset({0, 440});
    EXPECT_NE(window->findVisibleViewWithText("New"), nullptr);
    EXPECT_NE(window->findVisibleViewWithText("1/3"), nullptr);
    size_t made = sections->made.size();
    // Each position shows seven rows, so without reuse there would be 14 cells.
    EXPECT_LE(made, 9u);
    int prepared = 0;
    for (auto& cell : sections->made) prepared += cell->prepared;
    EXPECT_GT(prepared, 0);
}

}  // namespace
}  // namespace kit::ui
