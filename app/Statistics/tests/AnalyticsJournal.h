// Reading what the analytics fronts sent, from the outside services' journal, for tests of the screens
// that report: the analytics events as text, and how often the rate prompt's messaging spot was asked for.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "app/Statistics/KXPBrevanto.h"
#include "kit/services/Journal.h"
#include "kit/services/analytics/AnalyticsService.h"
#include "kit/services/analytics/KX3Brevanto.h"

namespace tunavo::testing {

// The analytics events as "<name> <param>=<value>...", parameters in key order.
inline std::vector<std::string> analyticsEvents() {
    std::vector<std::string> events;
    for (const auto& entry :
         kit::services::Journal::shared().entries(kit::services::AnalyticsServiceName, "event")) {
        std::string line = entry.field("name").asString().value_or("");
        for (const auto& [key, value] : entry.fields)
            if (key.starts_with("param.")) line += " " + key.substr(6) + "=" + value.asString().value_or("");
        events.push_back(line);
    }
    return events;
}

// How often the rate prompt's spot was asked for.
inline size_t rateSpotRequests() {
    size_t count = 0;
    for (const auto& entry :
         kit::services::Journal::shared().entries(kit::services::MessagingServiceName, "activateSpot"))
        count += entry.field("name").asString() == std::string(KXPRateAppSpot) ? 1 : 0;
    return count;
}

}  // namespace tunavo::testing
