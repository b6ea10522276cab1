// Title comparison that ignores letter case and diacritics (ICU case folding, then the canonical
// decomposition without its combining marks), as the store's routing of feed collections into trees needs.
#pragma once

#include <string>

namespace tunavo {

// True when title begins with prefix, ignoring case and diacritics. An empty prefix begins nothing.
bool foldedHasPrefix(const std::string& title, const std::string& prefix);

}  // namespace tunavo
