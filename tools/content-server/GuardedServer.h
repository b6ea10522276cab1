// The content server's HTTP layer: cpp-httplib's routing and answers behind a gate of this server's own.
// The library reads a request on one of a few workers with a time-out for each read but none for the
// request, so a client that sends its head a byte every few seconds holds a worker as long as it likes,
// and a handful of such clients leave every other request unanswered; a body without a declared length, or
// one the library refuses as too large, is read to its end all the same. Here one thread gathers the heads
// of all new connections at once (poll), each by a deadline counted from the connection's start; only a
// complete head reaches a worker, which reads the body by a deadline counted from the head's end and then
// answers. The gate answers on its own: 408 for a head or body past its deadline, 413 for a declared body
// larger than its route takes (before a byte of it is read), 411 for a body without a declared length, 431
// for a head past its size, 400 for a head it cannot read. One request per connection. Answers carry
// "Connection: close" and the connection lingers briefly after, so a client still sending reads the answer.
#pragma once

#include <httplib.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace tunavo::content {

struct RequestLimits {
    // From the connection's start to the end of its request's head.
    std::chrono::milliseconds headDeadline{10'000};
    // From the end of the head to the end of the body.
    std::chrono::milliseconds bodyDeadline{60'000};
    // The longest wait for a connection to take more of an answer.
    std::chrono::milliseconds writeTimeout{5'000};
    size_t maxHeadBytes = 64 * 1024;
    // Connections whose head is still coming; past this number the oldest of them is dropped.
    size_t maxWaitingHeads = 1024;
    size_t workers = 8;
    // The largest body a request may declare for its method and path (the target without its query).
    std::function<uint64_t(const std::string& method, const std::string& path)> bodyLimit;
    // The "Date" of the gate's own answers (none when empty).
    std::function<std::string()> date;
};

class GuardedServer : public httplib::Server {
public:
    explicit GuardedServer(RequestLimits limits);
    ~GuardedServer() override;
    GuardedServer(const GuardedServer&) = delete;
    GuardedServer& operator=(const GuardedServer&) = delete;

    // After binding: lets this many connections wait to be accepted (the library asks for 5, so a burst of
    // connections beyond that waits out the client's one-second retry of its opening).
    bool widenBacklog(int connections = 1024);
    // Ends the gate once the server has stopped listening: waiting heads are dropped, requests under way
    // are cut off and their workers joined. The owner of the routes calls it while what they use still
    // exists; the destructor does it otherwise.
    void closeGate();
    // How many connections are sending their head (any thread).
    size_t waitingHeads() const;
    // Whether the request being handled on this thread has missed its body's deadline (its route's
    // worker only).
    static bool bodyDeadlineMissed();

protected:
    // Called by the library's accept loop for each new connection: hands it to the gate at once.
    bool process_and_close_socket(socket_t sock) override;

private:
    class Gate;
    std::unique_ptr<Gate> m_gate;
};

}  // namespace tunavo::content
