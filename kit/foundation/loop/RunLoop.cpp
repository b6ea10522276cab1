#include "kit/foundation/loop/RunLoop.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "kit/base/Thread.h"
#include "kit/foundation/loop/Clock.h"
#include "kit/foundation/loop/LoopCore.h"

namespace kit {

using loopdetail::Forever;
using loopdetail::LoopCore;

namespace {

// How often runUntil looks at its predicate while nothing arrives.
constexpr double PredicatePollSeconds = 0.005;

double realSeconds() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// Manual clock, main loop: steps the clock from due date to due date up to `end`, running everything due
// at each step, and ends with the clock at exactly `end`. With honourStop a stop() ends it early.
void advanceThrough(LoopCore& core, double end, bool honourStop) {
    std::function<bool()> stopPending;
    if (honourStop) stopPending = [&core] { return core.stopPending(); };
    // True when a stop ended it.
    auto runEverythingDueNow = [&] {
        while (core.runPass(stopPending)) {
            if (honourStop && core.takeStop()) return true;
        }
        return honourStop && core.takeStop();
    };
    while (Clock::isManual()) {
        if (runEverythingDueNow()) return;
        auto next = core.earliestDate();
        if (!next || *next > end) break;
        Clock::advanceManualTo(*next);
    }
    if (!Clock::isManual()) return;  // a block went back to the real clock
    Clock::advanceManualTo(end);
    runEverythingDueNow();
}

}  // namespace

RunLoop::RunLoop() : RunLoop(false) {}

RunLoop::RunLoop(bool isMain) : m_impl(std::make_unique<Impl>()) {
    m_impl->core = std::make_shared<LoopCore>(isMain);
    m_impl->owner = std::this_thread::get_id();
    loopdetail::registerLoop(m_impl->core);
}

RunLoop::~RunLoop() = default;

RunLoop& RunLoop::main() {
    // Never destroyed: worker threads may still post to the main loop while the program exits.
    alignas(RunLoop) static unsigned char storage[sizeof(RunLoop)];
    static RunLoop* const loop = ::new (static_cast<void*>(storage)) RunLoop(true);
    return *loop;
}

RunLoop& RunLoop::current() {
    if (isMainThread()) return main();
    thread_local RunLoop loop;
    return loop;
}

bool RunLoop::isMain() const {
    return m_impl->core->isMain();
}

void RunLoop::assertOwnThread() const {
    if (isMain()) {
        assertMainThread("running the main run loop", __FILE__, __LINE__);
    } else if (m_impl->owner != std::this_thread::get_id()) {
        std::fprintf(stderr, "%s:%d: a run loop runs only on its own thread\n", __FILE__, __LINE__);
        std::abort();
    }
}

void RunLoop::perform(std::function<void()> block) {
    m_impl->core->post(std::move(block));
}

void RunLoop::performAwaited(std::function<void()> block) {
    m_impl->core->post(std::move(block), true);
}

RunLoop::Performer RunLoop::performer() const {
    std::weak_ptr<loopdetail::LoopCore> weakCore = m_impl->core;
    return [weakCore](std::function<void()> block) {
        if (auto core = weakCore.lock()) core->post(std::move(block));
    };
}

void RunLoop::wakeUp() {
    m_impl->core->wake();
}

void RunLoop::performAfterDelay(double delay, const void* target, std::string selector,
                                std::function<void()> block) {
    loopdetail::Entry entry;
    entry.isPerform = target != nullptr;
    entry.target = target;
    entry.selector = std::move(selector);
    entry.fire =
        std::make_shared<const std::function<void(double)>>([block = std::move(block)](double) { block(); });
    m_impl->core->addTimed(Clock::now() + std::max(delay, 0.0), std::move(entry));
}

void RunLoop::cancelPerforms(const void* target) {
    if (target) m_impl->core->cancelPerforms(target, nullptr);
}

void RunLoop::cancelPerforms(const void* target, const std::string& selector) {
    if (target) m_impl->core->cancelPerforms(target, &selector);
}

void RunLoop::run() {
    assertOwnThread();
    auto& core = *m_impl->core;
    auto stopPending = [&core] { return core.stopPending(); };
    while (!core.takeStop()) {
        if (!core.runPass(stopPending)) core.waitForWork(Forever, Forever, true);
    }
}

void RunLoop::stop() {
    m_impl->core->requestStop();
}

void RunLoop::runUntilDate(double date) {
    assertOwnThread();
    auto& core = *m_impl->core;
    if (core.isMain() && Clock::isManual()) {
        advanceThrough(core, date, true);
        return;
    }
    auto stopPending = [&core] { return core.stopPending(); };
    while (Clock::now() < date) {
        if (core.takeStop()) return;
        if (!core.runPass(stopPending)) core.waitForWork(date, Forever, true);
    }
    core.runPass(stopPending);  // what fell due at the date itself
}

bool RunLoop::runOnce(double untilDate) {
    assertOwnThread();
    auto& core = *m_impl->core;
    if (core.runPass(nullptr)) return true;
    if (core.takeStop()) return false;
    if (core.isMain() && Clock::isManual() && untilDate < Forever) {
        auto next = core.earliestDate();
        Clock::advanceManualTo(next ? std::min(*next, untilDate) : untilDate);
    } else {
        core.waitForWork(untilDate, Forever, true);
    }
    return core.runPass(nullptr);
}

void RunLoop::runFor(double seconds) {
    assertOwnThread();
    auto& core = *m_impl->core;
    double end = Clock::now() + std::max(seconds, 0.0);
    if (core.isMain() && Clock::isManual()) {
        advanceThrough(core, end, false);
    } else {
        runUntilDate(end);
    }
}

bool RunLoop::runUntil(const std::function<bool()>& predicate, double timeout) {
    assertOwnThread();
    auto& core = *m_impl->core;
    const double deadline = realSeconds() + std::max(timeout, 0.0);
    while (true) {
        // Read before the predicate: a thread that makes it hold and then wakes the loop ends the wait
        // below even when it does so between the test and the wait.
        const uint64_t wakes = core.wakeCount();
        if (predicate()) return true;
        const double left = deadline - realSeconds();
        if (left <= 0) return false;
        if (core.runPass(predicate)) continue;
        core.waitForWork(Forever, std::min(left, PredicatePollSeconds), false, wakes);
    }
}

void RunLoop::reset() {
    m_impl->core->reset();
}

}  // namespace kit
