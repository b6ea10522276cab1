#include "kit/foundation/loop/LoopCore.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <thread>

#include "kit/base/Log.h"
#include "kit/foundation/loop/Clock.h"
#include "kit/foundation/loop/RunLoopWakeup.h"

namespace kit::loopdetail {
namespace {

using SteadyClock = std::chrono::steady_clock;

// How long a loop keeps looking for the next synchronous hand-over after running one.
constexpr std::chrono::microseconds SpinAfterHandOver{50};

// A real wait never asks the condition variable for more than this at once; the loop re-checks after it.
constexpr double LongestRealWait = 3600.0;

SteadyClock::time_point realDeadlineAfter(double seconds) {
    auto wait = std::chrono::duration<double>(std::min(seconds, LongestRealWait));
    return SteadyClock::now() + std::chrono::duration_cast<SteadyClock::duration>(wait);
}

struct Registry {
    std::mutex mutex;
    std::vector<std::weak_ptr<LoopCore>> loops;
};

Registry& registry() {
    static Registry instance;
    return instance;
}

}  // namespace

void registerLoop(const std::shared_ptr<LoopCore>& core) {
    auto& reg = registry();
    std::lock_guard lock(reg.mutex);
    std::erase_if(reg.loops, [](const auto& weak) { return weak.expired(); });
    reg.loops.push_back(core);
}

void wakeEveryRunLoop() {
    std::vector<std::shared_ptr<LoopCore>> live;
    {
        auto& reg = registry();
        std::lock_guard lock(reg.mutex);
        for (const auto& weak : reg.loops) {
            if (auto core = weak.lock()) live.push_back(std::move(core));
        }
    }
    for (const auto& core : live) core->wake();
}

double nextSlot(const Schedule& schedule, double firedDue, double now) {
    const double interval = schedule.interval;
    double n = std::round((firedDue - schedule.start) / interval) + 1;
    double next = schedule.start + n * interval;
    if (next <= now) {
        // Late: skip the missed slots instead of firing them in a burst.
        n = std::floor((now - schedule.start) / interval) + 1;
        next = schedule.start + n * interval;
        if (next <= now) next = schedule.start + (n + 1) * interval;
        if (next <= now) next = std::nextafter(now, Forever);
    }
    return next;
}

LoopCore::LoopCore(bool isMain) : m_isMain(isMain) {}

LoopCore::~LoopCore() {
    for (auto& [key, entry] : m_timed) {
        if (entry.schedule) entry.schedule->valid.store(false);
    }
}

void LoopCore::signalLocked() {
    m_signals.fetch_add(1, std::memory_order_release);
    m_wake.notify_all();
}

void LoopCore::post(std::function<void()> block, bool awaited) {
    std::lock_guard lock(m_mutex);
    m_posted.push_back(Posted{std::move(block), awaited, m_postedCount++});
    signalLocked();
}

Key LoopCore::insertLocked(double date, Entry entry) {
    Key key{date, m_nextSeq++};
    auto schedule = entry.schedule;
    m_timed.emplace(key, std::move(entry));
    if (schedule) {
        schedule->key = key;
        schedule->fireDate.store(date);
    }
    return key;
}

void LoopCore::addTimed(double date, Entry entry) {
    std::lock_guard lock(m_mutex);
    insertLocked(date, std::move(entry));
    signalLocked();
}

void LoopCore::unschedule(Schedule& schedule) {
    schedule.valid.store(false);
    std::map<Key, Entry>::node_type removed;  // destroyed after the lock is released
    std::lock_guard lock(m_mutex);
    if (!schedule.key) return;
    removed = m_timed.extract(*schedule.key);
    schedule.key.reset();
}

void LoopCore::cancelPerforms(const void* target, const std::string* selector) {
    std::vector<Entry> removed;  // destroyed after the lock is released
    std::lock_guard lock(m_mutex);
    for (auto it = m_timed.begin(); it != m_timed.end();) {
        const Entry& entry = it->second;
        bool matches =
            entry.isPerform && entry.target == target && (!selector || entry.selector == *selector);
        if (matches) {
            removed.push_back(std::move(it->second));
            it = m_timed.erase(it);
        } else {
            ++it;
        }
    }
}

void LoopCore::wake() {
    std::lock_guard lock(m_mutex);
    ++m_wakeGeneration;
    signalLocked();
}

void LoopCore::requestStop() {
    std::lock_guard lock(m_mutex);
    m_stop = true;
    signalLocked();
}

bool LoopCore::stopPending() {
    std::lock_guard lock(m_mutex);
    return m_stop;
}

bool LoopCore::takeStop() {
    std::lock_guard lock(m_mutex);
    return std::exchange(m_stop, false);
}

void LoopCore::reset() {
    std::deque<Posted> posted;  // both destroyed after the lock is released
    std::map<Key, Entry> timed;
    std::lock_guard lock(m_mutex);
    posted.swap(m_posted);
    timed.swap(m_timed);
    m_stop = false;
    for (auto& [key, entry] : timed) {
        if (!entry.schedule) continue;
        entry.schedule->valid.store(false);
        entry.schedule->key.reset();
    }
}

std::optional<double> LoopCore::earliestDate() {
    std::lock_guard lock(m_mutex);
    if (m_timed.empty()) return std::nullopt;
    return m_timed.begin()->first.first;
}

bool LoopCore::hasDueLocked(double now) const {
    return !m_timed.empty() && m_timed.begin()->first.first <= now;
}

std::optional<LoopCore::Firing> LoopCore::popDue(double now) {
    std::lock_guard lock(m_mutex);
    if (!hasDueLocked(now)) return std::nullopt;
    auto node = m_timed.extract(m_timed.begin());
    Firing firing{std::move(node.mapped()), node.key().first};
    if (auto& schedule = firing.entry.schedule) {
        schedule->key.reset();
        // A repeating entry goes back in before it runs, so that invalidating it from its own block (or
        // from any other block) removes it for good.
        if (schedule->repeats && schedule->valid.load()) {
            insertLocked(nextSlot(*schedule, firing.due, Clock::now()), firing.entry);
        }
    }
    return firing;
}

bool LoopCore::runPass(const std::function<bool()>& shouldEnd) {
    // The blocks posted before the pass began, taken one at a time from the shared queue rather than as a
    // batch: a block (or shouldEnd) may run the loop again, and that inner pass must find the older blocks
    // still ahead of those posted since, or they would run out of order (a connection's end before its
    // last data).
    uint64_t end = 0;
    {
        std::lock_guard lock(m_mutex);
        end = m_postedCount;
    }
    bool ran = false;
    while (true) {
        Posted posted;
        {
            std::lock_guard lock(m_mutex);
            if (m_posted.empty() || m_posted.front().number >= end) break;
            posted = std::move(m_posted.front());
            m_posted.pop_front();
        }
        ran = true;
        posted.block();
        posted.block = nullptr;  // a waiting thread is released when the block goes
        if (posted.awaited) m_lastHandOver = std::chrono::steady_clock::now();
        if (shouldEnd && shouldEnd()) return true;
    }

    // Only what was due when the pass began, so a late repeating timer cannot keep the pass going.
    const double now = Clock::now();
    while (auto firing = popDue(now)) {
        ran = true;
        if (!firing->entry.schedule || firing->entry.schedule->valid.load())
            (*firing->entry.fire)(firing->due);
        firing.reset();
        if (shouldEnd && shouldEnd()) return true;
        std::lock_guard lock(m_mutex);
        if (!m_posted.empty()) break;  // posted work runs between timed entries
    }
    return ran;
}

// A thread that hands a block over synchronously usually hands over the next one within microseconds (the
// feed reader's progress, once per block it reads). Going to sleep in between would make each hand-over
// wait for this thread to be woken, tens of microseconds; looking for it for a moment first makes it a
// handful. The moment is short and only follows a hand-over, so an idle loop still sleeps at once.
// Called with the lock held and nothing to do; returns with it held.
void LoopCore::spinAfterHandOver(std::unique_lock<std::mutex>& lock) {
    if (!m_lastHandOver) return;
    const auto end = *m_lastHandOver + SpinAfterHandOver;
    m_lastHandOver.reset();
    const uint64_t signals = m_signals.load(std::memory_order_relaxed);  // stable while the lock is held
    lock.unlock();
    // Yielding rather than spinning in place: on a busy machine the thread handing over may need this
    // very processor to get on.
    while (m_signals.load(std::memory_order_acquire) == signals && SteadyClock::now() < end) {
        std::this_thread::yield();
    }
    lock.lock();
}

uint64_t LoopCore::wakeCount() {
    std::lock_guard lock(m_mutex);
    return m_wakeGeneration;
}

void LoopCore::waitForWork(double untilDate, double realSeconds, bool wakeOnStop,
                           std::optional<uint64_t> sinceWake) {
    // The loop has nothing to do: a good moment to write out the buffered log lines.
    kit::flushLog();
    std::optional<SteadyClock::time_point> realDeadline;
    if (realSeconds < Forever) realDeadline = realDeadlineAfter(realSeconds);
    std::unique_lock lock(m_mutex);
    const uint64_t generation = sinceWake.value_or(m_wakeGeneration);
    bool spun = false;
    while (true) {
        if (!m_posted.empty() || (wakeOnStop && m_stop) || m_wakeGeneration != generation) return;
        const double now = Clock::now();
        if (now >= untilDate || hasDueLocked(now)) return;
        if (!spun) {
            spun = true;
            spinAfterHandOver(lock);
            continue;  // look again at what the spin may have seen arrive
        }
        auto deadline = realDeadline;
        if (!Clock::isManual()) {
            // The real clock moves by itself: sleep until the next date. The manual clock wakes every loop
            // when it moves, so there the loop sleeps until notified.
            double wakeAt = m_timed.empty() ? untilDate : std::min(untilDate, m_timed.begin()->first.first);
            if (wakeAt < Forever) {
                auto dateDeadline = realDeadlineAfter(wakeAt - now);
                deadline = deadline ? std::min(*deadline, dateDeadline) : dateDeadline;
            }
        }
        if (!deadline) {
            m_wake.wait(lock);
        } else if (m_wake.wait_until(lock, *deadline) == std::cv_status::timeout) {
            return;
        }
    }
}

}  // namespace kit::loopdetail
