// One choice of an alert controller: a title, a style (default, cancel, destructive) and the handler run
// once the alert has gone. Main thread.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "kit/runtime/Object.h"

namespace kit::ui {

enum class AlertActionStyle { Default = 0, Cancel = 1, Destructive = 2 };
class AlertAction : public kit::Object {
    KIT_OBJECT(AlertAction, kit::Object)
public:
    using Handler = std::function<void(AlertAction&)>;
    const std::string& title() const { return m_title; }
    AlertActionStyle style() const { return m_style; }
    bool isEnabled() const { return m_enabled; }
    void setEnabled(bool enabled) { m_enabled = enabled; }
    void run();

protected:
    AlertAction(std::string title, AlertActionStyle style, Handler handler = {})
        : m_title(std::move(title)), m_style(style), m_handler(std::move(handler)) {}

private:
    std::string m_title;
    AlertActionStyle m_style = AlertActionStyle::Default;
    Handler m_handler;
    bool m_enabled = true;
};

}  // namespace kit::ui
