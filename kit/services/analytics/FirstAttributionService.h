// The first attribution service's SDK stand-in: started with the advertiser id and the conversion key,
// told of each new period of use, and of every URL the application is opened with (with the source
// application). Journaled under "firstAttribution"; main thread.
#pragma once

#include <optional>
#include <string>

namespace kit::services {

inline constexpr const char* FirstAttributionServiceName = "firstAttribution";

class FirstAttributionService {
public:
    // Journal: "start" with "advertiserId" and "conversionKey".
    static void start(const std::string& advertiserId, const std::string& conversionKey);
    // Journal: "newPeriodOfUse" with "started" (false when it comes before start).
    static void newPeriodOfUse();
    // Journal: "openURL" with "url" and "sourceApplication" (Null when absent).
    static void openedURL(const std::string& url, const std::optional<std::string>& sourceApplication);
    static bool isStarted();
    static void resetForTesting();
};

}  // namespace kit::services
