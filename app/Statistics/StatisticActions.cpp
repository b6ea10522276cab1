#include "app/Statistics/StatisticActions.h"

namespace tunavo {

// One function-local constant per entry, so each call hands out the same object.
#define TUNAVO_STATISTIC_TEXT(name, text)         \
    const std::string& StatisticActions::name() { \
        static const std::string value = text;    \
        return value;                             \
    }

TUNAVO_STATISTIC_TEXT(kButtonTap, "_Button tap_")
TUNAVO_STATISTIC_TEXT(kCellSelected, "_Select cell_")
TUNAVO_STATISTIC_TEXT(kCellDeleted, "_Delete cell_")
TUNAVO_STATISTIC_TEXT(kSwitchTapped, "_Switch tap_")

#undef TUNAVO_STATISTIC_TEXT

}  // namespace tunavo
