/*
 * Looks up the compose sheet classes by name at run time and makes a sheet when the newer class
 * exists.
 */
#include "app/Lumora/LMTwitterAssistant.h"

#include "kit/runtime/Class.h"
#include "kit/services/sharing/ComposeViewController.h"

namespace tunavo {

namespace {
constexpr const char* OlderTweetSheetClassName = "TWTweetComposeViewController";
}  // namespace

bool LMTwitterAssistant::isTwitterControllerAvailable() {
    return kit::runtime::classNamed(kit::services::ComposeViewController::ClassName) != nullptr ||
           kit::runtime::classNamed(OlderTweetSheetClassName) != nullptr;
}

std::shared_ptr<kit::services::ComposeViewController> LMTwitterAssistant::createTwitterController() {
    // The older class alone makes isTwitterControllerAvailable true but gives null here, so
    // callers have to test the pointer.
    if (!kit::runtime::classNamed(kit::services::ComposeViewController::ClassName)) return nullptr;
    return kit::services::ComposeViewController::composeViewControllerForServiceType(
        kit::services::ServiceTypeTwitter);
}

}  // namespace tunavo
