// The content server's HTTP layer: cpp-httplib's routing and answers behind a gate of this server's own.
// The library reads a request on one of a few workers with a time-out for each read but none for the
// request, so a client that sends its head or its body a byte every few seconds holds a worker as long as
// it likes, and a handful of such clients leave every other request unanswered; a body without a declared
// length, or one the library refuses as too large, is read to its end all the same. Here one thread
// gathers whole requests, head and body, of all new connections at once (epoll): the head by a deadline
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
// client still sending reads the answer. The gate's rooms: IncomingRequests.h (heads and bodies),
// AnswersUnderWay.h (answers and lingering connections), GateWorkers.h (the workers), GatePoller.h (the
// wait).
#pragma once

#include <httplib.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "tools/content-server/RequestLimits.h"

namespace tunavo::content {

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

    // After binding: accepts connections and hands them to the gate until stopped (true), or until the
    // system refuses the listening socket itself (false, the reason logged and kept). At the descriptor
    // limit (or the system's) the gate first lets idle connections go; when nothing is idle the newcomer is
    // answered 503 at once on a descriptor kept spare for it. Every other refusal of one connection is
    // passed over. (The library's own loop ends without a word on an error it does not know, such as the
    // system's descriptor limit.)
    bool listen_after_bind();
    bool is_running() const { return m_listening; }
    // Ends the accept loop (any thread; before it has started too).
    void stop();
    // Why the accept loop ended on its own (empty while it runs or when it was stopped).
    std::string acceptFailure() const;

    // After binding: lets this many connections wait to be accepted (the library asks for 5, so a burst of
    // connections beyond that waits out the client's one-second retry of its opening).
    bool widenBacklog(int connections = 1024);
    // Ends the gate once the server has stopped listening: waiting heads are dropped, requests under way
    // are cut off and their workers joined. The owner of the routes calls it while what they use still
    // exists; the destructor does it otherwise.
    void closeGate();
    // How many connections are sending their request, head or body (any thread).
    size_t waitingRequests() const;
    // How many answers the gate is sending (those the connection did not take at once), until their
    // clients have taken them whole (any thread).
    size_t answersBeingSent() const;
    // How many answer places are held: requests from their head (their body being read, on a worker) until
    // their answer is taken (any thread). Within `RequestLimits::maxAnswerPlaces`.
    size_t answerPlaces() const;
    // The bytes of requests the gate holds in memory: those still coming (heads, bodies kept in memory,
    // long fields), and those complete until their worker is done with them (any thread). Within
    // `RequestLimits::maxGatheredBytes`.
    uint64_t heldRequestBytes() const;
    // The disk bodies take in their temporary files (any thread). Within `RequestLimits::maxBodyDiskBytes`.
    uint64_t bodyDiskBytes() const;

private:
    void answerBusyNewcomer();

    class Gate;
    std::unique_ptr<Gate> m_gate;
    Handler m_postRouting;
    std::atomic<bool> m_listening{false};
    std::atomic<bool> m_stopRequested{false};
    int m_stopWake = -1;
    int m_spare = -1;  // a descriptor kept for a 503 at the descriptor limit
    mutable std::mutex m_failureMutex;
    std::string m_acceptFailure;
};

}  // namespace tunavo::content
