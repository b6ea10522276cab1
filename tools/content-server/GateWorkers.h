// The request gate's workers (GuardedServer.h): they serve complete requests and fill the pieces of
// answers' bodies, in the order they came. Requests with a body (uploads, however short) run on all
// workers but two, so reads of files (the feed, pictures, sounds), a setting or a short link never wait
// behind upload work; the workers that take uploads also have a lower claim on a processor, so on a busy
// machine a read never waits behind upload work for one either. Owned by the gate; tasks come from its
// thread and its workers.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace tunavo::content {

class GateWorkers {
public:
    using Task = std::function<void()>;

    explicit GateWorkers(size_t workers);
    ~GateWorkers();
    GateWorkers(const GateWorkers&) = delete;
    GateWorkers& operator=(const GateWorkers&) = delete;

    // Queues a task (an upload's: a request with a body); the tasks queued are bounded by the gate (the
    // answer places).
    void run(Task task, bool upload = false);
    // Runs what is queued, then ends the workers and joins them (once).
    void stop();

private:
    size_t uploadWorkers() const;
    void work(bool reader);

    size_t m_count;
    size_t m_readers;  // the first workers, kept for reads
    std::mutex m_mutex;
    std::condition_variable m_ready;        // the other workers'
    std::condition_variable m_readerReady;  // the readers'
    size_t m_idleReaders = 0;
    std::deque<Task> m_tasks;
    std::deque<Task> m_uploads;
    size_t m_uploadsRunning = 0;
    bool m_stopping = false;
    std::vector<std::thread> m_threads;
};

}  // namespace tunavo::content
