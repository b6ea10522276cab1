// The screen names of action reports: each is the name of the event a screen action sends.
// The texts are exactly what the analytics service receives; each operation returns the same string
// object on every call. Constants for the whole process; any thread.
#pragma once

#include <string>

namespace tunavo {

struct StatisticScreens {
    static const std::string& kRingtoneCollectionScreen();
    static const std::string& kRingtoneMakerScreen();
    static const std::string& kSoundThemeMakerScreen();
    static const std::string& kPlayerScreen();
    static const std::string& kHomeScreen();
    static const std::string& kRingtoneProcessingScreen();
    static const std::string& kShareScreen();
    static const std::string& kMoreScreen();
    static const std::string& kThemeSoundsCollectionScreen();
    static const std::string& kFavoritesCollectionScreen();
    static const std::string& kThemesCollectionScreen();
    static const std::string& kSavedCollectionScreen();
};

}  // namespace tunavo
