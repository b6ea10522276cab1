// The request gate alone with the routes a test gives it, listening on a free loopback port until the test
// ends; and a wait for a state of it (ten seconds at most, a bound for a failing server, never a time a test
// relies on).
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <thread>

#include "tools/content-server/GuardedServer.h"

namespace tunavo::content::testing {

class RunningGate {
public:
    RunningGate(RequestLimits limits, const std::function<void(GuardedServer&)>& routes)
        : m_server(std::make_unique<GuardedServer>(std::move(limits))) {
        routes(*m_server);
        port = m_server->bind_to_any_port("127.0.0.1");
        m_server->widenBacklog();
        m_listening = std::thread([this] { m_server->listen_after_bind(); });
        while (port > 0 && !m_server->is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ~RunningGate() {
        m_server->stop();
        m_listening.join();
        // The routes of the test go before the gate otherwise would.
        m_server->closeGate();
    }
    RunningGate(const RunningGate&) = delete;
    RunningGate& operator=(const RunningGate&) = delete;

    GuardedServer& server() { return *m_server; }

    int port = 0;

private:
    std::unique_ptr<GuardedServer> m_server;
    std::thread m_listening;
};

// Waits (ten seconds at most) until the condition holds.
inline bool becomes(const std::function<bool()>& condition) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

}  // namespace tunavo::content::testing
