// Stateless helpers of the cross-promotion coordinator: query parameters, the store app-link test and
// strict Base64. Any thread.
#pragma once

#include <map>
#include <optional>
#include <string>

#include "kit/foundation/data/Value.h"

namespace tunavo {

struct ACPHelper {
    static std::optional<std::map<std::string, std::string>> parametersFromURL(
        const std::optional<std::string>& url);
    static bool isValidItunesURL(const std::optional<std::string>& url);
    // Standard Base64 with its closing "=": anything else (other characters, missing fill) fails.
    static std::optional<kit::Data> dataFromBase64DecodedString(const std::optional<std::string>& text);
};

// Writes "[AdjustCrossPromo] <message>" to the log when the coordinator's verbose logging is on.
void ACPLog(const char* format, ...) __attribute__((format(printf, 1, 2)));

}  // namespace tunavo
