// Dispatch queues: the main queue (the main run loop), the global queues with the platform's priorities (a
// small pool of worker threads that grows while workers block, each with its own run loop), and serial
// queues for the few places that own one.
#pragma once

#include <functional>
#include <memory>
#include <string>

namespace kit {

class MainQueue {
public:
    static void async(std::function<void()> block);
    static void after(double delay, std::function<void()> block);
    // Runs the block on the main thread and waits for it; runs it at once when called there.
    static void sync(const std::function<void()>& block);
};

enum class QueuePriority { High = 2, Default = 0, Low = -2, Background = -32768 };

class GlobalQueue {
public:
    static void async(QueuePriority priority, std::function<void()> block);
    static void after(QueuePriority priority, double delay, std::function<void()> block);
    // Tests: waits until every block queued so far has finished (real time); false on timeout.
    static bool waitIdle(double timeout);
};

class SerialQueue {
public:
    static std::shared_ptr<SerialQueue> create(std::string label);
    ~SerialQueue();  // finishes what was queued
    const std::string& label() const;
    void async(std::function<void()> block);
    void sync(const std::function<void()>& block);

    struct Impl;
    explicit SerialQueue(std::unique_ptr<Impl> impl);

private:
    std::unique_ptr<Impl> m_impl;
};

}  // namespace kit
