#include "kit/foundation/loop/OperationQueue.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>

#include "kit/base/Log.h"
#include "kit/foundation/loop/Queues.h"

namespace kit {

// The queue's state. Operations report changes from any thread, often under locks of their own, so the
// queue never looks at them on the reporting thread: a change schedules one evaluation on a worker, which
// asks the operations for their state without holding the queue's lock and hands starts to workers too.
struct OperationQueueCore : std::enable_shared_from_this<OperationQueueCore> {
    std::string name;
    mutable std::mutex mutex;
    mutable std::condition_variable emptied;
    int limit = OperationQueue::DefaultMaxConcurrentOperationCount;
    std::vector<std::shared_ptr<Operation>> operations;  // not yet seen finished, in the order added
    std::vector<const Operation*> started;               // those handed to start()
    bool evaluationScheduled = false;
    bool closed = false;
    int cancellingAll = 0;       // while a cancel-all runs, nothing new starts its work
    std::mutex evaluationMutex;  // one evaluation at a time

    void scheduleEvaluation();
    void evaluate();
};

void OperationQueueCore::scheduleEvaluation() {
    {
        std::lock_guard lock(mutex);
        if (evaluationScheduled) return;
        evaluationScheduled = true;
    }
    GlobalQueue::async(QueuePriority::Default, [core = shared_from_this()] { core->evaluate(); });
}

void OperationQueueCore::evaluate() {
    std::lock_guard evaluation(evaluationMutex);
    std::vector<std::shared_ptr<Operation>> snapshot;
    {
        std::lock_guard lock(mutex);
        evaluationScheduled = false;  // a change from here on schedules another look
        snapshot = operations;
    }
    std::vector<const Operation*> finished;
    std::vector<const Operation*> cancelled;
    for (const auto& operation : snapshot) {
        if (operation->isFinished()) {
            finished.push_back(operation.get());
        } else if (operation->isCancelled()) {
            cancelled.push_back(operation.get());
        }
    }
    auto contains = [](const std::vector<const Operation*>& list, const Operation* operation) {
        return std::find(list.begin(), list.end(), operation) != list.end();
    };
    std::vector<std::shared_ptr<Operation>> toStart;
    bool empty = false;
    {
        std::lock_guard lock(mutex);
        std::erase_if(operations, [&](const auto& operation) { return contains(finished, operation.get()); });
        std::erase_if(started, [&](const Operation* operation) { return contains(finished, operation); });
        size_t running = started.size();
        for (const auto& operation : operations) {
            if (closed || contains(started, operation.get())) continue;
            // A cancelled operation only has to be started to finish: it takes no place in the limit.
            bool isCancelled = contains(cancelled, operation.get());
            if (!isCancelled &&
                (cancellingAll > 0 || (limit >= 0 && running >= static_cast<size_t>(limit)))) {
                continue;
            }
            if (!isCancelled) ++running;
            started.push_back(operation.get());
            toStart.push_back(operation);
        }
        empty = operations.empty();
    }
    if (empty) emptied.notify_all();
    for (auto& operation : toStart) {
        GlobalQueue::async(QueuePriority::Default, [operation] { operation->start(); });
    }
}

// --- Operation ------------------------------------------------------------------------------------------

Operation::~Operation() = default;

void Operation::start() {
    if (isFinished() || isExecuting()) return;
    if (isCancelled()) {
        m_finished = true;
        stateDidChange();
        return;
    }
    m_executing = true;
    stateDidChange();
    main();
    m_executing = false;
    m_finished = true;
    stateDidChange();
}

void Operation::cancel() {
    if (m_cancelled.exchange(true)) return;
    stateDidChange();
}

void Operation::stateDidChange() {
    std::shared_ptr<OperationQueueCore> queue;
    {
        std::lock_guard lock(m_queueMutex);
        queue = m_queue.lock();
    }
    if (queue) queue->scheduleEvaluation();
}

// --- OperationQueue -------------------------------------------------------------------------------------

OperationQueue::OperationQueue(std::string name) : m_core(std::make_shared<OperationQueueCore>()) {
    m_core->name = std::move(name);
}

OperationQueue::~OperationQueue() {
    std::lock_guard lock(m_core->mutex);
    m_core->closed = true;
}

const std::string& OperationQueue::name() const {
    return m_core->name;
}

void OperationQueue::setMaxConcurrentOperationCount(int count) {
    {
        std::lock_guard lock(m_core->mutex);
        m_core->limit = count;
    }
    m_core->scheduleEvaluation();
}

int OperationQueue::maxConcurrentOperationCount() const {
    std::lock_guard lock(m_core->mutex);
    return m_core->limit;
}

void OperationQueue::addOperation(std::shared_ptr<Operation> operation) {
    if (!operation) return;
    // Asked before any lock is taken: an operation answers under its own lock, which it may hold while
    // it reports.
    bool finished = operation->isFinished();
    {
        std::lock_guard lock(m_core->mutex);
        std::lock_guard operationLock(operation->m_queueMutex);
        if (!operation->m_queue.expired() || finished) {
            logf("OperationQueue %s: an operation that is finished or already queued is not added again",
                 m_core->name.c_str());
            return;
        }
        operation->m_queue = m_core;
        m_core->operations.push_back(operation);
    }
    m_core->scheduleEvaluation();
}

// An operation that finishes as it is cancelled frees its place at once; the one behind it must not start
// its work in that moment just because its own cancel has not come yet.
void OperationQueue::cancelAllOperations() {
    {
        std::lock_guard lock(m_core->mutex);
        ++m_core->cancellingAll;
    }
    for (auto& operation : operations()) operation->cancel();
    {
        std::lock_guard lock(m_core->mutex);
        --m_core->cancellingAll;
    }
    m_core->scheduleEvaluation();
}

std::vector<std::shared_ptr<Operation>> OperationQueue::operations() const {
    std::lock_guard lock(m_core->mutex);
    return m_core->operations;
}

size_t OperationQueue::operationCount() const {
    std::lock_guard lock(m_core->mutex);
    return m_core->operations.size();
}

bool OperationQueue::waitUntilAllOperationsAreFinished(double timeout) const {
    std::unique_lock lock(m_core->mutex);
    return m_core->emptied.wait_for(lock, std::chrono::duration<double>(timeout),
                                    [this] { return m_core->operations.empty(); });
}

}  // namespace kit
