// The localised text of a key: the main bundle's default string table, with an empty default, so a key
// without an entry shows the key itself. Main thread (the bundle may be read from any).
#pragma once

#include <string>

namespace tunavo {

std::string localizedText(const std::string& key);

// True when the interface language (the first of the main bundle's preferred localisations) is written
// right to left.
bool interfaceLanguageIsRightToLeft();

}  // namespace tunavo
