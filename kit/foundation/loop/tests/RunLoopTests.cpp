/*
 * Tests the run loop and what is scheduled on it: posted blocks, delayed performs, timers, display
 * links and the clock that dates them. Under a ManualClockScope time stands still until runFor or
 * advanceManual moves it, so exact dates and orders can be checked without waiting. The other
 * tests use the real clock to see how a loop is woken, stopped or reset from another thread. Those
 * that use the main loop in this way share a fixture that resets it afterwards. Where a worker
 * waits in a loop, the test has a way to let it go before joining, so that a failure does not
 * hang.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "kit/base/Log.h"
#include "kit/base/Thread.h"
#include "kit/foundation/data/Date.h"
#include "kit/foundation/loop/Clock.h"
#include "kit/foundation/loop/ManualClockScope.h"
#include "kit/foundation/loop/Queues.h"
#include "kit/foundation/loop/RunLoop.h"

namespace {

using kit::Clock;
using kit::DisplayLink;
using kit::ManualClockScope;
using kit::RunLoop;
using kit::Timer;

// What ran, and when, in seconds after the scope's start.
struct TimeLog {
    double start;
    std::vector<std::pair<std::string, double>> entries;

    // Must be called from inside the block being logged, since it takes the date from the clock at
    // that moment.
    void add(std::string what) { entries.emplace_back(std::move(what), Clock::now() - start); }
    std::vector<std::string> names() const {
        std::vector<std::string> result;
        for (const auto& entry : entries) result.push_back(entry.first);
        return result;
    }
};

// Reads the system's steady clock directly, so it goes on counting while the manual clock stands
// still.
double realSeconds() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// Real-clock tests leave nothing behind on the main loop.
class MainLoopTest : public testing::Test {
protected:
    // Being in the destructor, the reset also happens when a fatal check ends the test body early.
    ~MainLoopTest() override { RunLoop::main().reset(); }
};

TEST(RunLoop, ManualClockRunsEverythingDueInTimeOrder) {
    ManualClockScope scope;
    auto& loop = RunLoop::main();
    TimeLog log{scope.startDate()};
    int target = 0;

    loop.performAfterDelay(0.05, &target, "first:", [&] { log.add("perform first"); });
    loop.performAfterDelay(0.05, &target, "second:", [&] { log.add("perform second"); });
    int repeats = 0;
    auto repeating = Timer::scheduled(0.02, true, [&](Timer& timer) {
        log.add("repeat");
        // Invalidates itself in its third call, so it is heard at 0.02, 0.04 and 0.06 and not at
        // 0.08.
        if (++repeats == 3) timer.invalidate();
    });
    auto once = Timer::scheduled(0.03, false, [&](Timer&) {
        log.add("once");
        // Posted while the clock stands at 0.03, it runs at that same date, ahead of the frame at
        // 2/60 = 0.0333.
        loop.perform([&] { log.add("posted by once"); });
    });
    auto later = Timer::scheduled(0.2, false, [&](Timer&) { log.add("later"); });
    int frames = 0;
    // Declared before it is assigned so that the block can capture it by reference and invalidate
    // the link from its second frame.
    std::shared_ptr<DisplayLink> link;
    link = DisplayLink::create([&](const DisplayLink& frame) {
        EXPECT_EQ(frame.timestamp(), Clock::now());
        log.add("frame");
        if (++frames == 2) link->invalidate();
    });
    kit::MainQueue::after(0.01, [&] { log.add("after"); });
    kit::MainQueue::async([&] { log.add("async"); });

    loop.runFor(0.1);

    // Sorted by date, whatever the order of scheduling above. The two performs at 0.05 share a
    // date and keep the order they were posted in; the timer at 0.2 lies past the end of this run.
    const std::vector<std::pair<std::string, double>> expected = {
        {"async", 0.0},          {"after", 0.01},          {"frame", 1.0 / 60}, {"repeat", 0.02},
        {"once", 0.03},          {"posted by once", 0.03}, {"frame", 2.0 / 60}, {"repeat", 0.04},
        {"perform first", 0.05}, {"perform second", 0.05}, {"repeat", 0.06},
    };
    ASSERT_EQ(log.names().size(), expected.size()) << testing::PrintToString(log.names());
    for (size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(log.entries[i].first, expected[i].first) << "at " << i;
        // The dates were added to a start date and taken off again, which leaves a small rounding
        // error.
        EXPECT_NEAR(log.entries[i].second, expected[i].second, 1e-6) << expected[i].first;
    }
    // Exact on purpose: the clock must be set to the end asked for, not reach it by adding up the
    // steps between the fire dates.
    EXPECT_EQ(Clock::now(), scope.startDate() + 0.1);
    EXPECT_FALSE(repeating->isValid());
    EXPECT_FALSE(once->isValid());
    EXPECT_FALSE(link->isValid());
    EXPECT_TRUE(later->isValid());

    // Moves the clock from 0.1 to 0.3, so the timer at 0.2 fires. A single new entry shows that
    // the invalidated timers and link stay silent.
    loop.runFor(0.2);
    EXPECT_EQ(log.names().back(), "later");
    EXPECT_NEAR(log.entries.back().second, 0.2, 1e-6);
    EXPECT_EQ(log.names().size(), expected.size() + 1);
}

TEST(RunLoop, CancelledPerformsNeverFire) {
    struct Case {
        const char* name;
        std::function<void(RunLoop&, const int* a, const int* b)> cancel;
        std::vector<std::string> expected;
    };
    const std::vector<Case> cases = {
        {"nothing cancelled", [](RunLoop&, const int*, const int*) {}, {"a show:", "a hide:", "b show:"}},
        {"every perform of a target",
         [](RunLoop& loop, const int* a, const int*) { loop.cancelPerforms(a); },
         {"b show:"}},
        {"one selector of a target",
         [](RunLoop& loop, const int* a, const int*) { loop.cancelPerforms(a, "show:"); },
         {"a hide:", "b show:"}},
        {"a selector the target has not",
         [](RunLoop& loop, const int*, const int* b) { loop.cancelPerforms(b, "hide:"); },
         {"a show:", "a hide:", "b show:"}},
        {"from an earlier perform",
         [](RunLoop& loop, const int* a, const int*) {
             // Runs at 0.1, before the first perform of a falls due at 0.5, so both of them are
             // removed while the loop is already running.
             loop.performAfterDelay(0.1, nullptr, {}, [&loop, a] { loop.cancelPerforms(a); });
         },
         {"b show:"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ManualClockScope scope;
        auto& loop = RunLoop::main();
        int a = 0;
        int b = 0;
        std::vector<std::string> fired;
        // Both targets use the selector "show:", so cancelling it for a must also compare the
        // target or b would lose its perform. The ints serve only as addresses.
        loop.performAfterDelay(0.5, &a, "show:", [&] { fired.push_back("a show:"); });
        loop.performAfterDelay(0.6, &a, "hide:", [&] { fired.push_back("a hide:"); });
        loop.performAfterDelay(0.7, &b, "show:", [&] { fired.push_back("b show:"); });
        c.cancel(loop, &a, &b);
        loop.runFor(1.0);
        EXPECT_EQ(fired, c.expected);
    }
}

TEST(Timer, InvalidatedRepeatingTimerNeverFiresAgain) {
    struct Case {
        const char* name;
        bool fromOwnBlock;
    };
    for (const Case c : {Case{"from its own block", true}, Case{"from another block", false}}) {
        SCOPED_TRACE(c.name);
        ManualClockScope scope;
        int fires = 0;
        // Invalidating in the second call leaves the fires at 0.1 and 0.2. The other case
        // invalidates at 0.25, between the second and third dates, so both end with 2.
        auto timer = Timer::scheduled(0.1, true, [&](Timer& self) {
            if (++fires == 2 && c.fromOwnBlock) self.invalidate();
        });
        if (!c.fromOwnBlock)
            RunLoop::main().performAfterDelay(0.25, nullptr, {}, [&] { timer->invalidate(); });
        RunLoop::main().runFor(1.0);
        EXPECT_EQ(fires, 2);
        EXPECT_FALSE(timer->isValid());
        // Firing by hand must do nothing either once the timer is invalid.
        timer->fire();
        EXPECT_EQ(fires, 2);
    }
}

TEST(Timer, OneShotTimerIsDoneOnceFiredEvenByHand) {
    ManualClockScope scope;
    int fires = 0;
    auto timer = Timer::scheduled(1.0, false, [&](Timer& self) {
        // The timer is still valid inside its own block and becomes invalid only after the block
        // has returned.
        EXPECT_TRUE(self.isValid());
        ++fires;
    });
    EXPECT_EQ(timer->fireDate(), scope.startDate() + 1.0);
    timer->fire();
    EXPECT_EQ(fires, 1);
    EXPECT_FALSE(timer->isValid());
    // Passes the original date of 1.0, which must not bring a second call now that the timer was
    // fired by hand.
    RunLoop::main().runFor(2.0);
    EXPECT_EQ(fires, 1);
}

TEST(Timer, RepeatingTimerKeepsItsGridAndSkipsMissedSlots) {
    ManualClockScope scope;
    auto& loop = RunLoop::main();
    const double first = scope.startDate() + 0.3;
    std::vector<double> fireTimes;
    auto timer = Timer::schedule(loop, first, 0.3, true, [&](Timer&) { fireTimes.push_back(Clock::now()); });
    loop.runFor(1.0);
    ASSERT_EQ(fireTimes.size(), 3u);
    // Exact equality requires each date to be worked out from the first one. Adding 0.3 again and
    // again could drift by rounding.
    for (size_t n = 0; n < fireTimes.size(); ++n) EXPECT_EQ(fireTimes[n], first + n * 0.3) << n;

    // The clock moves a second without the loop running: the loop is late. The timer fires once for the
    // missed slots and goes on at the first slot after now, not in a burst.
    Clock::advanceManual(1.0);
    // The clock now stands at 2.0, past the slots at 1.2, 1.5 and 1.8. One call stands for all
    // three.
    EXPECT_TRUE(loop.runOnce(Clock::now()));
    EXPECT_EQ(fireTimes.size(), 4u);
    // The next slot is 0.3 + 6 * 0.3 = 2.1, still on the grid, where 2.0 + 0.3 would have shifted
    // it.
    EXPECT_NEAR(timer->fireDate(), first + 6 * 0.3, 1e-6);
    EXPECT_FALSE(loop.runOnce(Clock::now()));
    EXPECT_EQ(fireTimes.size(), 4u);
}

TEST(DisplayLink, FramesFollowTheRefreshGridWhileRunning) {
    ManualClockScope scope;
    auto& loop = RunLoop::main();
    std::vector<double> timestamps;
    auto link =
        DisplayLink::create([&](const DisplayLink& frame) { timestamps.push_back(frame.timestamp()); });
    EXPECT_EQ(link->duration(), 1.0 / 60);
    // Tests the absolute date, not the time since the link began: date * 60 must lie within a
    // thousandth of a whole number.
    auto onGrid = [](double date) { return std::abs(date * 60 - std::round(date * 60)) < 1e-3; };

    // 0.105 * 60 = 6.3, so six frames are due. Ending between two frames keeps rounding from
    // deciding whether one belongs to the run.
    loop.runFor(0.105);
    EXPECT_EQ(timestamps.size(), 6u);

    link->setPaused(true);
    EXPECT_TRUE(link->isPaused());
    loop.runFor(0.1);
    EXPECT_EQ(timestamps.size(), 6u);

    link->setPaused(false);
    // The clock goes from 0.205 to 0.305, which is 12.3 to 18.3 in frames, so frames 13 to 18
    // bring the total to 12.
    loop.runFor(0.1);
    EXPECT_EQ(timestamps.size(), 12u);
    for (double timestamp : timestamps) EXPECT_TRUE(onGrid(timestamp)) << std::fixed << timestamp;
    // The first frame after the pause must be a new one; frames missed while paused are not
    // delivered afterwards.
    EXPECT_GT(timestamps[6], scope.startDate() + 0.205);

    // The main loop keeps a running link alive without its owner, until it is invalidated.
    std::weak_ptr<DisplayLink> weak = link;
    link.reset();
    // From 0.305 to 0.355 is 18.3 to 21.3 in frames, so three more arrive although the test has
    // let go of the link.
    loop.runFor(0.05);
    EXPECT_EQ(timestamps.size(), 15u);
    weak.lock()->invalidate();
    loop.runFor(0.05);
    EXPECT_EQ(timestamps.size(), 15u);
    EXPECT_TRUE(weak.expired());
}

TEST(Clock, RunForStepsThroughEachFireDateAndEndsExactlyWhereAsked) {
    ManualClockScope scope;
    const double start = scope.startDate();
    std::vector<std::pair<double, double>> steps;
    auto observer = Clock::observeAdvance([&](double from, double to) { steps.emplace_back(from, to); });
    // Its block is empty because only its fire dates matter: they are where runFor has to stop on
    // the way.
    auto timer = Timer::scheduled(0.3, true, [](Timer&) {});

    RunLoop::main().runFor(1.0);
    // The last step is just 0.1 long, since the end at 1.0 comes before the next fire date at 1.2.
    const std::vector<std::pair<double, double>> expected = {{start, start + 0.3},
                                                             {start + 0.3, start + 0.6},
                                                             {start + 0.6, start + 0.9},
                                                             {start + 0.9, start + 1.0}};
    ASSERT_EQ(steps.size(), expected.size());
    for (size_t i = 0; i < steps.size(); ++i) {
        EXPECT_NEAR(steps[i].first - start, expected[i].first - start, 1e-6) << i;
        EXPECT_NEAR(steps[i].second - start, expected[i].second - start, 1e-6) << i;
    }
    EXPECT_EQ(Clock::now(), start + 1.0);
    EXPECT_EQ(kit::Date::now().sinceEpoch, start + 1.0);

    // Ends the observation only. The clock still moves on to 1.5, but no further step is recorded.
    observer.reset();
    RunLoop::main().runFor(0.5);
    EXPECT_EQ(steps.size(), expected.size());
    EXPECT_EQ(Clock::now(), start + 1.5);
}

TEST(RunLoop, WorkerLoopWaitingForAManualDateWakesWhenTheClockGetsThere) {
    ManualClockScope scope;
    const double date = scope.startDate() + 2.0;
    std::promise<RunLoop*> ready;
    auto workerLoop = ready.get_future();
    std::atomic<bool> done{false};
    double firedAt = 0;
    std::thread worker([&] {
        auto& loop = RunLoop::current();
        auto timer = Timer::scheduled(2.0, false, [&](Timer&) { firedAt = Clock::now(); });
        // Handed over after the timer is scheduled. The timer's date is counted from the current
        // time, so if the main thread moved the clock earlier it would fall later than 2.0.
        ready.set_value(&loop);
        loop.runUntilDate(date);
        done = true;
    });
    RunLoop* loop = workerLoop.get();
    EXPECT_FALSE(loop->isMain());

    RunLoop::main().runFor(1.0);
    EXPECT_FALSE(done);
    RunLoop::main().runFor(1.0);
    // The clock has reached the date, but the worker still needs real time to wake up. This wait
    // allows it ten seconds and does not move the manual clock.
    bool finished = RunLoop::main().runUntil([&] { return done.load(); }, 10.0);
    // If the wake never came, stopping the worker's loop lets join return and the test fail
    // instead of hanging.
    if (!finished) loop->stop();
    worker.join();
    EXPECT_TRUE(finished);
    EXPECT_EQ(firedAt, date);
}

TEST(RunLoop, WakeUpEndsAWorkersWaitWithNothingPosted) {
    // A reader aborted from another thread wakes its worker's loop so the worker sees the abort at once
    // instead of at the end of its wait.
    std::promise<RunLoop*> ready;
    auto workerLoop = ready.get_future();
    std::atomic<bool> returned{false};
    std::thread worker([&] {
        auto& loop = RunLoop::current();
        ready.set_value(&loop);
        loop.runOnce(Clock::now() + 60.0);
        returned = true;
    });
    RunLoop* loop = workerLoop.get();
    bool woke = false;
    // 500 tries 10 ms apart take about five seconds, far less than the 60 the worker would wait,
    // so a return within them comes from the wake and not from the deadline.
    for (int attempt = 0; attempt < 500 && !woke; ++attempt) {  // the worker may not be waiting yet
        loop->wakeUp();
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        woke = returned.load();
    }
    if (!woke) loop->stop();
    worker.join();
    EXPECT_TRUE(woke);
}

TEST_F(MainLoopTest, RunUntilSeesWorkPostedFromAnotherThread) {
    std::atomic<int> arrived{0};
    bool ranOnMain = false;
    std::thread worker([&] {
        kit::MainQueue::async([&] {
            ranOnMain = kit::isMainThread();
            ++arrived;
        });
        // Takes the delayed path, so the waiting main loop must notice a date set from another
        // thread as well as a block posted at once.
        kit::MainQueue::after(0.01, [&] { ++arrived; });
    });
    EXPECT_TRUE(RunLoop::main().runUntil([&] { return arrived == 2; }, 10.0));
    worker.join();
    EXPECT_TRUE(ranOnMain);
}

// A block that runs the loop again, or a runUntil predicate that does, must not let blocks posted since
// overtake the older ones still waiting in the pass: a connection's end would otherwise run before its data.
TEST_F(MainLoopTest, BlocksKeepThePostingOrderWhenThePassRunsTheLoopAgain) {
    auto& loop = RunLoop::main();
    struct Case {
        const char* name;
        bool fromPredicate;  // else from inside the first block
        bool manualClock;
        std::function<void(const std::vector<std::string>&)> runAgain;
    };
    const Case cases[] = {
        {"runOnce in a block", false, false, [&](const auto&) { loop.runOnce(Clock::now()); }},
        {"runFor in a block", false, false, [&](const auto&) { loop.runFor(0); }},
        {"runUntil in a block", false, false,
         [&](const auto& order) { loop.runUntil([&] { return order.back() == "end"; }, 10); }},
        {"runFor in the predicate, real clock", true, false, [&](const auto&) { loop.runFor(0); }},
        {"runFor in the predicate, manual clock", true, true, [&](const auto&) { loop.runFor(0.05); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::optional<ManualClockScope> scope;
        if (c.manualClock) scope.emplace();
        std::vector<std::string> order;
        bool ranAgain = false;
        // Runs the loop again once, at the one moment that matters: "response" has run, "data" is
        // still waiting from before, and "end" has just been posted behind it.
        auto runAgainOnce = [&] {
            if (ranAgain || order.size() != 1) return;
            ranAgain = true;
            c.runAgain(order);
        };
        loop.perform([&] {
            order.push_back("response");
            loop.perform([&] { order.push_back("end"); });
            if (!c.fromPredicate) runAgainOnce();
        });
        loop.perform([&] { order.push_back("data"); });
        EXPECT_TRUE(loop.runUntil(
            [&] {
                if (c.fromPredicate) runAgainOnce();
                return order.size() == 3;
            },
            10));
        // Makes sure the case really did its part. For the predicate cases this needs runUntil to
        // look at its predicate between two blocks, while order holds a single entry.
        EXPECT_TRUE(ranAgain);
        // A nested run that took only the newly posted blocks would give response, end, data.
        EXPECT_EQ(order, (std::vector<std::string>{"response", "data", "end"}));
    }
}

TEST_F(MainLoopTest, RunUntilGivesUpAfterTheTimeoutWithoutMovingTheManualClock) {
    for (bool manual : {false, true}) {
        SCOPED_TRACE(manual ? "manual clock" : "real clock");
        std::optional<ManualClockScope> scope;
        if (manual) scope.emplace();
        const double clockBefore = Clock::now();
        const double began = realSeconds();
        EXPECT_FALSE(RunLoop::main().runUntil([] { return false; }, 0.05));
        // The timeout is counted in real seconds in both cases; with the manual clock standing
        // still it could otherwise never run out.
        EXPECT_GE(realSeconds() - began, 0.05);
        if (manual) {
            EXPECT_EQ(Clock::now(), clockBefore);
        }
    }
}

TEST_F(MainLoopTest, StopFromAnotherThreadEndsRun) {
    std::thread worker([] {
        bool seen = false;
        // sync can return only once the main thread is pumping, so the stop that follows finds run
        // already under way.
        kit::MainQueue::sync([&] { seen = kit::isMainThread(); });
        EXPECT_TRUE(seen);
        RunLoop::main().stop();
    });
    RunLoop::main().run();
    worker.join();
}

TEST_F(MainLoopTest, ResetReleasesAWorkerWaitingInMainQueueSync) {
    // Created before the worker starts, so that it is in place when the drop is logged.
    kit::LogCapture capture;
    std::atomic<bool> returned{false};
    bool ran = false;
    std::thread worker([&] {
        // Has to return even though its block was thrown away. The block itself must not run, so
        // ran stays false.
        kit::MainQueue::sync([&] { ran = true; });
        returned = true;
    });
    // The main thread never pumps here; only dropping the pending block can let the worker go.
    const double giveUp = realSeconds() + 10;
    // Resets again and again because the worker may not have queued its block yet when the first
    // one happens.
    while (!returned && realSeconds() < giveUp) {
        RunLoop::main().reset();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // Reached when the resets did not free the worker: pumping the loop runs its block so that
    // join can return, and the check on ran then fails.
    if (!returned) RunLoop::main().runUntil([&] { return returned.load(); }, 10.0);
    worker.join();
    EXPECT_FALSE(ran);
    EXPECT_TRUE(capture.contains("dropped before it ran"));
}

}  // namespace
