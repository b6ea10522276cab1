/*
 * Defines the event names that StatisticCenter::logScreen passes to the analytics service as its
 * first argument, each built on its first use.
 */
#include "app/Statistics/StatisticScreens.h"

namespace tunavo {

// One function-local constant per entry, so each call hands out the same object.
#define TUNAVO_STATISTIC_TEXT(name, text)         \
    const std::string& StatisticScreens::name() { \
        static const std::string value = text;    \
        return value;                             \
    }

// The underscores are part of the name sent. The texts follow no strict pattern, since "_Theme
// Sounds Collection Action_" lacks the word "View", so take them from here and do not assemble
// them.
TUNAVO_STATISTIC_TEXT(kRingtoneCollectionScreen, "_Ringtone Collection View Action_")
TUNAVO_STATISTIC_TEXT(kRingtoneMakerScreen, "_Ringtone Maker View Action_")
TUNAVO_STATISTIC_TEXT(kSoundThemeMakerScreen, "_Sound Theme Maker View Action_")
TUNAVO_STATISTIC_TEXT(kPlayerScreen, "_Player View Action_")
TUNAVO_STATISTIC_TEXT(kHomeScreen, "_Home View Action_")
TUNAVO_STATISTIC_TEXT(kRingtoneProcessingScreen, "_Ringtone Processing View Action_")
TUNAVO_STATISTIC_TEXT(kShareScreen, "_Share View Action_")
TUNAVO_STATISTIC_TEXT(kMoreScreen, "_More View Action_")
TUNAVO_STATISTIC_TEXT(kThemeSoundsCollectionScreen, "_Theme Sounds Collection Action_")
TUNAVO_STATISTIC_TEXT(kFavoritesCollectionScreen, "_Favorites Collection View Action_")
TUNAVO_STATISTIC_TEXT(kThemesCollectionScreen, "_Themes Collection View Action_")
TUNAVO_STATISTIC_TEXT(kSavedCollectionScreen, "_Saved Collection View Action_")

#undef TUNAVO_STATISTIC_TEXT

}  // namespace tunavo
