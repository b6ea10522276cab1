// One button of an ORNAlert: a title, a tag, a handler run with the button when it is chosen, and whether
// it shows in the destructive style. Belongs to at most one alert, which it holds weakly. Main thread.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "kit/base/Weak.h"
#include "kit/runtime/Object.h"
#include "kit/ui/AlertAction.h"

namespace tunavo {

class ORNAlert;

class ORNAlertButton : public kit::Object {
    KIT_OBJECT(ORNAlertButton, kit::Object)
public:
    using Handler = std::function<void(ORNAlertButton&)>;
    static std::shared_ptr<ORNAlertButton> alertButtonWithTitle(std::optional<std::string> title, int64_t tag,
                                                                Handler handler);
    static std::shared_ptr<ORNAlertButton> alertButtonWithTitle(std::optional<std::string> title,
                                                                Handler handler);

    const std::optional<std::string>& title() const { return m_title; }
    int64_t tag() const { return m_tag; }
    void setTag(int64_t tag) { m_tag = tag; }
    const Handler& handler() const { return m_handler; }
    std::shared_ptr<ORNAlert> alert() const { return m_alert.lock(); }
    void setAlert(kit::Weak<ORNAlert> alert) { m_alert = std::move(alert); }
    bool needsDestructiveStyle() const { return m_needsDestructiveStyle; }
    void setNeedsDestructiveStyle(bool destructive) { m_needsDestructiveStyle = destructive; }

    void invokeHandler();
    // An action with the button's title and the style; choosing it runs this button's handler (the
    // action holds the button).
    std::shared_ptr<kit::ui::AlertAction> makeAlertActionWithStyle(kit::ui::AlertActionStyle style);

protected:
    ORNAlertButton(std::optional<std::string> title, int64_t tag, Handler handler)
        : m_title(std::move(title)), m_tag(tag), m_handler(std::move(handler)) {}

private:
    std::optional<std::string> m_title;
    int64_t m_tag = 0;
    Handler m_handler;
    kit::Weak<ORNAlert> m_alert;
    bool m_needsDestructiveStyle = false;
};

}  // namespace tunavo
