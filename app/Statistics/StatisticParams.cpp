/*
 * Defines the keys under which a report carries details of a sound, a collection or a cell, each
 * built on its first use.
 */
#include "app/Statistics/StatisticParams.h"

namespace tunavo {

// One function-local constant per entry, so each call hands out the same object.
#define TUNAVO_STATISTIC_TEXT(name, text)        \
    const std::string& StatisticParams::name() { \
        static const std::string value = text;   \
        return value;                            \
    }

// Keep these texts different from those in StatisticActions: logScreen writes the action into the
// same dictionary, and an equal key would lose its value.
TUNAVO_STATISTIC_TEXT(kCellTitle, "_Cell title_")
TUNAVO_STATISTIC_TEXT(kSoundTitlePlayed, "_Sound title played_")
TUNAVO_STATISTIC_TEXT(kSoundIDPlayed, "_Sound ID played_")
TUNAVO_STATISTIC_TEXT(kSoundTitleSaved, "_Sound title saved_")
TUNAVO_STATISTIC_TEXT(kSoundIDSaved, "_Sound ID saved_")
TUNAVO_STATISTIC_TEXT(kSoundTitleFavorite, "_Sound title favorite_")
TUNAVO_STATISTIC_TEXT(kSoundIDFavorite, "_Sound ID favorite_")
TUNAVO_STATISTIC_TEXT(kSoundTypeTitleChoosed, "_Theme sound type choosed_")

#undef TUNAVO_STATISTIC_TEXT

}  // namespace tunavo
