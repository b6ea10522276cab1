// An on/off switch: a tap flips it and sends value-changed. Its size is fixed (51 × 31). Main thread.
#pragma once

#include <memory>

#include "kit/ui/Control.h"

namespace kit::ui {

class Switch : public Control {
    KIT_OBJECT(Switch, Control)
public:
    bool isOn() const { return m_on; }
    void setOn(bool on, bool animated = false);
    std::optional<Color> onTintColor() const { return m_onTint; }
    void setOnTintColor(std::optional<Color> color) { m_onTint = color; }

    Size intrinsicContentSize() const override { return {51, 31}; }
    bool drawsContent() const override { return true; }
    void drawRect(GraphicsContext& context, const Rect& rect) override;
    void touchesEnded(const TouchSet& touches, const Event* event) override;
    std::vector<std::string> dumpState() const override;

protected:
    explicit Switch(Rect frame = {});  // sized as the platform sizes a switch, at the frame's origin

private:
    bool m_on = false;
    std::optional<Color> m_onTint;
};

}  // namespace kit::ui
