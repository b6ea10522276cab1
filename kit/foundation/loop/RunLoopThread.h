// A named thread with a run loop of its own that runs until the thread object goes: for a subsystem that
// wants its callbacks and timers on one thread of its own, away from the main thread. perform() and
// runLoop().perform() reach it from any thread. When the object goes (at the latest when the process
// exits) the loop stops and what is still pending on it (blocks, timers, delayed performs) is dropped
// without running; a perform() after that is dropped too.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <thread>

namespace kit {

class RunLoop;

class RunLoopThread {
public:
    // Starts the thread and waits until its loop exists.
    explicit RunLoopThread(std::string name);
    ~RunLoopThread();  // stop()s
    // Stops the loop, drops what is pending and waits for the thread (unless called on it). Later
    // perform() calls are dropped. A second call does nothing. Any thread.
    void stop();
    RunLoopThread(const RunLoopThread&) = delete;
    RunLoopThread& operator=(const RunLoopThread&) = delete;

    const std::string& name() const { return m_name; }
    // The thread's loop; timers may be scheduled on it from any thread while the object lives.
    RunLoop& runLoop() const { return *m_loop; }
    // Runs the block on the thread, in the order posted (any thread).
    void perform(std::function<void()> block);
    bool isCurrent() const { return std::this_thread::get_id() == m_thread.get_id(); }

    // The name of the calling thread's RunLoopThread; empty on any other thread.
    static std::string currentName();

    struct Shared;

private:
    std::string m_name;
    std::shared_ptr<Shared> m_shared;
    RunLoop* m_loop = nullptr;
    std::thread m_thread;
};

}  // namespace kit
