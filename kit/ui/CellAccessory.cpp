/*
 * Places and paints the standard mark at the right end of a table row. Drawing takes its position
 * from the same rectangle function that callers can use, so the reported area and the painted one
 * agree. An empty rectangle is the signal that there is nothing to paint.
 */
#include "kit/ui/CellAccessory.h"

#include "kit/ui/Color.h"
#include "kit/ui/GraphicsContext.h"
#include "kit/ui/Path.h"
#include "kit/ui/TableViewCell.h"

namespace kit::ui {
namespace {

const Color ChevronColor = Color::rgba(199.0 / 255, 199.0 / 255, 204.0 / 255);
constexpr double CheckWidth = 14;
constexpr double CheckHeight = 11;
constexpr double InfoDiameter = 22;
constexpr double InfoGap = 10;
constexpr double MarkLineWidth = 2;

// The path stays one unit inside the box because half of the 2-unit line falls on either side of
// it. In an 8 by 13 box the points are (1, 1), (7, 6.5) and (1, 12).
void strokeChevron(GraphicsContext& context, const Rect& box) {
    Path chevron;
    chevron.moveTo({box.minX() + 1, box.minY() + 1});
    chevron.lineTo({box.maxX() - 1, box.midY()});
    chevron.lineTo({box.minX() + 1, box.maxY() - 1});
    context.setStrokeColor(ChevronColor);
    context.setLineWidth(MarkLineWidth);
    context.strokePath(chevron);
}

}  // namespace

Rect CellAccessory::markRect(const TableViewCell& cell) {
    // An empty rectangle here also makes draw return early, so no mark is painted over the row's
    // own view.
    if (cell.accessoryView()) return {};
    const Rect b = cell.bounds();
    // In a row 320 wide and 44 high, starting at zero, right is 305 and the chevron takes x 297 to
    // 305 and y 15.5 to 28.5.
    const double right = b.maxX() - RightInset;
    switch (cell.accessoryType()) {
        case TableViewCellAccessory::DisclosureIndicator:
            return {right - ChevronWidth, b.midY() - ChevronHeight / 2, ChevronWidth, ChevronHeight};
        case TableViewCellAccessory::Checkmark:
            return {right - CheckWidth, b.midY() - CheckHeight / 2, CheckWidth, CheckHeight};
        case TableViewCellAccessory::DetailDisclosureButton: {
            // 22 + 10 + 8 = 40: the ring at the left end, a gap, then the chevron at the right
            // end.
            const double width = InfoDiameter + InfoGap + ChevronWidth;
            return {right - width, b.midY() - InfoDiameter / 2, width, InfoDiameter};
        }
        case TableViewCellAccessory::None:
            break;
    }
    return {};
}

void CellAccessory::draw(const TableViewCell& cell, GraphicsContext& context) {
    const Rect mark = markRect(cell);
    if (mark.width() <= 0) return;
    const Color tint = cell.tintColor().value_or(Color::tintColor());
    context.saveState();
    switch (cell.accessoryType()) {
        case TableViewCellAccessory::DisclosureIndicator:
            strokeChevron(context, mark);
            break;
        case TableViewCellAccessory::Checkmark: {
            Path check;
            check.moveTo({mark.minX() + 1, mark.midY()});
            // The low corner sits 38% across: in a 14 by 11 mark the stroke runs from (1, 5.5)
            // through (5.32, 10) to (13, 1).
            check.lineTo({mark.minX() + mark.width() * 0.38, mark.maxY() - 1});
            check.lineTo({mark.maxX() - 1, mark.minY() + 1});
            context.setStrokeColor(tint);
            context.setLineWidth(MarkLineWidth);
            context.strokePath(check);
            break;
        }
        case TableViewCellAccessory::DetailDisclosureButton: {
            const Rect ring{mark.minX() + 1, mark.minY() + 1, InfoDiameter - 2, InfoDiameter - 2};
            context.setStrokeColor(tint);
            context.setLineWidth(1);
            context.strokePath(Path::oval(ring));
            context.setFillColor(tint);
            // The stem of the "i" runs from 2 above the ring's centre to 5 below it; the dot that
            // follows runs from 6 to 4 above, leaving a gap of 2.
            context.fillRect({ring.midX() - 1, ring.midY() - 2, 2, 7});
            context.fillRect({ring.midX() - 1, ring.midY() - 6, 2, 2});
            // The mark is as high as the ring, 22, so the chevron gets its own box of height 13,
            // centred on the same middle line.
            strokeChevron(context, {mark.maxX() - ChevronWidth, mark.midY() - ChevronHeight / 2, ChevronWidth,
                                    ChevronHeight});
            break;
        }
        case TableViewCellAccessory::None:
            break;
    }
    context.restoreState();
}

}  // namespace kit::ui
