#include "kit/foundation/loop/Queues.h"

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <future>
#include <mutex>
#include <system_error>
#include <thread>

#include "kit/base/Log.h"
#include "kit/base/Thread.h"
#include "kit/foundation/loop/Clock.h"
#include "kit/foundation/loop/RunLoop.h"

namespace kit {
namespace {

// --- Waiting for a block handed to another thread -------------------------------------------------------

struct Completion {
    std::mutex mutex;
    std::condition_variable done;
    bool finished = false;
    bool ran = false;
    std::atomic<bool> signalled{false};  // `finished`, readable without the mutex
};

// How long a synchronous hand-over spins before it sleeps: the main loop usually answers within a few
// microseconds, and a sleep costs the waiting thread a wake-up of tens of microseconds.
constexpr std::chrono::microseconds SpinBeforeWaiting{50};

// Lives inside the posted block: the waiting thread is released when the block is destroyed, after it ran
// or when its queue dropped it unrun (a reset of the main loop), so the caller never waits for ever.
struct CompletionSignal {
    explicit CompletionSignal(std::shared_ptr<Completion> shared) : completion(std::move(shared)) {}
    CompletionSignal(const CompletionSignal&) = delete;
    CompletionSignal& operator=(const CompletionSignal&) = delete;
    std::shared_ptr<Completion> completion;
    ~CompletionSignal() {
        std::lock_guard lock(completion->mutex);
        completion->finished = true;
        completion->signalled.store(true, std::memory_order_release);
        completion->done.notify_all();
    }
};

// Hands `block` to `post` wrapped so that the caller waits until it has run there.
void postAndWait(const std::function<void(std::function<void()>)>& post, const std::function<void()>& block,
                 const char* queueName) {
    auto completion = std::make_shared<Completion>();
    {
        auto signal = std::make_shared<CompletionSignal>(completion);
        post([&block, signal] {
            block();
            std::lock_guard lock(signal->completion->mutex);
            signal->completion->ran = true;
        });
    }
    const auto spinEnd = std::chrono::steady_clock::now() + SpinBeforeWaiting;
    while (!completion->signalled.load(std::memory_order_acquire) &&
           std::chrono::steady_clock::now() < spinEnd) {
        std::this_thread::yield();
    }
    std::unique_lock lock(completion->mutex);
    completion->done.wait(lock, [&] { return completion->finished; });
    if (!completion->ran) logf("%s: a block waited for synchronously was dropped before it ran", queueName);
}

// --- The global queues' worker pool ----------------------------------------------------------------------

// A worker that finds no work exits when this many workers already wait for work.
constexpr size_t MostIdleWorkers = 4;
// Blocks wait in the queue once this many workers exist.
constexpr size_t MostWorkers = 64;

class WorkerPool : public std::enable_shared_from_this<WorkerPool> {
public:
    static std::shared_ptr<WorkerPool> shared() {
        static const auto pool = std::make_shared<WorkerPool>();
        return pool;
    }

    void async(QueuePriority priority, std::function<void()> block) {
        std::lock_guard lock(m_mutex);
        m_queues[levelOf(priority)].push_back(std::move(block));
        ++m_queued;
        // Some blocks wait for seconds: a new worker starts whenever no waiting worker is free for this one.
        if (m_waiting < m_queued && m_workers < MostWorkers) startWorkerLocked();
        m_work.notify_one();
    }

    bool waitIdle(double timeout) {
        std::unique_lock lock(m_mutex);
        return m_idle.wait_for(lock, std::chrono::duration<double>(timeout),
                               [&] { return m_queued == 0 && m_running == 0; });
    }

private:
    static size_t levelOf(QueuePriority priority) {
        switch (priority) {
            case QueuePriority::High:
                return 0;
            case QueuePriority::Default:
                return 1;
            case QueuePriority::Low:
                return 2;
            case QueuePriority::Background:
                return 3;
        }
        return 1;
    }

    void startWorkerLocked() {
        try {
            // Each worker keeps the pool alive, so the pool outlives the program's static objects.
            std::thread([self = shared_from_this()] { self->work(); }).detach();
            ++m_workers;
        } catch (const std::system_error& error) {
            logf("GlobalQueue: could not start a worker thread (%s); %zu workers carry on", error.what(),
                 m_workers);
        }
    }

    std::function<void()> takeLocked() {
        for (auto& queue : m_queues) {
            if (queue.empty()) continue;
            auto block = std::move(queue.front());
            queue.pop_front();
            --m_queued;
            return block;
        }
        return {};
    }

    void work() {
        std::unique_lock lock(m_mutex);
        while (true) {
            if (m_queued > 0) {
                runLocked(lock);
                continue;
            }
            if (m_waiting >= MostIdleWorkers) break;
            ++m_waiting;
            m_work.wait(lock);
            --m_waiting;
        }
        --m_workers;
    }

    void runLocked(std::unique_lock<std::mutex>& lock) {
        auto block = takeLocked();
        ++m_running;
        lock.unlock();
        block();
        block = nullptr;
        lock.lock();
        --m_running;
        if (m_queued == 0 && m_running == 0) m_idle.notify_all();
    }

