/*
 * Conversions are journaled, and a flag in the standard user defaults separates the first report
 * of a non-repeatable one from later ones. The flag is keyed by the conversion id alone, so a new
 * label or value does not make it a new conversion.
 */
#include "kit/services/analytics/ConversionPing.h"

#include "kit/foundation/data/UserDefaults.h"
#include "kit/services/Journal.h"

namespace kit::services {

namespace {
constexpr const char* ReportedKeyPrefix = "ConversionPingReported.";
}

void ConversionPing::report(const std::string& conversionId, const std::string& label,
                            const std::string& value, bool repeatable) {
    auto defaults = kit::UserDefaults::standardUserDefaults();
    const std::string reportedKey = ReportedKeyPrefix + conversionId;
    // Repeatable reports neither read nor set the flag, so a non-repeatable report after a
    // repeatable one of the same id still goes through.
    if (!repeatable && defaults.boolForKey(reportedKey)) {
        Journal::shared().record(ConversionPingServiceName, "skipped", {{"conversionId", conversionId}});
        return;
    }
    Journal::shared().record(
        ConversionPingServiceName, "report",
        {{"conversionId", conversionId}, {"label", label}, {"value", value}, {"repeatable", repeatable}});
    if (!repeatable) defaults.setBool(true, reportedKey);
}

}  // namespace kit::services
