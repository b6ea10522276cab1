// The rate-prompt trigger: fetches from the content server which kind of user event asks for the rate
// prompt, keeps it in the standard user defaults, and passes matching events to the messaging spots front.
// A failed fetch retries after 30 seconds; at most one retry is pending at a time. One instance for the
// process; main thread.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>

#include "kit/foundation/system/Url.h"
#include "kit/runtime/Hookable.h"
#include "kit/runtime/Object.h"

namespace tunavo {

inline constexpr const char* TNVRateReviewEventCheckerEvent = "TNVRateReviewEventCheckerEvent";

class TNVRateReviewEventChecker : public kit::Object {
    KIT_OBJECT(TNVRateReviewEventChecker, kit::Object)
public:
    static constexpr double RetryDelay = 30;
    // The largest reply taken (the type is a number of a digit or two) and the longest a fetch may take.
    static constexpr uint64_t MaxReplyBytes = 1024;
    static constexpr double MaxFetchSeconds = 120;
    static constexpr uint32_t DefaultType = 1;

    static std::shared_ptr<TNVRateReviewEventChecker> sharedInstance();
    // The content server's base address (the one the feed is read from); set by the application. Without
    // one a fetch fails and retries like any other.
    static void setContentServerURL(std::optional<kit::Url> url);
    // Seconds of silence after which a fetch fails (the client's own default unless set).
    static void setRequestTimeout(double seconds);

    // Fetches the type unless a fetch runs.
    static void updateCampaign();
    // Asks for the rate spot when the type is the current one (through the class table, so a hook sees it).
    static void countEventWithType(uint32_t type);

    // The retry's target: fetches again.
    void repeate();
    // In memory; read from the user defaults (1 when absent) while memory holds 0.
    uint32_t currentType();
    void setCurrentType(uint32_t type) { m_currentType = type; }
    bool isLoading() const { return m_loading; }
    void setLoading(bool loading) { m_loading = loading; }

    // Tests: a fresh instance (as after a restart) at the next sharedInstance; cancels a pending retry.
    static void resetForTesting();

protected:
    TNVRateReviewEventChecker() = default;

private:
    void fetchSucceeded(const std::string& body);
    void fetchFailed(const std::string& reason);
    void scheduleRetry();

    bool m_loading = false;
    uint32_t m_currentType = 0;
};

using CountEventWithType =
    kit::runtime::ClassOp<TNVRateReviewEventChecker, "countEventWithType:", void(uint32_t)>;

}  // namespace tunavo
