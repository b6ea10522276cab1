/*
 * Compares the start of a title with a prefix, ignoring case and accents, by folding both the same
 * way: "Élan" becomes "elan", which starts with "el".
 */
#include "app/Catalogue/TitleFolding.h"

#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include "kit/base/Log.h"

namespace tunavo {

namespace {

icu::UnicodeString folded(const std::string& text) {
    icu::UnicodeString value = icu::UnicodeString::fromUTF8(text);
    value.foldCase();
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* decomposer = icu::Normalizer2::getNFDInstance(status);
    // Without the decomposer the text is only case-folded, so accents still count.
    if (U_FAILURE(status)) {
        kit::logf("Title folding without decomposition: %s", u_errorName(status));
        return value;
    }
    const icu::UnicodeString decomposed = decomposer->normalize(value, status);
    if (U_FAILURE(status)) return value;
    icu::UnicodeString result;
    for (int32_t i = 0; i < decomposed.length();) {
        const UChar32 c = decomposed.char32At(i);
        if (u_charType(c) != U_NON_SPACING_MARK) result.append(c);
        // Steps by one or two UTF-16 units, so a surrogate pair is read once.
        i += U16_LENGTH(c);
    }
    return result;
}

}  // namespace

bool foldedHasPrefix(const std::string& title, const std::string& prefix) {
    if (prefix.empty()) return false;
    const icu::UnicodeString foldedPrefix = folded(prefix);
    // A prefix of combining marks alone folds to nothing and would otherwise match every title.
    return !foldedPrefix.isEmpty() && folded(title).startsWith(foldedPrefix);
}

}  // namespace tunavo
