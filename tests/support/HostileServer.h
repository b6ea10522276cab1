// A bare TCP server on 127.0.0.1 for the tests of answers no honest server gives: for each connection it
// reads the request's head, then the test's script writes what it likes (a length it does not keep, a
// stall, a compressed flood) or nothing at all, and may hold the connection open until the test releases
// it. Every connection has a thread of its own; the server closes them all when it goes, whatever they
// were waiting for. Also the gzip coding of long runs, made piece by piece so that a flood of hundreds of
// megabytes never sits in the test's memory. Shared by the tests of every module with a client of the
// network (the library tunavo_test_hostile_server); the script runs on the connection's thread.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace kit::testing {

class HostileServer {
public:
    class Connection {
    public:
        // Writes all of `bytes`; false once the client has gone or the server stops.
        bool write(std::string_view bytes);
        // Waits until the test releases the server's connections (true) or the server stops (false).
        bool holdUntilReleased();
        const std::string& requestHead() const { return m_head; }

    private:
        friend class HostileServer;
        Connection(HostileServer& server, int fd) : m_server(server), m_fd(fd) {}
        HostileServer& m_server;
        int m_fd;
        std::string m_head;
    };
    using Script = std::function<void(Connection&)>;

    explicit HostileServer(Script script);
    ~HostileServer();
    HostileServer(const HostileServer&) = delete;
    HostileServer& operator=(const HostileServer&) = delete;

    std::string url(const std::string& path) const;
    // Lets every held connection (and every later one) go on.
    void release();
    // Connections whose request head has been read.
    int requests() const { return m_requests; }

    // An answer's head: the status line, the fields, the blank line.
    static std::string head(const std::string& status, const std::vector<std::string>& fields);

private:
    void acceptLoop();
    void serve(int fd);
    bool readHead(Connection& connection);

    Script m_script;
    int m_listener = -1;
    int m_port = 0;
    std::atomic<int> m_requests{0};
    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_released = false;
    std::atomic<bool> m_stopping{false};
    std::vector<int> m_open;
    std::vector<std::thread> m_threads;
    std::thread m_acceptor;
};

// The gzip coding of `total` bytes: `head`, then `piece` over and over (cut short at the end), compressed
// piece by piece: a run of a few hundred megabytes costs the test a few hundred kilobytes.
std::string gzipOfRepeated(std::string_view piece, uint64_t total, std::string_view head = {});

std::string gzipOf(std::string_view text);

}  // namespace kit::testing
