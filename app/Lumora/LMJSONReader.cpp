/*
 * Cuts the tail off the caller's bytes in place, then parses what is left, handing a parse error
 * on unchanged.
 */
#include "app/Lumora/LMJSONReader.h"

#include "kit/foundation/data/JSON.h"

namespace tunavo {

// A JSON object or array ends in a brace (125) or a bracket (93), both above 32, so the cut stops
// at the end of the document.
void LMJSONReader::lm_removeTrailingGarbageFromJSONData(kit::Data& bytes) {
    while (!bytes.empty() && static_cast<int8_t>(bytes.back()) < 33) bytes.pop_back();
}

kit::ErrorOr<std::optional<kit::Value>> LMJSONReader::lm_JSONObjectWithMutableData(kit::Data& bytes) {
    if (bytes.empty()) return std::optional<kit::Value>();
    // Bytes that are all cut here reach the parser as an empty body; they do not give the empty
    // optional returned above.
    lm_removeTrailingGarbageFromJSONData(bytes);
    KIT_TRY(kit::Value parsed, kit::JSON::parse(bytes));
    return std::optional<kit::Value>(std::move(parsed));
}

}  // namespace tunavo
