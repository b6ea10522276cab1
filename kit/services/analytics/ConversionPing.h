// The ad network's conversion ping stand-in: a non-repeatable conversion is reported once per
// installation (remembered in the standard user defaults); later reports of it are journaled as skipped.
// Journaled under "conversionPing"; main thread.
#pragma once

#include <string>

namespace kit::services {

inline constexpr const char* ConversionPingServiceName = "conversionPing";

class ConversionPing {
public:
    // Journal: "report" with "conversionId", "label", "value", "repeatable", or "skipped" with
    // "conversionId" when a non-repeatable conversion was reported before on this installation.
    static void report(const std::string& conversionId, const std::string& label, const std::string& value,
                       bool repeatable);
};

}  // namespace kit::services
