// What the saved-item dialog reports when the user chooses "Done": a rate-prompt event and a messaging
// spot. The analytics front lives in a module built after the shell, so the shell declares this role and
// the application's start-up registers the front's implementation. Main thread.
#pragma once

#include <cstdint>
#include <memory>

namespace tunavo {

class SavedItemReports {
public:
    virtual ~SavedItemReports() = default;
    // The rate-prompt trigger's event count.
    virtual void countEventWithType(int32_t type) = 0;
    // The messaging front's interstitial for an event.
    virtual void showInterstialWaitForLoad(bool waitForLoad, int32_t eventType) = 0;

    // The registered implementation, or null (the reports are then logged as lost).
    static std::shared_ptr<SavedItemReports> current();
    static void setCurrent(std::shared_ptr<SavedItemReports> reports);
};

}  // namespace tunavo
