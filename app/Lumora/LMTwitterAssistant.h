// Whether the device offers the system's Twitter compose sheet, and that sheet for the social links of the
// help page. Class operations only; main thread.
#pragma once

#include <memory>

namespace kit::services {
class ComposeViewController;
}

namespace tunavo {

class LMTwitterAssistant {
public:
    // YES when the system offers a Twitter compose sheet class ("SLComposeViewController", or the older
    // "TWTweetComposeViewController").
    static bool isTwitterControllerAvailable();
    // The system's compose sheet for the Twitter service; null when the system has no such class or cannot
    // make a sheet now (no Twitter account on the device).
    static std::shared_ptr<kit::services::ComposeViewController> createTwitterController();

    LMTwitterAssistant() = delete;
};

}  // namespace tunavo
