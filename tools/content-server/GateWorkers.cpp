#include "tools/content-server/GateWorkers.h"

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "tools/content-server/ServerLog.h"

namespace tunavo::content {

namespace {

// Workers kept for requests without a body and answers' pieces, when there are more than this.
constexpr size_t ShortRouteWorkers = 2;
// How much lower the other workers' claim on a processor is (a niceness added to theirs): on a machine
// busy with other work, a worker decoding an upload gives way to the one sending the feed, as the feed's
// wait is the worker's wait for a processor. Three times less weight at 5.
constexpr int UploadWorkerNiceness = 5;

}  // namespace

GateWorkers::GateWorkers(size_t workers)
    : m_count(std::max<size_t>(1, workers)), m_readers(m_count > ShortRouteWorkers ? ShortRouteWorkers : 0) {
    for (size_t i = 0; i < m_count; ++i) m_threads.emplace_back([this, i] { work(i < m_readers); });
}

GateWorkers::~GateWorkers() {
    stop();
}

void GateWorkers::run(Task task, bool upload) {
    bool toReader = false;
    {
        std::lock_guard lock(m_mutex);
        (upload ? m_uploads : m_tasks).push_back(std::move(task));
        toReader = !upload && m_idleReaders > 0;
    }
    (toReader ? m_readerReady : m_ready).notify_one();
}

void GateWorkers::stop() {
    {
        std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    m_ready.notify_all();
    m_readerReady.notify_all();
    for (auto& thread : m_threads) {
        if (thread.joinable()) thread.join();
    }
}

size_t GateWorkers::uploadWorkers() const {
    return m_count > ShortRouteWorkers ? m_count - ShortRouteWorkers : 1;
}

// A reader takes requests without a body and answers' pieces only; another worker takes those first, then
// uploads, and runs at a lower claim on the processor where there are readers.
void GateWorkers::work(bool reader) {
    if (!reader && m_readers > 0) {
        errno = 0;
        const int niceness = ::getpriority(PRIO_PROCESS, 0);
        if ((niceness == -1 && errno != 0) ||
            ::setpriority(PRIO_PROCESS, pid_t(::gettid()), std::min(19, niceness + UploadWorkerNiceness)) !=
                0)
            serverLogf("Content server: an upload worker keeps its priority: %s", std::strerror(errno));
    }
    for (;;) {
        Task task;
        bool upload = false;
        {
            std::unique_lock lock(m_mutex);
            if (reader) {
                ++m_idleReaders;
                m_readerReady.wait(lock, [this] { return m_stopping || !m_tasks.empty(); });
                --m_idleReaders;
            } else {
                m_ready.wait(lock, [this] {
                    return m_stopping || !m_tasks.empty() ||
                           (!m_uploads.empty() && m_uploadsRunning < uploadWorkers());
                });
            }
            if (!m_tasks.empty()) {
                task = std::move(m_tasks.front());
                m_tasks.pop_front();
            } else if (!reader && !m_uploads.empty() && m_uploadsRunning < uploadWorkers()) {
                task = std::move(m_uploads.front());
                m_uploads.pop_front();
                upload = true;
                ++m_uploadsRunning;
            } else {
                return;  // stopping, nothing left that may run
            }
        }
        task();
        if (upload) {
            {
                std::lock_guard lock(m_mutex);
                --m_uploadsRunning;
            }
            m_ready.notify_all();
        }
    }
}

}  // namespace tunavo::content
