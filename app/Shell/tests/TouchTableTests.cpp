// The swipe-to-delete table, driven by swipes and taps through the window.
#include "app/Shell/TNVSoundCellRole.h"
#include "app/Shell/TNVTouchTable.h"
#include "app/Shell/tests/ShellFixture.h"
#include "kit/ui/Window.h"

namespace tunavo {
namespace {

// A sound row that records what the table asks of it.
class FakeSoundCell : public kit::ui::TableViewCell, public TNVSoundCellRole {
public:
    // Three states: unset, YES and NO. Only YES keeps the button from showing; rows 0 and 1 leave
    // it unset.
    std::optional<bool> deleteDisabled;
    bool showsDelete = false;
    std::optional<bool> isDeleteDisabled() const override { return deleteDisabled; }
    // Flips the state and does not set it, so a toggle too many from the table shows up as a wrong
    // result.
    void toggleDeleteButton() override { showsDelete = !showsDelete; }
    void hideDeleteButton() override { showsDelete = false; }
};

// Hands out the same cell objects the test holds, so their state can be read directly after a
// swipe.
class Rows : public kit::ui::TableViewDataSource {
public:
    std::vector<std::shared_ptr<FakeSoundCell>> cells;
    int64_t numberOfRowsInSection(kit::ui::TableView&, int64_t) override {
        return static_cast<int64_t>(cells.size());
    }
    std::shared_ptr<kit::ui::TableViewCell> cellForRowAtIndexPath(kit::ui::TableView&,
                                                                  const kit::ui::IndexPath& p) override {
        return cells[static_cast<size_t>(p.row)];
    }
};

class TouchTable : public testing::ShellFixture {
protected:
    std::shared_ptr<kit::ui::Window> window = kit::ui::Window::create(kit::ui::Rect{0, 0, 320, 480});
    std::shared_ptr<TNVTouchTable> table = TNVTouchTable::create(kit::ui::Rect{0, 0, 320, 480});
    std::shared_ptr<Rows> rows = std::make_shared<Rows>();

    void SetUp() override {
        ShellFixture::SetUp();
        // Four rows of 44 points end at 176 in a table 480 high, which leaves an empty area below
        // them to touch.
        for (int i = 0; i < 4; ++i) rows->cells.push_back(std::make_shared<FakeSoundCell>());
        rows->cells[2]->deleteDisabled = true;
        rows->cells[3]->deleteDisabled = false;
        window->makeKeyAndVisible();
        window->addSubview(table);
        table->setDataSource(rows);
    }
    void swipeRow(int row, double dx) {
        // The middle of the row. Row 8 gives 8 * 44 + 22 = 374, which is below the last row but
        // still on the table. A positive dx swipes right and a negative one left.
        double y = row * 44 + 22;
        window->swipe({160, y}, {160 + dx, y});
    }
    std::vector<bool> shown() const {
        std::vector<bool> result;
        for (auto& c : rows->cells) result.push_back(c->showsDelete);
        return result;
    }
};

TEST_F(TouchTable, SwipesRevealMoveAndHideTheOneDeleteButton) {
    swipeRow(0, 100);
    EXPECT_FALSE(shown()[0]);  // no gestures before initDeleteGestures
    table->initDeleteGestures();
    ASSERT_TRUE(table->deleteGesturesAvailable());

    // The steps build on each other: each starts from the button the one before left showing, so
    // their order must be kept.
    struct Step {
        const char* what;
        int row;
        double dx;
        std::vector<bool> expected;
        FakeSoundCell* toggled;
    };
    const Step steps[] = {
        {"reveal on row 0", 0, 100, {true, false, false, false}, rows->cells[0].get()},
        {"move to row 1 (left swipe)", 1, -100, {false, true, false, false}, rows->cells[1].get()},
        {"same row hides", 1, 100, {false, false, false, false}, nullptr},
        {"reveal on row 3 (answers NO)", 3, 100, {false, false, false, true}, rows->cells[3].get()},
        {"delete-disabled row hides and shows none", 2, 100, {false, false, false, false}, nullptr},
        {"below the rows hides", 8, 100, {false, false, false, false}, nullptr},
    };
    for (const Step& s : steps) {
        swipeRow(s.row, s.dx);
        EXPECT_EQ(shown(), s.expected) << s.what;
        EXPECT_EQ(table->toggledCell().get(), s.toggled) << s.what;
    }
}

TEST_F(TouchTable, AnyTouchEndingOnTheTableHidesTheButton) {
    table->initDeleteGestures();
    swipeRow(0, 100);
    ASSERT_TRUE(shown()[0]);
    // 264 points down, below the last row: a touch that hits no cell hides the button too.
    window->tapAt({160, 44 * 6});
    EXPECT_FALSE(shown()[0]);
    EXPECT_EQ(table->toggledCell(), nullptr);

    // Switching the gestures off after they were set up makes later swipes do nothing.
    table->setDeleteGesturesAvailable(false);
    swipeRow(1, 100);
    EXPECT_FALSE(shown()[1]);
}

TEST_F(TouchTable, CellForTouchFindsOnlyShownRows) {
    // 45 points down is just inside row 1, which runs from 44 to 88. The next check, at 177, is
    // just past the end of row 3.
    EXPECT_EQ(table->cellForTouch({10, 44 + 1}), rows->cells[1].get());
    EXPECT_EQ(table->cellForTouch({10, 44 * 4 + 1}), nullptr);
    // The new places start out null and are filled before the reload, because the table may then
    // ask for any cell among the 40.
    rows->cells.resize(40, nullptr);
    for (auto& c : rows->cells)
        if (!c) c = std::make_shared<FakeSoundCell>();
    table->reloadData();
    // 1320 points down lies in row 30 of 40, but the table shows only the first 480.
    EXPECT_EQ(table->cellForTouch({10, 44 * 30}), nullptr);  // a row, but not on screen
}

}  // namespace
}  // namespace tunavo
