/*
 * Tests the operation queue and the run loop thread on real threads. Two kinds of operation drive
 * the queue: one whose work is over when main returns, and one that stays executing until the test
 * finishes it by hand. Through them the tests watch the concurrency limit, the starting order,
 * cancelling and membership of a single queue. The thread tests check the order of posted blocks
 * and what becomes of pending ones when the thread object is destroyed. Waiting is done with time
 * limits, so a broken queue fails a check and seldom hangs the run.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "kit/foundation/loop/OperationQueue.h"
#include "kit/foundation/loop/RunLoop.h"
#include "kit/foundation/loop/RunLoopThread.h"

namespace kit {
namespace {

using namespace std::chrono_literals;

// Seconds of real time. It is reached only when something is broken, so it can be generous without
// slowing a passing run.
constexpr double Timeout = 10;

// Counts how many operations run at once and records the order they began in.
struct Recorder {
    std::mutex mutex;
    std::vector<int> began;
    std::atomic<int> running{0};
    std::atomic<int> mostAtOnce{0};
};

// Keeps a reference to the recorder, so the tests declare the recorder before the queue and it is
// destroyed after it.
class SleepingOperation : public Operation {
public:
    SleepingOperation(Recorder& recorder, int number) : m_recorder(recorder), m_number(number) {}
    void main() override {
        {
            std::lock_guard lock(m_recorder.mutex);
            m_recorder.began.push_back(m_number);
        }
        int now = ++m_recorder.running;
        int most = m_recorder.mostAtOnce;
        // Raises the maximum without a lock. A failed exchange reloads most with the value stored
        // by another thread, so with now at 2 the loop ends as soon as most is 2 or more.
        while (now > most && !m_recorder.mostAtOnce.compare_exchange_weak(most, now)) {
        }
        // Long enough for operations that are allowed to overlap to do so; without it a limit of 2
        // might show a peak of 1.
        std::this_thread::sleep_for(20ms);
        --m_recorder.running;
        ran = true;
    }
    std::atomic<bool> ran{false};

private:
    Recorder& m_recorder;
    int m_number;
};

// An operation whose work goes on after start() returns; the test finishes it by hand, as a transfer's
// end would, from another thread.
class ManualOperation : public Operation {
public:
    bool isAsynchronous() const override { return true; }
    bool isExecuting() const override { return m_state == Executing; }
    bool isFinished() const override { return m_state == Finished; }
    void start() override {
        started = true;
        // An operation cancelled while it waited goes straight to Finished and never counts as
        // executing.
        m_state = isCancelled() ? Finished : Executing;
        // The new state is stored before this call, so whoever is told of the change reads the
        // current value.
        stateDidChange();
    }
    void cancel() override {
        // The flag is set before finish reports the change. An operation that has not started only
        // gets the flag here, and start does the rest.
        Operation::cancel();
        if (m_state == Executing) finish();
    }
    void finish() {
        m_state = Finished;
        stateDidChange();
    }
    std::atomic<bool> started{false};

private:
    enum State { Waiting, Executing, Finished };
    std::atomic<State> m_state{Waiting};
};

// Polls on the calling thread about once a millisecond. The condition is tried before the
// deadline, so one that already holds succeeds without sleeping; what it reads must be atomic or
// locked.
bool eventually(const std::function<bool()>& condition) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(Timeout);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(1ms);
    }
    return true;
}

TEST(OperationQueue, RunsInTheOrderAddedNoMoreThanTheLimitAtOnce) {
    for (int limit : {1, 2}) {
        SCOPED_TRACE(limit);
        Recorder recorder;
        OperationQueue queue("limited");
        queue.setMaxConcurrentOperationCount(limit);
        std::vector<std::shared_ptr<SleepingOperation>> operations;
        for (int i = 0; i < 6; ++i) {
            operations.push_back(std::make_shared<SleepingOperation>(recorder, i));
            queue.addOperation(operations.back());
        }
        ASSERT_TRUE(queue.waitUntilAllOperationsAreFinished(Timeout));
        for (auto& operation : operations) EXPECT_TRUE(operation->ran && operation->isFinished());
        // Equality checks both sides: the limit is not exceeded, and it is also used in full.
        EXPECT_EQ(recorder.mostAtOnce, limit);
        // The starting order is checked only for a limit of 1. With two at once, both may be
        // started in order and still reach the recorder's lock the other way round.
        if (limit == 1) {
            EXPECT_EQ(recorder.began, (std::vector<int>{0, 1, 2, 3, 4, 5}));
        }
        EXPECT_EQ(queue.operationCount(), 0u);
    }
}

TEST(OperationQueue, AnAsynchronousOperationHoldsItsPlaceUntilItSaysItFinished) {
    OperationQueue queue("asynchronous");
    queue.setMaxConcurrentOperationCount(1);
    auto first = std::make_shared<ManualOperation>();
    auto second = std::make_shared<ManualOperation>();
    queue.addOperation(first);
    queue.addOperation(second);
    ASSERT_TRUE(eventually([&] { return first->isExecuting(); }));
    // Gives a queue that ignored the limit time to start the second operation before the check
    // that it has not.
    std::this_thread::sleep_for(30ms);
    EXPECT_FALSE(second->started) << "the first has not finished: the limit holds";
    // Finishing comes from a thread that is not the queue's, and this alone must let the second
    // one start. The count of 1 below shows that the first has left.
    std::thread([first] { first->finish(); }).join();
    ASSERT_TRUE(eventually([&] { return second->isExecuting(); }));
    EXPECT_EQ(queue.operationCount(), 1u);
    second->finish();
    EXPECT_TRUE(queue.waitUntilAllOperationsAreFinished(Timeout));
}

TEST(OperationQueue, CancelAllEndsRunningAndWaitingOperationsWithoutRunningTheWaitingOnes) {
    Recorder recorder;
    OperationQueue queue("cancelled");
    queue.setMaxConcurrentOperationCount(1);
    auto running = std::make_shared<ManualOperation>();
    queue.addOperation(running);
    // The first operation must hold the only place before the others are added, so that those are
    // certain to be waiting when the cancel comes.
    ASSERT_TRUE(eventually([&] { return running->isExecuting(); }));
    std::vector<std::shared_ptr<SleepingOperation>> waiting;
    for (int i = 0; i < 3; ++i) {
        waiting.push_back(std::make_shared<SleepingOperation>(recorder, i));
        queue.addOperation(waiting.back());
    }
    queue.cancelAllOperations();
    ASSERT_TRUE(queue.waitUntilAllOperationsAreFinished(Timeout));
    EXPECT_TRUE(running->isCancelled() && running->isFinished());
    for (auto& operation : waiting)
        EXPECT_TRUE(operation->isCancelled() && operation->isFinished() && !operation->ran);
}

TEST(OperationQueue, AnOperationJoinsOneQueueOnce) {
    OperationQueue queue("once");
    OperationQueue other("other");
    // A manual operation stays unfinished until the test says so, which keeps the counts below
    // from changing under the checks.
    auto operation = std::make_shared<ManualOperation>();
    queue.addOperation(operation);
    queue.addOperation(operation);
    other.addOperation(operation);
    EXPECT_EQ(queue.operationCount(), 1u);
    EXPECT_EQ(other.operationCount(), 0u);
    ASSERT_TRUE(eventually([&] { return operation->isExecuting(); }));
    operation->finish();
    EXPECT_TRUE(queue.waitUntilAllOperationsAreFinished(Timeout));
}

TEST(RunLoopThread, RunsBlocksInOrderOnItsOwnNamedThread) {
    RunLoopThread thread("WallNetworkThread");
    std::mutex mutex;
    std::vector<int> order;
    std::string name;
    std::atomic<bool> onThread{true};
    for (int i = 0; i < 5; ++i) {
        thread.perform([&, i] {
            std::lock_guard lock(mutex);
            order.push_back(i);
            name = RunLoopThread::currentName();
            if (!thread.isCurrent()) onThread = false;
        });
    }
    // Each block makes all its writes under the mutex. Once size 5 has been seen under the same
    // mutex, the fifth block is done writing, so order and name can be read below without locking.
    ASSERT_TRUE(eventually([&] {
        std::lock_guard lock(mutex);
        return order.size() == 5;
    }));
    EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3, 4}));
    EXPECT_EQ(name, "WallNetworkThread");
    EXPECT_TRUE(onThread);
    EXPECT_FALSE(thread.isCurrent());
    EXPECT_EQ(RunLoopThread::currentName(), "");
}

TEST(RunLoopThread, DropsWhatIsPendingWhenItGoes) {
    auto held = std::make_shared<int>(1);
    std::weak_ptr<int> watch = held;
    std::atomic<bool> ranLate{false};
    std::atomic<bool> blocking{false};
    std::atomic<bool> release{false};
    {
        RunLoopThread thread("dropping");
        // Keeps the thread busy, so the blocks given to it next are still pending when the thread
        // object is destroyed.
        thread.perform([&] {
            blocking = true;
            while (!release) std::this_thread::sleep_for(1ms);
        });
        ASSERT_TRUE(eventually([&] { return blocking.load(); }));
        thread.perform([&ranLate, held] { ranLate = true; });
        thread.runLoop().performAfterDelay(0.01, nullptr, {}, [&ranLate, held] { ranLate = true; });
        // From here only the two pending blocks own the int, so watch expires exactly when both
        // have been destroyed.
        held.reset();
        // The release has to come from another thread, because this one goes on to leave the scope
        // and destroy the RunLoopThread while its first block is still running.
        std::thread releaser([&] {
            std::this_thread::sleep_for(20ms);
            release = true;
        });
        releaser.detach();
    }
    EXPECT_FALSE(ranLate);
    EXPECT_TRUE(watch.expired()) << "the dropped blocks let go of what they held";
}

}  // namespace
}  // namespace kit
