// A control: enabled, selected and highlighted states, and target-action pairs per control event. A
// target is held weakly and its action is called by selector (see Action.h); code may also add a plain
// handler. A control keeps the touches it gets (they do not travel up the responder chain). Main thread.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "kit/ui/View.h"

namespace kit::ui {

enum ControlState : unsigned {
    ControlStateNormal = 0,
    ControlStateHighlighted = 1,
    ControlStateDisabled = 2,
    ControlStateSelected = 4,
};

enum ControlEvents : unsigned {
    ControlEventTouchDown = 1 << 0,
    ControlEventTouchDownRepeat = 1 << 1,
    ControlEventTouchDragInside = 1 << 2,
    ControlEventTouchDragOutside = 1 << 3,
    ControlEventTouchDragEnter = 1 << 4,
    ControlEventTouchDragExit = 1 << 5,
    ControlEventTouchUpInside = 1 << 6,
    ControlEventTouchUpOutside = 1 << 7,
    ControlEventTouchCancel = 1 << 8,
    ControlEventValueChanged = 1 << 12,
    ControlEventEditingDidBegin = 1 << 16,
    ControlEventEditingChanged = 1 << 17,
    ControlEventEditingDidEnd = 1 << 18,
    ControlEventEditingDidEndOnExit = 1 << 19,
    ControlEventAllTouchEvents = 0x00000FFF,
    ControlEventAllEvents = 0xFFFFFFFF,
};

class Control : public View {
    KIT_OBJECT(Control, View)
public:
    using Handler = std::function<void(Control& sender)>;

    bool isEnabled() const { return m_enabled; }
    virtual void setEnabled(bool enabled);
    bool isSelected() const { return m_selected; }
    virtual void setSelected(bool selected);
    bool isHighlighted() const { return m_highlighted; }
    virtual void setHighlighted(bool highlighted);
    // The state bits now (disabled, highlighted, selected).
    unsigned state() const;

    // A null target sends the action up the responder chain to the first responder object that has it.
    void addTarget(const std::shared_ptr<kit::Object>& target, const std::string& selector, unsigned events);
    // An empty selector removes every action of the target for the events; a null target every target.
    void removeTarget(const kit::Object* target, const std::string& selector, unsigned events);
    std::vector<std::shared_ptr<kit::Object>> allTargets() const;
    std::vector<std::string> actionsForTarget(const kit::Object* target, unsigned event) const;
    unsigned allControlEvents() const;
    void addHandler(Handler handler, unsigned events);
    void sendActionsForControlEvents(unsigned events);

    void touchesBegan(const TouchSet& touches, const Event* event) override;
    void touchesMoved(const TouchSet& touches, const Event* event) override;
    void touchesEnded(const TouchSet& touches, const Event* event) override;
    void touchesCancelled(const TouchSet& touches, const Event* event) override;

    std::vector<std::string> dumpState() const override;

protected:
    // State changes of the subclasses' looks.
    virtual void stateDidChange() {}

    explicit Control(Rect frame = {}) : View(frame) {}

private:
    struct Entry {
        std::weak_ptr<kit::Object> target;
        bool hasTarget;
        std::string selector;
        Handler handler;
        unsigned events;
    };
    bool touchInside(const TouchSet& touches) const;
    std::vector<Entry> m_entries;
    bool m_enabled = true;
    bool m_selected = false;
    bool m_highlighted = false;
    bool m_tracking = false;
};

}  // namespace kit::ui
