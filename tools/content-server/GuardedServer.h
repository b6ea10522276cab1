// The content server's HTTP layer: cpp-httplib's routing and answers behind a gate of this server's own.
// The library reads a request on one of a few workers with a time-out for each read but none for the
// request, so a client that sends its head or its body a byte every few seconds holds a worker as long as
// it likes, and a handful of such clients leave every other request unanswered; a body without a declared
// length, or one the library refuses as too large, is read to its end all the same. Here one thread
// gathers whole requests, head and body, of all new connections at once (poll): the head by a deadline
// counted from the connection's start, the body by one counted from the head's end that a slow body meets
// only at a floor rate, with no pause longer than a short idle time. Only a complete request reaches a
// worker, which answers it from the bytes gathered without waiting on the connection: what the connection
// does not take at once the gate sends as the connection takes it (OutgoingAnswer.h: a file's part handed
// to the system, a provider's pieces made on a worker, never on the gate's thread), so a client that reads
// its answer slowly holds no worker either; it is judged by what it takes, with an idle time
// and a floor rate too. The gate answers on its own: 408 for a head or body
// past its deadline, 413 for a declared body larger than its route takes (before a byte of it is read),
// 411 for a body without a declared length, 431 for a head past its size, 400 for a head it cannot read;
// it sends "100 Continue" itself to a client that asks for it. The "Range" field goes to the routes as the
// client sent it (the library would refuse a range it cannot read with 416 before any route sees it). One
// request per connection. Answers carry "Connection: close" and the connection lingers briefly after, so a
// client still sending reads the answer.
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
    // From the end of the head to the end of the body, at the most.
    std::chrono::milliseconds bodyDeadline{60'000};
    // The longest pause while a body comes; a body must also come at the floor rate: it is due this idle
    // time plus its declared length at that rate after the head's end.
    std::chrono::milliseconds bodyIdleTime{3'000};
    uint64_t bodyFloorBytesPerSecond = 16 * 1024;
    // An answer must be taken at the floor rate: whole by this idle time plus its length at that rate after
    // it was made (what the client has taken counts, not what the system was handed). A client behind the
    // floor rate may go no longer than this idle time without taking more; one ahead of it may pause.
    std::chrono::milliseconds writeTimeout{5'000};
    uint64_t answerFloorBytesPerSecond = 16 * 1024;
    size_t maxHeadBytes = 64 * 1024;
    // Connections whose request is still coming; past this number, or past this many bytes gathered in all,
    // the one that has sent nothing for the longest is dropped (never a complete request). Complete requests
    // waiting for a worker count in the bytes too: while they and those coming fill them, bodies are not
    // read (their clients wait, without a pause counted against them).
    size_t maxWaitingRequests = 1024;
    uint64_t maxGatheredBytes = 256ull << 20;
    // Answers the gate is sending; past this number the oldest is cut off. Each holds its head and one piece
    // of its body (64 KB) at the most; a file's body is handed to the system as it lies.
    size_t maxSendingAnswers = 1024;
    size_t workers = 8;
    // The largest body a request may declare for its method and path (the target without its query).
    std::function<uint64_t(const std::string& method, const std::string& path)> bodyLimit;
    // The "Date" of the gate's own answers (none when empty).
    std::function<std::string()> date;
};

// The gate and the library's routing behind it. The library's own server is a private base: its methods
// that would pass the gate (its own handlers, its payload and time-out settings, reading requests itself)
// are out of reach; routes join through the methods below.
class GuardedServer : private httplib::Server {
public:
    using Handler = httplib::Server::Handler;
    using HandlerWithContentReader = httplib::Server::HandlerWithContentReader;
    using HandlerWithResponse = httplib::Server::HandlerWithResponse;

    explicit GuardedServer(RequestLimits limits);
    ~GuardedServer() override;
    GuardedServer(const GuardedServer&) = delete;
    GuardedServer& operator=(const GuardedServer&) = delete;

    GuardedServer& Get(const std::string& pattern, Handler handler);
    GuardedServer& Post(const std::string& pattern, Handler handler);
    GuardedServer& Post(const std::string& pattern, HandlerWithContentReader handler);
    GuardedServer& Put(const std::string& pattern, Handler handler);
    GuardedServer& Delete(const std::string& pattern, Handler handler);
    // Runs on the worker before each request is routed (past the gate), as the library's own does.
    GuardedServer& set_pre_routing_handler(HandlerWithResponse handler);
    // Runs before each answer is written, as the library's own does (which the gate keeps for itself).
    GuardedServer& set_post_routing_handler(Handler handler);

    using httplib::Server::bind_to_any_port;
    using httplib::Server::bind_to_port;
    using httplib::Server::is_running;
    using httplib::Server::listen_after_bind;
    using httplib::Server::stop;

    // After binding: lets this many connections wait to be accepted (the library asks for 5, so a burst of
    // connections beyond that waits out the client's one-second retry of its opening).
    bool widenBacklog(int connections = 1024);
    // Ends the gate once the server has stopped listening: waiting heads are dropped, requests under way
    // are cut off and their workers joined. The owner of the routes calls it while what they use still
    // exists; the destructor does it otherwise.
    void closeGate();
    // How many connections are sending their request, head or body (any thread).
    size_t waitingRequests() const;
    // How many answers the gate is sending, until their clients have taken them whole (any thread).
    size_t sendingAnswers() const;
    // The bytes of requests the gate holds: those still coming, and those complete until their worker is
    // done with them (any thread). Within `RequestLimits::maxGatheredBytes`.
    uint64_t heldRequestBytes() const;

protected:
    // Called by the library's accept loop for each new connection: hands it to the gate at once.
    bool process_and_close_socket(socket_t sock) override;

private:
    class Gate;
    std::unique_ptr<Gate> m_gate;
    Handler m_postRouting;
};

}  // namespace tunavo::content
