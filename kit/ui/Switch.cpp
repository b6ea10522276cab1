/*
 * Keeps one on/off value and draws it as a rounded track with a round knob; lifting a touch inside
 * the bounds flips it while the control is enabled. Setting the value from code redraws but sends
 * no action.
 */
#include "kit/ui/Switch.h"

#include "kit/runtime/Class.h"
#include "kit/ui/GraphicsContext.h"

namespace kit::ui {

KIT_DEFINE_CLASS(Switch, "UISwitch")

Switch::Switch(Rect frame) : Control({frame.origin.x, frame.origin.y, 51, 31}) {
    setBackgroundColor(Color::clearColor());
}

void Switch::setOn(bool on, bool) {
    m_on = on;
    setNeedsDisplay();
}

void Switch::touchesEnded(const TouchSet& touches, const Event* event) {
    bool inside = !touches.empty() && bounds().contains(touches.front()->locationInView(this));
    if (inside && isEnabled()) {
        setOn(!m_on, true);
        sendActionsForControlEvents(ControlEventValueChanged);
    }
    Control::touchesEnded(touches, event);
}

void Switch::drawRect(GraphicsContext& context, const Rect&) {
    Rect b = bounds();
    context.setFillColor(m_on ? m_onTint.value_or(Color::rgba(0.3, 0.85, 0.39)) : Color::white(0.9));
    context.fillPath(Path::roundedRect(b, b.height() / 2));
    // The knob leaves 2 points of track around it: at height 31 it is 27 wide, at x 2 when off and
    // 51 - 27 - 2 = 22 when on.
    double knob = b.height() - 4;
    context.setFillColor(Color::whiteColor());
    context.fillEllipseInRect({m_on ? b.maxX() - knob - 2 : b.minX() + 2, b.minY() + 2, knob, knob});
}

std::vector<std::string> Switch::dumpState() const {
    auto words = Control::dumpState();
    words.insert(words.begin(), m_on ? "on" : "off");
    return words;
}

}  // namespace kit::ui
