// The navigator: opens a factory screen, named by its creation selector, once the catalogue store holds
// enough sounds to fill it. While the store is not ready and the network is reachable it keeps the
// full-window loading indicator up and retries every second through a cancellable delayed perform; a
// request that has waited 30 seconds is dropped, so the indicator cannot swallow touches for ever. Nor does
// it wait for a catalogue read that has failed: a read that fails ends the wait at once, and a request made
// while the last read failed and none runs tells the user at once, the way the owner of the read tells a
// failed read. One navigator for the run; main thread.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "kit/base/Weak.h"
#include "kit/runtime/Object.h"
#include "kit/ui/NavigationController.h"

namespace tunavo {

// What the owner of the catalogue's read tells the navigator: whether the last read failed and no read runs
// now, and how the user is told of a failed read. Implemented by the application delegate, which sets
// itself on the navigator at launch (held weakly); main thread.
class TNVFailedReadWatch {
public:
    virtual ~TNVFailedReadWatch() = default;
    virtual bool lastReadFailedAndIdle() const = 0;
    virtual void tellFailedRead() = 0;
};

class TNVNavigatorCirclip : public kit::Object {
    KIT_OBJECT(TNVNavigatorCirclip, kit::Object)
public:
    static constexpr uint32_t ReadySoundsCount = 3;
    static constexpr double RetryDelay = 1.0;
    static constexpr double MaximumWait = 30.0;
    static constexpr const char* RetrySelector = "presentingTimerCallback:";

    static std::shared_ptr<TNVNavigatorCirclip> currentClip();
    // Tests: cancels a pending retry and starts with a new navigator.
    static void resetForTesting();

    // A new request: drops any earlier one, then presents at once or waits for the catalogue.
    void navigateToControllerWithHUD(const std::string& creationSelector);
    void schedulePresentingTimerWithController(const std::string& creationSelector);
    // Hides the indicator and drops the waiting request.
    void unschedulePresentingTimer();
    void presentingTimerCallback(const std::string& creationSelector);
    void presentControllerWithCreationSelector(const std::string& creationSelector);

    std::shared_ptr<kit::ui::NavigationController> navigationController() const {
        return m_navigationController.lock();
    }
    void setNavigationController(const std::shared_ptr<kit::ui::NavigationController>& controller) {
        m_navigationController = controller;
    }
    // The owner of the catalogue's read; without one (or once it is gone) the navigator waits as before.
    void setFailedReadWatch(kit::Weak<TNVFailedReadWatch> watch) { m_failedReadWatch = std::move(watch); }
    // A catalogue read has failed (the owner has told the user): a waiting request stops at once.
    void catalogueReadDidFail();

    // Whether a retry is pending (for the device's screen dump and tests).
    bool isWaiting() const { return m_waitStarted.has_value(); }

    ~TNVNavigatorCirclip() override;

protected:
    TNVNavigatorCirclip() = default;

private:
    void navigate(const std::string& creationSelector, std::optional<double> waitStarted);
    void cancelRetry();

    std::weak_ptr<kit::ui::NavigationController> m_navigationController;
    // When the request that is waiting first waited (the loop's clock); empty when idle.
    std::optional<double> m_waitStarted;
    kit::Weak<TNVFailedReadWatch> m_failedReadWatch;
};

}  // namespace tunavo
