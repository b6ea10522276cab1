// Extra parameter names of the reports that carry a sound or a collection.
// The texts are exactly what the analytics service receives; each operation returns the same string
// object on every call. Constants for the whole process; any thread.
#pragma once

#include <string>

namespace tunavo {

struct StatisticParams {
    static const std::string& kCellTitle();
    static const std::string& kSoundTitlePlayed();
    static const std::string& kSoundIDPlayed();
    static const std::string& kSoundTitleSaved();
    static const std::string& kSoundIDSaved();
    static const std::string& kSoundTitleFavorite();
    static const std::string& kSoundIDFavorite();
    static const std::string& kSoundTypeTitleChoosed();
};

}  // namespace tunavo
