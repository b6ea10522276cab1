// Default names for new themes ("TNV 01") and new ringtones ("<prefix> 01"): the first free number from
// a counter kept in the standard user defaults. Class operations only; the store is the current folder
// dispatcher's. Main thread.
#pragma once

#include <cstdint>
#include <string>

namespace tunavo {

class ThemeAndSoundNamer {
public:
    static int32_t currentThemeNameIndex();
    static int32_t currentSoundNameIndex();
    // The counter under the key; 1 when it is absent or 0.
    static int32_t currentNameIndexForKey(const std::string& key);
    static void writeThemeNameIndex(int32_t index);
    static void writeSoundNameIndex(int32_t index);
    // Stores the counter and writes the defaults to disk at once.
    static void writeIndex(int32_t index, const std::string& key);
    // The first name from the counter on that the store has no theme of; "TNV" without a store.
    static std::string nameForThemeWithBase();
    // The first name from the counter on that is free for a saved sound; the prefix without a store.
    static std::string nameSoundWithPrefix(const std::string& prefix);
};

}  // namespace tunavo
