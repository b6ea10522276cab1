/*
 * Answers both questions from the main bundle, and without a bundle falls back to the key itself
 * and to left to right.
 */
#include "app/Shell/LocalizedText.h"

#include <unicode/locid.h>

#include "kit/foundation/system/Bundle.h"

namespace tunavo {

std::string localizedText(const std::string& key) {
    auto bundle = kit::Bundle::main();
    return bundle ? bundle->localizedString(key, "", "") : key;
}

bool interfaceLanguageIsRightToLeft() {
    auto bundle = kit::Bundle::main();
    if (!bundle) return false;
    auto localizations = bundle->preferredLocalizations();
    if (localizations.empty()) return false;
    // ICU decides by the locale's script: "ar" gives true, "en" false.
    return icu::Locale(localizations.front().c_str()).isRightToLeft();
}

}  // namespace tunavo
