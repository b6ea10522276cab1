#include "tools/content-server/GateWorkers.h"

#include <algorithm>

namespace tunavo::content {

namespace {

// Workers kept for requests without a body and answers' pieces, when there are more than this.
constexpr size_t ShortRouteWorkers = 2;

}  // namespace

GateWorkers::GateWorkers(size_t workers) : m_count(std::max<size_t>(1, workers)) {
    for (size_t i = 0; i < m_count; ++i) m_threads.emplace_back([this] { work(); });
}

GateWorkers::~GateWorkers() {
    stop();
}

void GateWorkers::run(Task task, bool upload) {
    {
        std::lock_guard lock(m_mutex);
        (upload ? m_uploads : m_tasks).push_back(std::move(task));
    }
    m_ready.notify_one();
}

void GateWorkers::stop() {
    {
        std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    m_ready.notify_all();
    for (auto& thread : m_threads) {
        if (thread.joinable()) thread.join();
    }
}

size_t GateWorkers::uploadWorkers() const {
    return m_count > ShortRouteWorkers ? m_count - ShortRouteWorkers : 1;
}

void GateWorkers::work() {
    for (;;) {
        Task task;
        bool upload = false;
        {
            std::unique_lock lock(m_mutex);
            m_ready.wait(lock, [this] {
                return m_stopping || !m_tasks.empty() ||
                       (!m_uploads.empty() && m_uploadsRunning < uploadWorkers());
            });
            if (!m_tasks.empty()) {
                task = std::move(m_tasks.front());
                m_tasks.pop_front();
            } else if (!m_uploads.empty() && m_uploadsRunning < uploadWorkers()) {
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
