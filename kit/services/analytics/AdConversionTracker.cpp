/*
 * Each report becomes one journal entry carrying the store id; no state is kept between calls.
 */
#include "kit/services/analytics/AdConversionTracker.h"

#include "kit/services/Journal.h"

namespace kit::services {

void AdConversionTracker::reportAppOpen(const std::string& storeId) {
    Journal::shared().record(AdConversionServiceName, "appOpen", {{"storeId", storeId}});
}

}  // namespace kit::services
