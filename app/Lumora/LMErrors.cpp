/*
 * Builds errors in the URL error domain and turns an LMError into text, adding the failing address
 * in parentheses when one is set.
 */
#include "app/Lumora/LMErrors.h"

namespace tunavo {

kit::Error lmError(LMErrorCode code, const std::string& description) {
    return kit::Error{LMURLErrorDomain, code, description};
}

std::string LMError::toString() const {
    std::string text = toError().toString();
    if (failingURL) text += " (" + *failingURL + ")";
    return text;
}

}  // namespace tunavo
