// Operations and the queue that runs them (the platform's operation queue). A queue starts its operations
// in the order added, at most maxConcurrentOperationCount at a time, each start() on a worker of the
// global queue, and keeps each operation until it is finished. A plain operation runs main() in start();
// an asynchronous one returns from start() with the work under way, keeps its own state and calls
// stateDidChange() after each change, as the platform's key-value notices do, so that the queue lets a
// finished operation go and starts the next. Queues and operations are used from any thread.
#pragma once

#include <atomic>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace kit {

class OperationQueue;
struct OperationQueueCore;

class Operation : public std::enable_shared_from_this<Operation> {
public:
    Operation() = default;
    virtual ~Operation();
    Operation(const Operation&) = delete;
    Operation& operator=(const Operation&) = delete;

    // The queue's call, on a worker thread. The plain start: a cancelled operation finishes at once;
    // otherwise executing, main(), finished.
    virtual void start();
    virtual void main() {}
    // Marks the operation cancelled. An operation that keeps its own state overrides it (and the three
    // state questions) and calls stateDidChange().
    virtual void cancel();
    virtual bool isCancelled() const { return m_cancelled; }
    virtual bool isExecuting() const { return m_executing; }
    virtual bool isFinished() const { return m_finished; }
    virtual bool isAsynchronous() const { return false; }

protected:
    // Tells the queue the operation's state changed (any thread; it never waits for the queue and never
    // calls back into the operation on this thread before returning, so it may be called under the
    // operation's own lock).
    void stateDidChange();

private:
    friend class OperationQueue;
    friend struct OperationQueueCore;
    std::atomic<bool> m_cancelled{false};
    std::atomic<bool> m_executing{false};
    std::atomic<bool> m_finished{false};
    mutable std::mutex m_queueMutex;            // the queue is set while the operation may already report
    std::weak_ptr<OperationQueueCore> m_queue;  // set once when added
};

class OperationQueue {
public:
    static constexpr int DefaultMaxConcurrentOperationCount = -1;  // no limit

    explicit OperationQueue(std::string name = {});
    // Operations still queued or running keep running; the queue no longer starts new ones.
    ~OperationQueue();
    OperationQueue(const OperationQueue&) = delete;
    OperationQueue& operator=(const OperationQueue&) = delete;

    const std::string& name() const;
    void setMaxConcurrentOperationCount(int count);
    int maxConcurrentOperationCount() const;

    // An operation belongs to one queue, once; adding it again or to a second queue is ignored (logged).
    void addOperation(std::shared_ptr<Operation> operation);
    // Sends cancel() to every operation the queue holds (waiting or running); they leave it as they finish.
    void cancelAllOperations();
    // The operations not yet finished, in the order added.
    std::vector<std::shared_ptr<Operation>> operations() const;
    size_t operationCount() const;
    // Tests: waits (real time) until the queue holds nothing; false on timeout.
    bool waitUntilAllOperationsAreFinished(double timeout) const;

private:
    std::shared_ptr<OperationQueueCore> m_core;
};

}  // namespace kit