    std::mutex m_mutex;
    std::condition_variable m_work;
    std::condition_variable m_idle;
    std::array<std::deque<std::function<void()>>, 4> m_queues;  // High, Default, Low, Background
    size_t m_queued = 0;
    size_t m_running = 0;
    size_t m_workers = 0;
    size_t m_waiting = 0;
};

// The loop that times GlobalQueue::after on the real clock: a thread of its own, so that delayed work on the
// global queues does not depend on the main loop running.
RunLoop& globalTimerLoop() {
    static RunLoop& loop = []() -> RunLoop& {
        std::promise<RunLoop*> ready;
        auto started = ready.get_future();
        std::thread([ready = std::move(ready)]() mutable {
            RunLoop& own = RunLoop::current();
            ready.set_value(&own);
            own.run();
        }).detach();
        return *started.get();
    }();
    return loop;
}

}  // namespace

// --- MainQueue -------------------------------------------------------------------------------------------

void MainQueue::async(std::function<void()> block) {
    RunLoop::main().perform(std::move(block));
}

void MainQueue::after(double delay, std::function<void()> block) {
    RunLoop::main().performAfterDelay(delay, nullptr, {}, std::move(block));
}

void MainQueue::sync(const std::function<void()>& block) {
    if (isMainThread()) {
        block();
        return;
    }
    postAndWait([](std::function<void()> wrapped) { RunLoop::main().performAwaited(std::move(wrapped)); },
                block, "MainQueue");
}

// --- GlobalQueue -----------------------------------------------------------------------------------------

void GlobalQueue::async(QueuePriority priority, std::function<void()> block) {
    WorkerPool::shared()->async(priority, std::move(block));
}

void GlobalQueue::after(QueuePriority priority, double delay, std::function<void()> block) {
    auto dispatch = [priority, block = std::move(block)]() mutable { async(priority, std::move(block)); };
    // On the manual clock the main loop's runFor is what moves time, so the delay is kept there and the
    // block reaches the pool in order with everything else due at that date.
    RunLoop& loop = Clock::isManual() ? RunLoop::main() : globalTimerLoop();
    loop.performAfterDelay(delay, nullptr, {}, std::move(dispatch));
}

bool GlobalQueue::waitIdle(double timeout) {
    return WorkerPool::shared()->waitIdle(timeout);
}

// --- SerialQueue -----------------------------------------------------------------------------------------

struct SerialQueue::Impl {
    // Shared with the drain running on the pool, which may outlive the queue object.
    struct Drain {
        std::mutex mutex;
        std::condition_variable drained;
        std::deque<std::function<void()>> blocks;
        bool draining = false;
    };

    std::string label;
    std::shared_ptr<Drain> drain = std::make_shared<Drain>();

    // The drain whose block runs on this thread, if any.
    static const Drain*& currentDrain() {
        thread_local const Drain* current = nullptr;
        return current;
    }

    // One block at a time, in order, on a global-queue worker, until the queue is empty.
    static void run(const std::shared_ptr<Drain>& drain) {
        currentDrain() = drain.get();
        std::unique_lock lock(drain->mutex);
        while (!drain->blocks.empty()) {
            auto block = std::move(drain->blocks.front());
            drain->blocks.pop_front();
            lock.unlock();
            block();
            block = nullptr;
            lock.lock();
        }
        drain->draining = false;
        drain->drained.notify_all();
        currentDrain() = nullptr;
    }
};

SerialQueue::SerialQueue(std::unique_ptr<Impl> impl) : m_impl(std::move(impl)) {}

std::shared_ptr<SerialQueue> SerialQueue::create(std::string label) {
    auto impl = std::make_unique<Impl>();
    impl->label = std::move(label);
    return std::make_shared<SerialQueue>(std::move(impl));
}

SerialQueue::~SerialQueue() {
    auto& drain = *m_impl->drain;
    // Dropped by one of its own blocks: the drain goes on with what is queued after this returns.
    if (Impl::currentDrain() == &drain) return;
    std::unique_lock lock(drain.mutex);
    drain.drained.wait(lock, [&] { return !drain.draining; });
}

const std::string& SerialQueue::label() const {
    return m_impl->label;
}

void SerialQueue::async(std::function<void()> block) {
    auto drain = m_impl->drain;
    std::lock_guard lock(drain->mutex);
    drain->blocks.push_back(std::move(block));
    if (drain->draining) return;
    drain->draining = true;
    GlobalQueue::async(QueuePriority::Default, [drain] { Impl::run(drain); });
}

void SerialQueue::sync(const std::function<void()>& block) {
    // From one of its own blocks the queue is already held by this thread: waiting would never end.
    if (Impl::currentDrain() == m_impl->drain.get()) {
        block();
        return;
    }
    postAndWait([this](std::function<void()> wrapped) { async(std::move(wrapped)); }, block,
                m_impl->label.c_str());
}

}  // namespace kit
