// The platform's standard accessories of a table row, drawn over the row's right end by the renderer when
// the row has an accessory type and no accessory view of its own: the grey chevron of the disclosure
// indicator, the tinted check mark, and the detail button's ringed "i" beside a chevron. Main thread.
#pragma once

#include "kit/ui/Geometry.h"

namespace kit::ui {

class GraphicsContext;
class TableViewCell;

class CellAccessory {
public:
    // The rectangle of the row (in its own coordinates) that the accessory's mark takes; empty without one.
    static Rect markRect(const TableViewCell& cell);
    static void draw(const TableViewCell& cell, GraphicsContext& context);

    static constexpr double ChevronWidth = 8;
    static constexpr double ChevronHeight = 13;
    // From the row's right end to the mark's.
    static constexpr double RightInset = 15;
};

}  // namespace kit::ui
