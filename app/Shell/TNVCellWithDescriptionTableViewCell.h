// A row with a text label and a detail label (outlets of its interface file, held strongly, in place of
// the platform cell's own) whose background turns red while it is selected or highlighted, optionally in
// a 0.2-second animation. Main thread.
#pragma once

#include <memory>

#include "kit/ui/Label.h"
#include "kit/ui/TableViewCell.h"

namespace tunavo {

class TNVCellWithDescriptionTableViewCell : public kit::ui::TableViewCell {
    KIT_OBJECT(TNVCellWithDescriptionTableViewCell, kit::ui::TableViewCell)
public:
    // Does nothing, not even the platform's call.
    void awakeFromNib() override {}
    void setHighlighted(bool highlighted, bool animated) override;
    void setSelected(bool selected, bool animated) override;
    void updateSelectionStateAninated(bool animated);

    kit::ui::Label* textLabel() override { return m_textLabel.get(); }
    kit::ui::Label* detailTextLabel() override { return m_detailTextLabel.get(); }
    void setTextLabel(std::shared_ptr<kit::ui::Label> label) { m_textLabel = std::move(label); }
    void setDetailTextLabel(std::shared_ptr<kit::ui::Label> label) { m_detailTextLabel = std::move(label); }

    static constexpr const char* InterfaceFileName = "TNVCellWithDescriptionTableViewCell";
    static constexpr double SelectionAnimationDuration = 0.2;
    static kit::ui::Color markedColor() { return kit::ui::Color::rgba(176.0 / 255, 10.0 / 255, 0, 1); }

protected:
    TNVCellWithDescriptionTableViewCell() = default;  // 320 by 44 points, as every cell

private:
    std::shared_ptr<kit::ui::Label> m_textLabel;
    std::shared_ptr<kit::ui::Label> m_detailTextLabel;
};

}  // namespace tunavo
