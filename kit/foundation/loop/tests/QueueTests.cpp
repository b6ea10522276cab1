/*
 * Tests the main, global and serial queues together with the run loop and clock they depend on.
 * Blocks are handed over from the test's thread or from workers, and the test then waits with
 * sync, waitIdle or a pumped main loop before it reads what they wrote. Since blocks capture
 * locals by reference, that wait also has to come before the locals go out of scope. Delays are
 * checked on a manual clock, where the main loop moves time, and on the real one.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <latch>
#include <memory>
#include <thread>
#include <vector>

#include "kit/base/Thread.h"
#include "kit/foundation/loop/Clock.h"
#include "kit/foundation/loop/ManualClockScope.h"
#include "kit/foundation/loop/Queues.h"
#include "kit/foundation/loop/RunLoop.h"

namespace {

using kit::GlobalQueue;
using kit::MainQueue;
using kit::QueuePriority;
using kit::RunLoop;
using kit::SerialQueue;

constexpr double Patience = 30.0;  // real seconds before a test gives up waiting for threads

TEST(MainQueue, SyncFromAWorkerRunsOnTheMainThreadWhileItPumps) {
    enum class Pump { RunUntil, Run };
    for (Pump pump : {Pump::RunUntil, Pump::Run}) {
        SCOPED_TRACE(pump == Pump::Run ? "run" : "runUntil");
        std::atomic<bool> done{false};
        bool ranOnMain = false;
        int seenByWorker = 0;
        std::thread worker([&] {
            int value = 0;
            MainQueue::sync([&] {
                ranOnMain = kit::isMainThread();
                value = 42;
            });
            seenByWorker = value;  // sync returned only after the block ran
            done = true;
            // run has no condition of its own to end on, so the worker stops it once its results
            // are stored.
            if (pump == Pump::Run) RunLoop::main().stop();
        });
        if (pump == Pump::Run) {
            RunLoop::main().run();
        } else {
            EXPECT_TRUE(RunLoop::main().runUntil([&] { return done.load(); }, Patience));
        }
        // ranOnMain and seenByWorker are plain variables; joining first makes the worker's writes
        // visible and final.
        worker.join();
        EXPECT_TRUE(ranOnMain);
        EXPECT_EQ(seenByWorker, 42);
    }

    // On the main thread the block runs at once, before sync returns.
    bool ranInline = false;
    MainQueue::sync([&] { ranInline = true; });
    EXPECT_TRUE(ranInline);
}

TEST(GlobalQueue, EveryBlockFromManyThreadsRunsExactlyOnce) {
    constexpr int Threads = 8;
    constexpr int BlocksPerThread = 250;
    const QueuePriority priorities[] = {QueuePriority::High, QueuePriority::Default, QueuePriority::Low,
                                        QueuePriority::Background};
    std::vector<std::atomic<int>> runs(Threads * BlocksPerThread);
    std::vector<std::thread> posters;
    for (int t = 0; t < Threads; ++t) {
        posters.emplace_back([&, t] {
            for (int i = 0; i < BlocksPerThread; ++i) {
                // Gives each block a slot of its own: thread 2, block 3 is 2 * 250 + 3 = 503, and
                // 503 % 4 = 3 picks Background. It is captured by value because it ends with the
                // iteration, long before the block may run.
                int index = t * BlocksPerThread + i;
                GlobalQueue::async(priorities[index % 4], [&runs, index] { ++runs[index]; });
            }
        });
    }
    // All 2000 blocks must have been queued before the idle wait, or it could return between two
    // posts.
    for (auto& poster : posters) poster.join();
    ASSERT_TRUE(GlobalQueue::waitIdle(Patience));
    for (size_t i = 0; i < runs.size(); ++i) EXPECT_EQ(runs[i].load(), 1) << "block " << i;
}

TEST(GlobalQueue, BlocksThatWaitDoNotStallTheBlocksBehindThem) {
    // Six blocks wait for a seventh queued after them: the pool must grow past its waiting workers.
    constexpr int Waiting = 6;
    std::latch gate(1);
    std::atomic<int> passed{0};
    for (int i = 0; i < Waiting; ++i) {
        GlobalQueue::async(QueuePriority::Default, [&] {
            gate.wait();
            ++passed;
        });
    }
    GlobalQueue::async(QueuePriority::Default, [&] { gate.count_down(); });
    // A pool held to six workers or fewer would never reach the block that opens the gate, and
    // this wait would run out after 30 seconds.
    ASSERT_TRUE(GlobalQueue::waitIdle(Patience));
    EXPECT_EQ(passed.load(), Waiting);
}

TEST(GlobalQueue, WorkerRunsItsOwnRunLoop) {
    std::atomic<bool> finished{false};
    bool loopWasMain = true;
    bool timerFired = false;
    GlobalQueue::async(QueuePriority::High, [&] {
        auto& loop = RunLoop::current();
        loopWasMain = loop.isMain();
        // The timer goes on the worker's own loop, so it fires only because the same block runs
        // that loop on the next line.
        auto timer = kit::Timer::scheduled(0.01, false, [&](kit::Timer&) { timerFired = true; });
        loop.runUntil([&] { return timerFired; }, Patience);
        finished = true;
    });
    ASSERT_TRUE(GlobalQueue::waitIdle(Patience));
    EXPECT_TRUE(finished);
    EXPECT_FALSE(loopWasMain);
    EXPECT_TRUE(timerFired);
}

TEST(GlobalQueue, AfterWaitsForTheClock) {
    {
        SCOPED_TRACE("manual clock");
        kit::ManualClockScope scope;
        std::atomic<bool> ran{false};
        GlobalQueue::after(QueuePriority::Default, 5.0, [&] { ran = true; });
        // The manual clock stands at 4.9, short of 5.0, so the block is not due. The later step of
        // 0.2 takes it to 5.1.
        RunLoop::main().runFor(4.9);
        // A block still waiting for its date does not keep the queue busy, so this succeeds while
        // the block is pending. After the second step it waits for the worker to run it.
        ASSERT_TRUE(GlobalQueue::waitIdle(Patience));
        EXPECT_FALSE(ran);
        RunLoop::main().runFor(0.2);
        ASSERT_TRUE(GlobalQueue::waitIdle(Patience));
        EXPECT_TRUE(ran);
    }
    {
        // On the real clock the delay does not depend on the main loop running.
        SCOPED_TRACE("real clock");
        std::atomic<bool> ran{false};
        bool onMain = true;
        const double scheduledAt = kit::Clock::monotonicNow();
        double ranAt = 0;
        GlobalQueue::after(QueuePriority::Low, 0.02, [&] {
            ranAt = kit::Clock::monotonicNow();
            onMain = kit::isMainThread();
            // Set last, so that once the test sees it, ranAt and onMain are already written.
            ran = true;
        });
        // Polls the flag because waitIdle does not wait for a block whose date is still ahead. The
        // loop ends after 30 real seconds at the latest.
        for (double giveUp = scheduledAt + Patience; !ran && kit::Clock::monotonicNow() < giveUp;) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        ASSERT_TRUE(GlobalQueue::waitIdle(Patience));
        ASSERT_TRUE(ran);
        EXPECT_FALSE(onMain);
        // Only the lower bound is checked; a busy machine may run the block much later.
        EXPECT_GE(ranAt - scheduledAt, 0.02);
    }
}

TEST(SerialQueue, RunsBlocksOneAtATimeInOrder) {
    auto queue = SerialQueue::create("order");
    EXPECT_EQ(queue->label(), "order");
    constexpr int Blocks = 500;
    std::vector<int> order;  // unguarded on purpose: only one block may touch it at a time
    std::atomic<int> inside{0};
    std::atomic<int> overlaps{0};
    for (int i = 0; i < Blocks; ++i) {
        queue->async([&, i] {
            // A second block entering before the first has left would see 2 here and be counted as
            // an overlap.
            if (++inside > 1) ++overlaps;
            order.push_back(i);
            --inside;
        });
    }
    size_t seenBySync = 0;
    // Queued behind the 500 blocks, so when it returns they have all run and the test may read the
    // vector on its own thread.
    queue->sync([&] { seenBySync = order.size(); });
    EXPECT_EQ(seenBySync, size_t{Blocks});
    EXPECT_EQ(overlaps.load(), 0);
    for (int i = 0; i < Blocks; ++i) ASSERT_EQ(order[i], i);
}

TEST(SerialQueue, SyncFromItsOwnBlockRunsAtOnce) {
    auto queue = SerialQueue::create("reentrant");
    std::vector<int> order;
    queue->sync([&] {
        order.push_back(1);
        // Waiting here in the ordinary way would never end, as the outer block cannot finish until
        // this returns. The inner block therefore runs in place, between 1 and 3.
        queue->sync([&] { order.push_back(2); });
        order.push_back(3);
    });
    EXPECT_EQ(order, (std::vector<int>{1, 2, 3}));
}

TEST(SerialQueue, QueuedWorkIsFinishedWhenTheQueueGoesAway) {
    struct Case {
        const char* name;
        bool releasedByItsOwnBlock;
    };
    for (const Case c : {Case{"released by its owner", false}, Case{"released by its own block", true}}) {
        SCOPED_TRACE(c.name);
        constexpr int Blocks = 50;
        std::atomic<int> ran{0};
        auto queue = SerialQueue::create("finishing");
        std::latch hold(1);
        queue->async([&] { hold.wait(); });  // everything below is still queued when the queue is released
        // Here the owner's reference is given up on the queue's own thread, with the 50 counting
        // blocks still queued behind this one. They must run all the same.
        if (c.releasedByItsOwnBlock) queue->async([&queue] { queue.reset(); });
        for (int i = 0; i < Blocks; ++i) queue->async([&] { ++ran; });
        // Opened only after the last use of queue above: from now on the releasing block may clear
        // that same variable from another thread.
        hold.count_down();
        if (!c.releasedByItsOwnBlock) {
            // Released from outside, the queue finishes its blocks before reset returns, so the
            // count is already 50 without a further wait.
            queue.reset();
            EXPECT_EQ(ran.load(), Blocks);
        }
        ASSERT_TRUE(GlobalQueue::waitIdle(Patience));
        EXPECT_EQ(ran.load(), Blocks);
        EXPECT_EQ(queue, nullptr);
    }
}

}  // namespace
