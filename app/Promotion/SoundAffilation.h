// The affiliate links of a catalogue sound, as the list screen's affiliate menu shows them: a title and a
// link per type (0 author, 1 track, 2 ringtone), store links carrying the type's campaign. Main thread
// (titles come from the main bundle's strings).
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "app/Catalogue/Sound.h"

namespace tunavo {

struct SoundAffilation {
    static std::optional<std::string> urlForType(const Sound& sound, unsigned type);
    // In type order, for the types the sound has a link of (an empty link counts); none without links.
    static std::optional<std::vector<std::string>> titlesForUrlArray(const Sound& sound);
    static std::optional<std::vector<std::string>> urlArray(const Sound& sound);
    static std::optional<std::string> affilateParameterForType(unsigned type);
    static std::optional<std::string> titleForType(unsigned type);
};

}  // namespace tunavo
