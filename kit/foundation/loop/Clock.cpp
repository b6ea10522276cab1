/*
 * Answers time queries from one of two sources, picked by an atomic flag: the system clocks, or a
 * stored manual value that now() and monotonicNow() then share. Moving that value forward first
 * wakes the run loops and then calls the advance observers on the same thread. Releasing an
 * observer's handle switches its entry off before removing it from the mutex-guarded list.
 */
#include "kit/foundation/loop/Clock.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
#include <vector>

#include "kit/base/Log.h"
#include "kit/base/Thread.h"
#include "kit/foundation/data/Date.h"
#include "kit/foundation/loop/RunLoopWakeup.h"

namespace kit {
namespace {

std::atomic<bool> g_manual{false};
std::atomic<double> g_manualNow{0.0};

struct AdvanceEntry {
    Clock::AdvanceObserver observer;
    std::atomic<bool> active{true};
};

// The advance observers. Entries are shared so that a post in progress keeps the one it is calling alive
// while its handle is released on another thread.
struct AdvanceObservers {
    std::mutex mutex;
    std::vector<std::shared_ptr<AdvanceEntry>> entries;
};

std::shared_ptr<AdvanceObservers> observers() {
    static const auto list = std::make_shared<AdvanceObservers>();
    return list;
}

void notifyAdvance(double from, double to) {
    std::vector<std::shared_ptr<AdvanceEntry>> entries;
    {
        auto list = observers();
        std::lock_guard lock(list->mutex);
        // Copied so that the observers run without the lock and may themselves add or release
        // observers; std::mutex is not recursive.
        entries = list->entries;
    }
    for (const auto& entry : entries) {
        // Checked just before each call, because an earlier observer or another thread may have
        // released this entry since the copy was taken.
        if (entry->active.load()) entry->observer(from, to);
    }
}

}  // namespace

double Clock::now() {
    if (g_manual.load()) return g_manualNow.load();
    auto sinceEpoch = std::chrono::system_clock::now().time_since_epoch();
    return std::chrono::duration<double>(sinceEpoch).count();
}

double Clock::monotonicNow() {
    if (g_manual.load()) return g_manualNow.load();
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

void Clock::useManual(double startDate) {
    KIT_ASSERT_MAIN_THREAD();
    // Stored before the flag, so a reader that sees the manual clock on also sees its start date.
    g_manualNow.store(startDate);
    g_manual.store(true);
    loopdetail::wakeEveryRunLoop();
}

void Clock::useReal() {
    KIT_ASSERT_MAIN_THREAD();
    g_manual.store(false);
    loopdetail::wakeEveryRunLoop();
}

bool Clock::isManual() {
    return g_manual.load();
}

void Clock::advanceManual(double seconds) {
    if (seconds < 0) {
        logf("Clock: refusing to move the manual clock back by %g seconds", -seconds);
        return;
    }
    advanceManualTo(g_manualNow.load() + seconds);
}

void Clock::advanceManualTo(double date) {
    if (!g_manual.load()) {
        log("Clock: advancing the manual clock while the real clock is on; ignored");
        return;
    }
    // A failed exchange reloads `from`. With the clock at 10 and threads heading for 12 and 15, if
    // 15 lands first the other reloads 15, stops and notifies nobody; if 12 lands first, the
    // observers hear 10 to 12 and 12 to 15.
    double from = g_manualNow.load();
    // Only ever forward, also when two threads advance at once.
    while (from < date && !g_manualNow.compare_exchange_weak(from, date)) {
    }
    if (from >= date) return;
    loopdetail::wakeEveryRunLoop();
    notifyAdvance(from, date);
}

std::shared_ptr<void> Clock::observeAdvance(AdvanceObserver observer) {
    auto entry = std::make_shared<AdvanceEntry>();
    entry->observer = std::move(observer);
    auto list = observers();
    {
        std::lock_guard lock(list->mutex);
        list->entries.push_back(entry);
    }
    std::weak_ptr<AdvanceObservers> weakList = list;
    // The deleter's capture, not the void pointer, owns the entry; the weak reference lets a
    // handle outlive the list.
    return std::shared_ptr<void>(entry.get(), [weakList, entry](void*) {
        entry->active.store(false);
        auto live = weakList.lock();
        if (!live) return;
        std::lock_guard lock(live->mutex);
        std::erase(live->entries, entry);
    });
}

Date Date::now() {
    return Date{Clock::now()};
}

}  // namespace kit
