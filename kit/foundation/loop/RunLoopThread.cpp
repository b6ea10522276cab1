#include "kit/foundation/loop/RunLoopThread.h"

#include <pthread.h>

#include <condition_variable>
#include <mutex>

#include "kit/base/Log.h"
#include "kit/foundation/loop/RunLoop.h"

namespace kit {

namespace {

thread_local std::string currentThreadName;

// The system keeps at most 15 characters of a thread's name; the whole name stays readable through
// RunLoopThread::currentName().
constexpr size_t SystemNameLength = 15;

}  // namespace

// What the thread and its owner share: whether the loop still takes work. Blocks posted once it stops are
// dropped here, since the loop itself goes with the thread.
struct RunLoopThread::Shared {
    std::mutex mutex;
    std::condition_variable ready;
    RunLoop* loop = nullptr;
    bool stopping = false;
};

RunLoopThread::RunLoopThread(std::string name)
    : m_name(std::move(name)), m_shared(std::make_shared<Shared>()) {
    m_thread = std::thread([shared = m_shared, threadName = m_name] {
        currentThreadName = threadName;
        int named = pthread_setname_np(pthread_self(), threadName.substr(0, SystemNameLength).c_str());
        if (named != 0)
            logf("RunLoopThread %s: the system did not take the name (%d)", threadName.c_str(), named);
        RunLoop& loop = RunLoop::current();
        {
            std::lock_guard lock(shared->mutex);
            shared->loop = &loop;
        }
        shared->ready.notify_all();
        loop.run();
        {
            std::lock_guard lock(shared->mutex);
            shared->loop = nullptr;
        }
        // Whatever is still pending goes without running: it belongs to a subsystem that is going away.
        // Dropped outside the lock: what the blocks hold may post again as it goes (and is dropped).
        loop.reset();
    });
    std::unique_lock lock(m_shared->mutex);
    m_shared->ready.wait(lock, [this] { return m_shared->loop != nullptr; });
    m_loop = m_shared->loop;
}

RunLoopThread::~RunLoopThread() {
    stop();
}

void RunLoopThread::stop() {
    {
        std::lock_guard lock(m_shared->mutex);
        m_shared->stopping = true;
        if (m_shared->loop) m_shared->loop->stop();
    }
    if (m_thread.joinable()) {
        if (isCurrent()) {
            m_thread.detach();  // the loop's own work let the object go: the loop ends after this block
        } else {
            m_thread.join();
        }
    }
}

void RunLoopThread::perform(std::function<void()> block) {
    std::lock_guard lock(m_shared->mutex);
    if (m_shared->stopping || !m_shared->loop) return;
    m_shared->loop->perform(std::move(block));
}

std::string RunLoopThread::currentName() {
    return currentThreadName;
}

}  // namespace kit
