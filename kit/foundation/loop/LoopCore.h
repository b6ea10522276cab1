// The inside of a run loop, shared by RunLoop, Timer and DisplayLink: the posted blocks, the timed entries
// (timers, delayed performs, display-link frames) ordered by fire date then insertion, and the passes and
// waits the public run calls are made of. Held by shared_ptr so that a timer can outlive its loop's thread.
// Internal to the loop folder. The mutex guards everything but the atomics; no block runs under it.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "kit/foundation/loop/RunLoop.h"

namespace kit::loopdetail {

// Fire date, then insertion number: the order in which timed entries run.
using Key = std::pair<double, uint64_t>;

// The repeating or one-shot schedule of a timer or display link, shared between its owner and its entry.
struct Schedule {
    double start = 0;  // first fire date; a repeating schedule fires at start + n * interval
    double interval = 0;
    bool repeats = false;
    std::atomic<bool> valid{true};
    std::atomic<double> fireDate{0};
    // Guarded by the loop's mutex.
    std::optional<Key> key;
};

struct Entry {
    // Runs the entry, outside the lock, with the date it was due at.
    std::shared_ptr<const std::function<void(double due)>> fire;
    std::shared_ptr<Schedule> schedule;  // timers and display links
    bool isPerform = false;              // delayed performs, cancellable by target
    const void* target = nullptr;
    std::string selector;
};

inline constexpr double Forever = std::numeric_limits<double>::infinity();

class LoopCore {
public:
    explicit LoopCore(bool isMain);
    ~LoopCore();
    LoopCore(const LoopCore&) = delete;
    LoopCore& operator=(const LoopCore&) = delete;

    bool isMain() const { return m_isMain; }

    // Any thread. A block posted `awaited` is one another thread waits for (a synchronous hand-over):
    // after it has run, the loop looks for the next one for a moment before it sleeps.
    void post(std::function<void()> block, bool awaited = false);
    void addTimed(double date, Entry entry);
    void unschedule(Schedule& schedule);
    void cancelPerforms(const void* target, const std::string* selector);
    void wake();
    void requestStop();
    void reset();

    // The loop's own thread.
    // Runs the blocks posted so far in posting order (also when a block or shouldEnd() runs a pass of its
    // own), then the timed entries due now, one by one, ending early when shouldEnd() holds after a piece
    // of work. True when something ran.
    bool runPass(const std::function<bool()>& shouldEnd);
    // Sleeps until something may be due: a post, a due entry, the clock at untilDate, a stop (when
    // wakeOnStop), a wake(), or the real deadline passing. With sinceWake (a wakeCount() read earlier), a
    // wake() since that reading counts too, so a caller that read it before testing its condition misses
    // no wake-up that came after the test.
    void waitForWork(double untilDate, double realSeconds, bool wakeOnStop,
                     std::optional<uint64_t> sinceWake = std::nullopt);
    uint64_t wakeCount();
    std::optional<double> earliestDate();
    bool stopPending();
    bool takeStop();  // true once per stop()

private:
    struct Firing {
        Entry entry;
        double due = 0;
    };
    struct Posted {
        std::function<void()> block;
        bool awaited = false;
        uint64_t number = 0;  // in posting order
    };
    std::optional<Firing> popDue(double now);
    Key insertLocked(double date, Entry entry);
    bool hasDueLocked(double now) const;
    void signalLocked();
    // Spins until something is signalled or the moment after the last hand-over has passed.
    void spinAfterHandOver(std::unique_lock<std::mutex>& lock);

    const bool m_isMain;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    uint64_t m_wakeGeneration = 0;  // bumped by wake(), so a waiter returns even with nothing posted
    std::deque<Posted> m_posted;
    uint64_t m_postedCount = 0;  // blocks ever posted: the next one's number
    std::map<Key, Entry> m_timed;
    uint64_t m_nextSeq = 0;
    bool m_stop = false;
    // Bumped (under the mutex) by everything that would wake a waiting loop, so a spinning loop sees it
    // without the mutex.
    std::atomic<uint64_t> m_signals{0};
    // The loop's own thread: when the last awaited block finished running.
    std::optional<std::chrono::steady_clock::time_point> m_lastHandOver;
};

// The loop of the calling thread's RunLoop, and every live loop for the clock's wake-ups.
void registerLoop(const std::shared_ptr<LoopCore>& core);

// The next slot of a repeating schedule strictly after `now`: start + n * interval with the smallest such n
// greater than the slot that just fired (late slots are skipped, never fired in a burst).
double nextSlot(const Schedule& schedule, double firedDue, double now);

}  // namespace kit::loopdetail

namespace kit {

// What a RunLoop object holds: its shared inside and, for a worker's loop, the thread that may run it.
struct RunLoop::Impl {
    std::shared_ptr<loopdetail::LoopCore> core;
    std::thread::id owner;
};

}  // namespace kit
