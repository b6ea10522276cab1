// A switch that carries the key of a sharing service. The share screen's interface file may hold such
// switches; the screen itself neither makes nor reads them. Main thread.
#pragma once

#include <optional>

#include "kit/ui/Switch.h"

namespace tunavo {

class ServiceSwitch : public kit::ui::Switch {
    KIT_OBJECT(ServiceSwitch, kit::ui::Switch)
public:
    const std::optional<int>& serviceTag() const { return m_serviceTag; }
    void setServiceTag(std::optional<int> tag) { m_serviceTag = tag; }

protected:
    explicit ServiceSwitch(kit::ui::Rect frame = {}) : kit::ui::Switch(frame) {}

private:
    std::optional<int> m_serviceTag;
};

}  // namespace tunavo
