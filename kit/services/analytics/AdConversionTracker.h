// The ad network's conversion tracker stand-in: the application's opening, reported with its store id.
// Journaled under "adConversion"; any thread.
#pragma once

#include <string>

namespace kit::services {

inline constexpr const char* AdConversionServiceName = "adConversion";

class AdConversionTracker {
public:
    // Journal: "appOpen" with "storeId".
    static void reportAppOpen(const std::string& storeId);
};

}  // namespace kit::services
