// The front of the publisher's in-app messages: starts the messaging session at launch and restarts it on
// every return to the foreground, each time asking for the starting messages; passes matching rate events
// to the rate spot; counts the starting messages shown in the current session. One instance for the
// process; main thread (the wrapper brings its completions there).
#pragma once

#include <cstdint>
#include <memory>
#include <optional>

#include "kit/foundation/data/Date.h"
#include "kit/runtime/Hookable.h"
#include "kit/runtime/Object.h"

namespace tunavo {

class TNVInterstitalManager : public kit::Object {
    KIT_OBJECT(TNVInterstitalManager, kit::Object)
public:
    static constexpr uint32_t ConfigurationType = 3;

    static std::shared_ptr<TNVInterstitalManager> sharedInstance();
    static void start();
    static void restartSession();
    // Does nothing: kept for its caller, the saved-item dialog (through the class table, so a hook sees it).
    static void showInterstialWaitForLoad(bool wait, uint32_t eventType);
    static void rateReviewEvent();

    void tryToShowBrevantoAtStart();
    void rateReviewEventOnInstance();

    uint32_t interstitalOnThisSession() const { return m_interstitalOnThisSession; }
    void setInterstitalOnThisSession(uint32_t count) { m_interstitalOnThisSession = count; }
    const std::optional<kit::Date>& lastShowDate() const { return m_lastShowDate; }
    void setLastShowDate(std::optional<kit::Date> date) { m_lastShowDate = date; }

    // Tests: a fresh instance at the next sharedInstance.
    static void resetForTesting();

protected:
    TNVInterstitalManager() = default;

private:
    uint32_t m_interstitalOnThisSession = 0;
    std::optional<kit::Date> m_lastShowDate;
};

using ShowInterstialWaitForLoad =
    kit::runtime::ClassOp<TNVInterstitalManager,
                          "showInterstialWaitForLoad:forEventType:", void(bool, uint32_t)>;

}  // namespace tunavo
