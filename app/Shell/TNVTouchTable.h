// A table in which a left or right swipe over a sound row reveals that row's delete button, a second swipe
// over the same row or any touch that ends on the table hides it, and at most one row shows one. Rows are
// cells that take the sound-cell role. Main thread.
#pragma once

#include <memory>

#include "kit/ui/GestureRecognizer.h"
#include "kit/ui/TableView.h"

namespace tunavo {

class TNVTouchTable : public kit::ui::TableView {
    KIT_OBJECT(TNVTouchTable, kit::ui::TableView)
public:
    void initDeleteGestures();
    void swipeTable(kit::ui::GestureRecognizer& recognizer);
    void touchesEnded(const kit::ui::TouchSet& touches, const kit::ui::Event* event) override;
    // The shown cell of the first row (sections, then rows, from 0) whose rectangle holds the point.
    kit::ui::TableViewCell* cellForTouch(kit::ui::Point point);
    void hideDeleteButtons();

    std::shared_ptr<kit::ui::TableViewCell> toggledCell() const { return m_toggledCell; }
    void setToggledCell(std::shared_ptr<kit::ui::TableViewCell> cell) { m_toggledCell = std::move(cell); }
    bool deleteGesturesAvailable() const { return m_deleteGesturesAvailable; }
    void setDeleteGesturesAvailable(bool available) { m_deleteGesturesAvailable = available; }

protected:
    explicit TNVTouchTable(kit::ui::Rect frame = {}) : kit::ui::TableView(frame) {}

private:
    std::shared_ptr<kit::ui::TableViewCell> m_toggledCell;
    bool m_deleteGesturesAvailable = false;
};

}  // namespace tunavo
