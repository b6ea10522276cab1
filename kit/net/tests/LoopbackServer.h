// A cpp-httplib server for one test, on 127.0.0.1 and a free port, serving from its own thread until the
// test ends. Routes are given at construction, or added on server() before the first request.
#pragma once

#include <arpa/inet.h>
#include <httplib.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <string>
#include <thread>

namespace kit::testing {

class LoopbackServer {
public:
    explicit LoopbackServer(const std::function<void(httplib::Server&)>& routes) {
        routes(m_server);
        // One request per connection: stopping then never waits for an idle kept-alive connection.
        m_server.set_keep_alive_max_count(1);
        m_port = m_server.bind_to_any_port("127.0.0.1");
        m_thread = std::thread([this] { m_server.listen_after_bind(); });
        // A stop that comes before the accept loop has started is lost and the join never returns: the
        // server is handed out only once it runs.
        while (m_port > 0 && !m_server.is_running())
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    LoopbackServer() : LoopbackServer([](httplib::Server&) {}) {}
    ~LoopbackServer() {
        m_server.stop();
        m_thread.join();
    }
    LoopbackServer(const LoopbackServer&) = delete;
    LoopbackServer& operator=(const LoopbackServer&) = delete;

    httplib::Server& server() { return m_server; }
    int port() const { return m_port; }
    std::string url(const std::string& path) const {
        return "http://127.0.0.1:" + std::to_string(m_port) + path;
    }

private:
    httplib::Server m_server;
    int m_port = 0;
    std::thread m_thread;
};

// A loopback port with no listener, where a connection is refused. The port stays bound (never listening)
// for the whole process: a port merely free a moment ago may meanwhile be taken by another test process's
// server (servers bind whatever port is free), which would then answer instead of refusing.
inline int closedPort() {
    static const int port = [] {
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0)
            return 0;
        return int(ntohs(address.sin_port));  // fd stays open until the process ends
    }();
    return port;
}

}  // namespace kit::testing
