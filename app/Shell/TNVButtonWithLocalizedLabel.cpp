/*
 * Passes each state change to the platform button first and then to the separate label, if that is
 * still alive.
 */
#include "app/Shell/TNVButtonWithLocalizedLabel.h"

#include "app/Shell/LocalizedText.h"
#include "kit/runtime/Class.h"
#include "kit/ui/InterfaceLoader.h"

namespace tunavo {

namespace {
void registerLocalizedLabelButtonOutlets(const kit::runtime::Class& cls) {
    kit::ui::InterfaceLoader::outlet<TNVButtonWithLocalizedLabel, kit::ui::Label>(
        cls, "localizedLabel", [](TNVButtonWithLocalizedLabel& b, const std::shared_ptr<kit::ui::Label>& l) {
            b.setLocalizedLabel(l);
        });
}
}  // namespace

KIT_DEFINE_CLASS_WITH_METHODS(TNVButtonWithLocalizedLabel, "TNVButtonWithLocalizedLabel",
                              &registerLocalizedLabelButtonOutlets)

void TNVButtonWithLocalizedLabel::awakeFromNib() {
    Button::awakeFromNib();
    if (auto label = localizedLabel()) label->setText(localizedText(label->text()));
    setExclusiveTouch(true);
}

void TNVButtonWithLocalizedLabel::setAlpha(double alpha) {
    Button::setAlpha(alpha);
    if (auto label = localizedLabel()) label->setAlpha(alpha);
}

void TNVButtonWithLocalizedLabel::setHidden(bool hidden) {
    Button::setHidden(hidden);
    if (auto label = localizedLabel()) label->setHidden(hidden);
}

void TNVButtonWithLocalizedLabel::setEnabled(bool enabled) {
    Button::setEnabled(enabled);
    // This and setAlpha write the same label alpha and the later call wins: setAlpha(0.5) followed
    // by setEnabled(true) leaves the label at 1.0.
    if (auto label = localizedLabel()) label->setAlpha(enabled ? 1.0 : DisabledLabelAlpha);
}

void TNVButtonWithLocalizedLabel::setSelected(bool selected) {
    Button::setSelected(selected);
    // A button deselected while still pressed keeps its label highlighted; setHighlighted does the
    // same the other way round, so the label goes plain only when both states are off.
    if (auto label = localizedLabel()) label->setHighlighted(selected || isHighlighted());
}

void TNVButtonWithLocalizedLabel::setHighlighted(bool highlighted) {
    Button::setHighlighted(highlighted);
    if (auto label = localizedLabel()) label->setHighlighted(highlighted || isSelected());
}

}  // namespace tunavo
