// A button whose text is shown by a separate label (an outlet, held weakly): the label's text is
// localised when the interface file loads, and the label follows the button's alpha, visibility, enabled
// state (alpha 1.0 or 0.7) and selected or highlighted state. Main thread.
#pragma once

#include <memory>

#include "kit/ui/Button.h"
#include "kit/ui/Label.h"

namespace tunavo {

class TNVButtonWithLocalizedLabel : public kit::ui::Button {
    KIT_OBJECT(TNVButtonWithLocalizedLabel, kit::ui::Button)
public:
    void awakeFromNib() override;
    void setAlpha(double alpha) override;
    void setHidden(bool hidden) override;
    void setEnabled(bool enabled) override;
    void setSelected(bool selected) override;
    void setHighlighted(bool highlighted) override;

    std::shared_ptr<kit::ui::Label> localizedLabel() const { return m_localizedLabel.lock(); }
    void setLocalizedLabel(const std::shared_ptr<kit::ui::Label>& label) { m_localizedLabel = label; }

    static constexpr double DisabledLabelAlpha = 0.7;

protected:
    explicit TNVButtonWithLocalizedLabel(kit::ui::Rect frame = {}) : kit::ui::Button(frame) {}

private:
    std::weak_ptr<kit::ui::Label> m_localizedLabel;
};

}  // namespace tunavo
