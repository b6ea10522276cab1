// A row's standard accessory drawn by the renderer at the row's right end: the grey chevron, the tinted
// check mark, the detail button; nothing without one, nor where the row has an accessory view of its own.
#include <gtest/gtest.h>

#include "kit/ui/CellAccessory.h"
#include "kit/ui/Image.h"
#include "kit/ui/Renderer.h"
#include "kit/ui/TableViewCell.h"

namespace kit::ui {
namespace {

struct Ink {
    int grey = 0;
    int tinted = 0;
};

// What is drawn in the rightmost 40 points of a white row.
Ink inkAtTheEnd(const TableViewCell& cell) {
    auto image = Renderer::renderView(const_cast<TableViewCell&>(cell), 2);
    Ink ink;
    if (!image) return ink;
    const Rect b = cell.bounds();
    for (int y = 0; y < int(b.height() * 2); ++y)
        for (int x = int((b.width() - 40) * 2); x < int(b.width() * 2); ++x) {
            const Color p = image->pixelAt(x, y);
            if (p.red > 0.95 && p.green > 0.95 && p.blue > 0.95) continue;
            if (p.blue > p.red + 0.3)
                ++ink.tinted;
            else if (std::fabs(p.red - p.blue) < 0.1)
                ++ink.grey;
        }
    return ink;
}

TEST(CellAccessory, EachStandardAccessoryIsDrawnInItsPlaceAndOnlyThen) {
    struct Case {
        TableViewCellAccessory accessory;
        bool ownView;
        bool grey;
        bool tinted;
    };
    const Case cases[] = {
        {TableViewCellAccessory::None, false, false, false},
        {TableViewCellAccessory::DisclosureIndicator, false, true, false},
        {TableViewCellAccessory::Checkmark, false, false, true},
        {TableViewCellAccessory::DetailDisclosureButton, false, true, true},
        {TableViewCellAccessory::DisclosureIndicator, true, false, false},  // the row's own view instead
    };
    for (const Case& c : cases) {
        auto cell = TableViewCell::create(TableViewCellStyle::Default, "row");
        cell->setFrame({0, 0, 320, 60});
        cell->setAccessoryType(c.accessory);
        if (c.ownView) cell->setAccessoryView(View::create(Rect{0, 0, 10, 10}));
        cell->layoutIfNeeded();
        const Ink ink = inkAtTheEnd(*cell);
        const std::string where = "accessory " + std::to_string(int(c.accessory)) + (c.ownView ? " own" : "");
        EXPECT_EQ(ink.grey > 10, c.grey) << where << " grey " << ink.grey;
        EXPECT_EQ(ink.tinted > 10, c.tinted) << where << " tinted " << ink.tinted;
        const Rect mark = CellAccessory::markRect(*cell);
        if (c.grey || c.tinted) {
            EXPECT_NEAR(mark.maxX(), 320 - CellAccessory::RightInset, 0.01) << where;
            EXPECT_NEAR(mark.midY(), 30, 0.01) << where;
        } else {
            EXPECT_EQ(mark.width(), 0) << where;
        }
    }
}

}  // namespace
}  // namespace kit::ui
