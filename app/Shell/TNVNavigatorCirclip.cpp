/*
 * Opens a requested screen once the catalogue base holds enough sounds, and until then repeats the
 * check through delayed performs on the main run loop. A new request enters navigate without a
 * start time, a retry with the time its wait began; each pass presents the screen, gives up or
 * schedules one more pass. m_waitStarted both times the wait and marks a retry as pending, so
 * cancelRetry clears it together with the perform.
 */
#include "app/Shell/TNVNavigatorCirclip.h"

#include <mutex>

#include "app/Catalogue/Lists/FolderDispatcher.h"
#include "app/Shell/TNVAlertDialogMaker.h"
#include "app/Shell/TNVControllersCreator.h"
#include "app/Shell/TNVLoadingIndicator.h"
#include "kit/base/Log.h"
#include "kit/foundation/loop/Clock.h"
#include "kit/foundation/loop/RunLoop.h"
#include "kit/net/Reachability.h"

namespace tunavo {

KIT_DEFINE_CLASS(TNVNavigatorCirclip, "TNVNavigatorCirclip")

namespace {

constexpr const char* GaveUpLine =
    "TNVNavigatorCirclip: the catalogue was not ready after %.0f s; %s is not opened";
constexpr const char* FailedReadLine = "TNVNavigatorCirclip: the catalogue read failed; %s is not opened";
constexpr const char* StoppedWaitingLine =
    "TNVNavigatorCirclip: the catalogue read failed; the waiting request is dropped";

std::shared_ptr<TNVNavigatorCirclip>& clipSlot() {
    static std::shared_ptr<TNVNavigatorCirclip> clip = TNVNavigatorCirclip::create();
    return clip;
}
std::mutex& clipLock() {
    static std::mutex lock;
    return lock;
}

uint32_t storedSoundsCount() {
    auto dispatcher = FolderDispatcher::currentDispatcher();
    auto base = dispatcher ? dispatcher->base() : nullptr;
    return base ? base->soundsCount() : 0;
}

}  // namespace

std::shared_ptr<TNVNavigatorCirclip> TNVNavigatorCirclip::currentClip() {
    std::lock_guard lock(clipLock());
    return clipSlot();
}

void TNVNavigatorCirclip::resetForTesting() {
    std::lock_guard lock(clipLock());
    // Someone may still hold the old navigator through a shared pointer, so its retry is cancelled
    // here and not left to the destructor.
    clipSlot()->cancelRetry();
    clipSlot() = TNVNavigatorCirclip::create();
}

TNVNavigatorCirclip::~TNVNavigatorCirclip() {
    kit::RunLoop::main().cancelPerforms(this);
}

void TNVNavigatorCirclip::cancelRetry() {
    kit::RunLoop::main().cancelPerforms(this);
    m_waitStarted.reset();
}

void TNVNavigatorCirclip::navigateToControllerWithHUD(const std::string& creationSelector) {
    navigate(creationSelector, std::nullopt);
}

void TNVNavigatorCirclip::navigate(const std::string& creationSelector, std::optional<double> waitStarted) {
    // This also clears m_waitStarted, which is why a retry passes its start time by value.
    cancelRetry();
    // The count is tested first, so a filled store opens the screen even when offline or after a
    // failed read.
    if (storedSoundsCount() >= ReadySoundsCount) {
        TNVLoadingIndicator::hideLoadingIndicator();
        presentControllerWithCreationSelector(creationSelector);
        return;
    }
    if (!kit::Reachability::isInternetReachable()) {
        TNVLoadingIndicator::hideLoadingIndicator();
        TNVAlertDialogMaker::internetErrorWithRetryAvailable(false, {});
        return;
    }
    if (auto watch = m_failedReadWatch.lock(); watch && watch->lastReadFailedAndIdle()) {
        TNVLoadingIndicator::hideLoadingIndicator();
        kit::logf(FailedReadLine, creationSelector.c_str());
        watch->tellFailedRead();
        return;
    }
    const double now = kit::Clock::now();
    // A new request has no start time and cannot run out on its first pass. For a wait begun at
    // 100.0, a pass at 129.9 schedules again and one at 130.0 gives up.
    if (waitStarted && now - *waitStarted >= MaximumWait) {
        TNVLoadingIndicator::hideLoadingIndicator();
        kit::logf(GaveUpLine, MaximumWait, creationSelector.c_str());
        return;
    }
    // Retries carry the first start time forward; taking the current time on each pass would mean
    // the limit is never reached.
    m_waitStarted = waitStarted.value_or(now);
    schedulePresentingTimerWithController(creationSelector);
}

void TNVNavigatorCirclip::schedulePresentingTimerWithController(const std::string& creationSelector) {
    TNVLoadingIndicator::showLoadingIndicator();
    // Already set when navigate calls; a direct call starts its wait here.
    if (!m_waitStarted) m_waitStarted = kit::Clock::now();
    std::weak_ptr<TNVNavigatorCirclip> weak =
        std::static_pointer_cast<TNVNavigatorCirclip>(shared_from_this());
    kit::RunLoop::main().performAfterDelay(RetryDelay, this, RetrySelector, [weak, creationSelector] {
        if (auto self = weak.lock()) self->presentingTimerCallback(creationSelector);
    });
}

void TNVNavigatorCirclip::unschedulePresentingTimer() {
    TNVLoadingIndicator::hideLoadingIndicator();
    cancelRetry();
}

void TNVNavigatorCirclip::catalogueReadDidFail() {
    // The loading indicator is shared with other code, so without a waiting request it is left as
    // it is.
    if (!isWaiting()) return;
    kit::log(StoppedWaitingLine);
    unschedulePresentingTimer();
}

void TNVNavigatorCirclip::presentingTimerCallback(const std::string& creationSelector) {
    navigate(creationSelector, m_waitStarted);
}

void TNVNavigatorCirclip::presentControllerWithCreationSelector(const std::string& creationSelector) {
    CreatedScreens created = TNVControllersCreator::performCreationSelector(creationSelector);
    auto navigation = navigationController();
    if (!navigation) return;
    // A list goes on top of the present stack in one animated change, keeping its order; a single
    // screen is pushed, and a null one changes nothing.
    if (auto* list = std::get_if<ScreenList>(&created)) {
        auto stack = navigation->viewControllers();
        stack.insert(stack.end(), list->begin(), list->end());
        navigation->setViewControllers(std::move(stack), true);
    } else if (auto* screen = std::get_if<ScreenPtr>(&created); screen && *screen) {
        navigation->pushViewController(*screen, true);
    }
}

}  // namespace tunavo
