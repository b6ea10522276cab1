// The gesture names of action reports: each is the parameter name under which the event goes.
// The texts are exactly what the analytics service receives; each operation returns the same string
// object on every call. Constants for the whole process; any thread.
#pragma once

#include <string>

namespace tunavo {

struct StatisticActions {
    static const std::string& kButtonTap();
    static const std::string& kCellSelected();
    static const std::string& kCellDeleted();
    static const std::string& kSwitchTapped();
};

}  // namespace tunavo
