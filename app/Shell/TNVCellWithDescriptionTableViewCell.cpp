/*
 * Keeps a row's background and its two labels in step with selection and highlighting: both
 * setters store the state in the platform cell and then call one update that repaints from it.
 */
#include "app/Shell/TNVCellWithDescriptionTableViewCell.h"

#include "kit/runtime/Class.h"
#include "kit/ui/Animator.h"
#include "kit/ui/InterfaceLoader.h"

namespace tunavo {

using kit::ui::Label;

namespace {
void registerDescriptionCellOutlets(const kit::runtime::Class& cls) {
    using Self = TNVCellWithDescriptionTableViewCell;
    kit::ui::InterfaceLoader::outlet<Self, Label>(
        cls, "textLabel", [](Self& c, const std::shared_ptr<Label>& l) { c.setTextLabel(l); });
    kit::ui::InterfaceLoader::outlet<Self, Label>(
        cls, "detailTextLabel", [](Self& c, const std::shared_ptr<Label>& l) { c.setDetailTextLabel(l); });
}
}  // namespace

KIT_DEFINE_CLASS_WITH_METHODS(TNVCellWithDescriptionTableViewCell, "TNVCellWithDescriptionTableViewCell",
                              &registerDescriptionCellOutlets)

void TNVCellWithDescriptionTableViewCell::setHighlighted(bool highlighted, bool animated) {
    TableViewCell::setHighlighted(highlighted, animated);
    updateSelectionStateAninated(animated);
}

void TNVCellWithDescriptionTableViewCell::setSelected(bool selected, bool animated) {
    TableViewCell::setSelected(selected, animated);
    updateSelectionStateAninated(animated);
}

void TNVCellWithDescriptionTableViewCell::updateSelectionStateAninated(bool animated) {
    // Read after the platform's setter has stored the new state, so ending a highlight on a
    // selected row leaves it red.
    bool marked = isSelected() || isHighlighted();
    // The same closure serves both paths, with marked copied in, so the animated and the immediate
    // change end in the same look.
    auto changes = [this, marked] {
        setBackgroundColor(marked ? markedColor() : kit::ui::Color::whiteColor());
        // Either outlet may be unconnected.
        for (Label* label : {m_textLabel.get(), m_detailTextLabel.get()})
            if (label) label->setHighlighted(marked);
    };
    if (animated)
        kit::ui::Animator::animate(SelectionAnimationDuration, changes, [](bool) {});
    else
        changes();
}

}  // namespace tunavo
