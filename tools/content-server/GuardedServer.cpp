#include "tools/content-server/GuardedServer.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>
#ifdef __GLIBC__
#include <malloc.h>
#endif

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <optional>
#include <string_view>
#include <thread>
#include <vector>

#include "tools/content-server/AnswersUnderWay.h"
#include "tools/content-server/GatePoller.h"
#include "tools/content-server/GateSockets.h"
#include "tools/content-server/GateWorkers.h"
#include "tools/content-server/IncomingRequests.h"
#include "tools/content-server/OutgoingAnswer.h"
#include "tools/content-server/ServedFile.h"
#include "tools/content-server/ServerLog.h"

namespace tunavo::content {

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// The most of a body taken from its provider at a time, and so held for a connection besides its head.
constexpr size_t SendPieceBytes = 64 * 1024;
// A chunked body's provider that has nothing yet is asked again after this.
constexpr milliseconds ChunkRetry{10};
// At the descriptor limit, the idle connections let go at a time for the newcomers waiting to be accepted.
constexpr size_t DescriptorsFreedAtOnce = 16;
// How long the accept loop waits for the gate to let them go.
constexpr milliseconds ReliefWait{200};
// Once the requests held have come back under this after more, the memory freed goes back to the system.
constexpr uint64_t TrimAfterBytes = 16ull << 20;

// The processor time this thread has taken, in microseconds.
int64_t threadMicroseconds() {
    timespec now{};
    if (::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now) != 0) return 0;
    return int64_t(now.tv_sec) * 1'000'000 + now.tv_nsec / 1000;
}

// The answer the request handling on this worker is writing, for as long as it handles it; the
// post-routing step takes its body from the library.
class AnswerOnThisWorker {
public:
    explicit AnswerOnThisWorker(OutgoingAnswer* answer) { s_current = answer; }
    ~AnswerOnThisWorker() { s_current = nullptr; }
    AnswerOnThisWorker(const AnswerOnThisWorker&) = delete;
    AnswerOnThisWorker& operator=(const AnswerOnThisWorker&) = delete;
    static OutgoingAnswer* current() { return s_current; }

private:
    static thread_local OutgoingAnswer* s_current;
};
thread_local OutgoingAnswer* AnswerOnThisWorker::s_current = nullptr;

// The connection as the library's request handling sees it: the request the gate gathered, its head, then
// its body from memory or from its file (a piece at a time, as the library asks), then the end; what the
// library writes is kept for the answer and sent without waiting.
class GatedStream final : public httplib::Stream {
public:
    GatedStream(int descriptor, std::string head, const IncomingRequests::Complete& request, std::string& out)
        : m_descriptor(descriptor),
          m_head(std::move(head)),
          m_request(request),
          m_end(m_head.size() + request.bodyLength),
          m_out(out) {}

    bool is_readable() const override { return m_at < m_end; }
    bool is_writable() const override { return isConnected(m_descriptor); }

    ssize_t read(char* bytes, size_t size) override {
        size = size_t(std::min<uint64_t>(size, m_end - m_at));
        if (m_at < m_head.size()) {
            size = std::min(size, m_head.size() - m_at);
            std::memcpy(bytes, m_head.data() + m_at, size);
        } else if (size > 0) {
            const uint64_t at = m_at - m_head.size();
            if (m_request.bodyFile) {
                const ssize_t got = m_request.bodyFile->readAt(bytes, size, at);
                if (got <= 0) return got < 0 ? -1 : 0;
                size = size_t(got);
            } else {
                std::memcpy(bytes, m_request.bytes.data() + m_request.bodyStart + at, size);
            }
        }
        m_at += size;
        return ssize_t(size);
    }

    ssize_t write(const char* bytes, size_t size) override {
        m_out.append(bytes, size);
        return ssize_t(size);
    }

    void get_remote_ip_and_port(std::string& ip, int& port) const override {
        socketAddress(m_descriptor, true, ip, port);
    }
    void get_local_ip_and_port(std::string& ip, int& port) const override {
        socketAddress(m_descriptor, false, ip, port);
    }
    socket_t socket() const override { return m_descriptor; }

private:
    int m_descriptor;
    std::string m_head;
    const IncomingRequests::Complete& m_request;
    uint64_t m_at = 0;
    uint64_t m_end;
    std::string& m_out;
};

}  // namespace

// The gate: one thread that runs the turns of the rooms (IncomingRequests: heads and bodies coming;
// AnswersUnderWay: answers going out and connections done with), and the workers that serve complete
// requests and fill answers' pieces. Connections come in from the accept loop, answers from the workers.
class GuardedServer::Gate {
public:
    Gate(GuardedServer& server, RequestLimits limits)
        : m_server(server),
          m_limits(std::move(limits)),
          m_incoming(m_limits),
          m_answers(m_limits.date),
          m_wake(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)),
          m_workers(m_limits.workers) {
        if (m_wake < 0)
            serverLogf("Content server: no wake-up for the request gate: %s", std::strerror(errno));
        m_thread = std::thread([this] { run(); });
    }
    ~Gate() { close(); }

    // A new connection (the accept thread), or one whose answer has gone out (a worker).
    void admit(int descriptor, bool answered) {
        {
            std::lock_guard lock(m_mutex);
            if (!m_closing) {
                (answered ? m_answered : m_admitted).push_back(descriptor);
                descriptor = -1;
            }
        }
        if (descriptor >= 0) {
            ::close(descriptor);
            return;
        }
        wake();
    }

    // An answer the connection did not take whole at once (a worker): the gate sends the rest.
    void send(std::shared_ptr<OutgoingAnswer> answer) {
        {
            std::lock_guard lock(m_mutex);
            if (!m_closing) {
                m_toSend.push_back(std::move(answer));
                answer = nullptr;
            }
        }
        if (answer) {
            ::close(answer->descriptor());
            return;
        }
        wake();
    }

    // The accept loop at the descriptor limit: asks the gate's thread to let idle connections go and waits
    // (briefly) for how many it let go.
    size_t relieveDescriptors() {
        {
            std::lock_guard lock(m_reliefMutex);
            m_reliefDone = false;
            m_reliefFreed = 0;
        }
        m_relieve = true;
        wake();
        std::unique_lock lock(m_reliefMutex);
        m_reliefReady.wait_for(lock, ReliefWait, [this] { return m_reliefDone; });
        return m_reliefDone ? m_reliefFreed : 0;
    }

    size_t waiting() const { return m_incoming.waiting(); }
    size_t sending() const { return m_answers.sending(); }
    size_t places() const { return m_incoming.answerPlaces(); }
    uint64_t held() const { return m_incoming.held(); }
    uint64_t disk() const { return m_incoming.bodyDisk(); }

    // The post-routing step (a worker): a body given by a provider is sent by the gate as the connection
    // takes it, a piece at a time, instead of by the library; a file's part is handed to the system.
    static void takeBody(const httplib::Request& request, httplib::Response& response) {
        OutgoingAnswer* answer = AnswerOnThisWorker::current();
        if (!answer || request.method == "HEAD" || !response.body.empty() || !response.content_provider_)
            return;
        if (response.is_chunked_content_provider_) {
            // The library would compress the chunks it writes: the gate writes them as they come.
            response.headers.erase("Content-Encoding");
            answer->takeProvider(std::move(response.content_provider_), 0, true);
        } else if (response.content_length_ == 0) {
            return;
        } else if (const auto* part = response.content_provider_.target<FilePartProvider>();
                   part && part->file->plainDescriptor() >= 0) {
            answer->takeFile(part->file, part->file->plainDescriptor(), part->first,
                             response.content_length_);
        } else {
            answer->takeProvider(std::move(response.content_provider_), response.content_length_, false);
        }
        response.content_provider_ = nullptr;
    }

    void close() {
        {
            std::lock_guard lock(m_mutex);
            if (m_closing) return;
            m_closing = true;
        }
        wake();
        if (m_thread.joinable()) m_thread.join();
        m_workers.stop();
        if (m_wake >= 0) ::close(m_wake);
        m_wake = -1;
    }

private:
    void wake() {
        if (m_wake >= 0) {
            const uint64_t one = 1;
            (void)!::write(m_wake, &one, sizeof one);
        }
    }

    // A worker: the next piece of an answer's body from its provider. A provider that fails ends the
    // answer; one that waits for its chunks is asked again a little later.
    void fill(const std::shared_ptr<OutgoingAnswer>& answer) {
        if (!answer->fillPiece(SendPieceBytes)) {
            answer->connectionGone = true;
        } else if (!answer->hasMadeBytes()) {
            std::this_thread::sleep_for(ChunkRetry);
        }
        answer->pieceBeingFilled = false;
        wake();
    }

    void run() {
        std::vector<pollfd> entries;
        bool trimDue = false;
        // What the turns cost the gate's thread in processor time (its waits in poll not counted), told
        // when the gate closes: a long turn is a wait for every connection.
        uint64_t turns = 0;
        int64_t longestTurn = 0;
        const int64_t firstTurn = threadMicroseconds();
        int64_t turnStart = firstTurn;
        for (;;) {
            const int64_t turnEnd = threadMicroseconds();
            longestTurn = std::max(longestTurn, turnEnd - turnStart);
            turnStart = turnEnd;
            ++turns;
            std::vector<int> admitted;
            std::vector<int> answered;
            std::vector<std::shared_ptr<OutgoingAnswer>> toSend;
            {
                std::lock_guard lock(m_mutex);
                if (m_closing) break;
                admitted.swap(m_admitted);
                answered.swap(m_answered);
                toSend.swap(m_toSend);
            }
            const auto now = Clock::now();
            for (int descriptor : admitted) {
                m_poller.renew(descriptor);
                m_incoming.admit(descriptor, now);
            }
            for (int descriptor : answered) m_answers.linger(descriptor, now);
            for (auto& answer : toSend) m_answers.send(std::move(answer));
            if (m_relieve.exchange(false)) letIdleGo();
            m_incoming.beginTurn();
            const uint64_t inUse = m_incoming.bytesInUse();
            if (inUse > TrimAfterBytes) trimDue = true;
            if (trimDue && inUse == 0) {
                trimDue = false;
#ifdef __GLIBC__
                ::malloc_trim(0);
#endif
            }

            entries.clear();
            entries.push_back({m_wake, POLLIN, 0});
            m_incoming.watch(entries);
            const size_t answersFrom = entries.size();
            m_answers.watch(entries);
            const auto next = std::min(m_incoming.nextDeadline(now), m_answers.nextDeadline(now));
            int timeout = -1;
            if (next != Clock::time_point::max())
                timeout = int(std::clamp<int64_t>(
                    std::chrono::duration_cast<milliseconds>(next - now).count() + 1, 0, INT32_MAX));
            if (m_poller.wait(entries, timeout) < 0 && errno != EINTR) {
                serverLogf("Content server: the request gate cannot wait: %s", std::strerror(errno));
                break;
            }
            if (entries[0].revents) {
                uint64_t count = 0;
                (void)!::read(m_wake, &count, sizeof count);
            }
            const auto later = Clock::now();
            IncomingRequests::Settled settled = m_incoming.handle(entries.data() + 1, later);
            for (auto& request : settled.complete) {
                m_poller.release(request.descriptor);
                dispatch(std::move(request));
            }
            if (!settled.released.empty())
                m_workers.run([files = std::move(settled.released)]() mutable { files.clear(); }, true);
            for (auto& answer : m_answers.handle(entries.data() + answersFrom, later))
                m_workers.run([this, answer] { fill(answer); });
            for (const auto& refused : settled.refused)
                m_answers.answer(refused.descriptor, refused.status, refused.reason, later);
        }
        serverLogf(
            "Content server: the gate took %llu turns, %.1f ms of processor time in all, %.2f ms the longest",
            static_cast<unsigned long long>(turns), double(threadMicroseconds() - firstTurn) / 1000,
            double(longestTurn) / 1000);
        // Requests coming are dropped and answers under way cut off now, while what their routes use exists.
        m_incoming.closeAll();
        m_answers.closeAll();
        std::lock_guard lock(m_mutex);
        for (int descriptor : m_admitted) ::close(descriptor);
        for (int descriptor : m_answered) ::close(descriptor);
        for (const auto& a : m_toSend) ::close(a->descriptor());
        m_admitted.clear();
        m_answered.clear();
        m_toSend.clear();
    }

    // At the descriptor limit (the accept loop asks): connections answered and lingering go first, then
    // those that have sent nothing, the longest idle first, as many as the accept loop waits for. What was
    // let go is told back, so a server with nothing idle answers the newcomer 503 at once.
    void letIdleGo() {
        size_t freed = m_answers.letLingeringGo(DescriptorsFreedAtOnce);
        freed += m_incoming.letIdleGo(DescriptorsFreedAtOnce - freed);
        if (freed > 0)
            serverLogf("Content server: let go of %zu idle connections at the descriptor limit", freed);
        {
            std::lock_guard lock(m_reliefMutex);
            m_reliefFreed = freed;
            m_reliefDone = true;
        }
        m_reliefReady.notify_all();
    }

    // A complete request goes to a worker; a request with a body runs on all workers but those kept for
    // reads, so the feed, pictures and sounds never wait behind upload work.
    void dispatch(IncomingRequests::Complete request) {
        const bool upload = request.bodyLength > 0;
        m_workers.run([this, request = std::move(request)]() mutable { serve(std::move(request)); }, upload);
    }

    // A worker: the library reads the request from the gathered bytes, routes it and writes its answer,
    // which goes out as far as the connection takes it at once; the gate sends the rest. Then the connection
    // lingers at the gate.
    void serve(IncomingRequests::Complete request) {
        const int descriptor = request.descriptor;
        auto answer = std::make_shared<OutgoingAnswer>(descriptor);
        answer->holdWhileSending(std::move(request.slot));
        {
            GatedStream stream(descriptor, request.bytes.substr(0, request.bodyStart), request,
                               answer->written());
            bool closed = false;
            const AnswerOnThisWorker current(answer.get());
            // Ranges are left to the routes that send files, which know the file's length (the library
            // would answer any number of them, overlapping or not, from whatever a route sets).
            m_server.process_request(stream, true, closed, [&request](httplib::Request& library) {
                library.ranges.clear();
                if (request.range) library.headers.emplace("Range", *request.range);
                for (auto& [name, value] : request.longFields)
                    library.headers.emplace(name, std::move(value));
            });
        }
        // The worker is done with the request's bytes and its body's file.
        request.bytes = std::string();
        request.bodyFile.reset();
        request.disk.reset();
        request.held.reset();
        answer->start(Clock::now(), {m_limits.writeTimeout, m_limits.answerFloorBytesPerSecond});
        auto step = answer->hand(TurnBytes);
        if (step == OutgoingAnswer::Step::NeedsPiece) {
            // The first piece on this worker, which has it at hand.
            answer->pieceBeingFilled = true;
            const bool filled = answer->fillPiece(SendPieceBytes);
            answer->pieceBeingFilled = false;
            step = filled ? answer->hand(TurnBytes) : OutgoingAnswer::Step::Failed;
        }
        switch (step) {
            case OutgoingAnswer::Step::Failed:
                cutOff(*answer, "as its connection or its body failed");
                return;
            case OutgoingAnswer::Step::AllHanded:
                // What the library wrote whole is the system's to deliver; a body the gate sent is watched
                // until its client has taken it. Either way the connection's end goes out behind the last
                // byte, so a client reading to the end has it as soon as it has the answer.
                answer->endWrites();
                if (!answer->hasBody()) {
                    admit(descriptor, true);
                    return;
                }
                [[fallthrough]];
            case OutgoingAnswer::Step::Waiting:
            case OutgoingAnswer::Step::NeedsPiece:
                send(std::move(answer));
                return;
        }
    }

    GuardedServer& m_server;
    const RequestLimits m_limits;
    // Declared before what holds places and bytes in them (answers, the workers' tasks, the inbox), so
    // their counts outlive every holder.
    IncomingRequests m_incoming;
    AnswersUnderWay m_answers;
    GatePoller m_poller;
    int m_wake;
    std::mutex m_mutex;
    bool m_closing = false;
    std::vector<int> m_admitted;
    std::vector<int> m_answered;
    std::vector<std::shared_ptr<OutgoingAnswer>> m_toSend;
    // The accept loop's call for relief at the descriptor limit, and the gate's answer.
    std::atomic<bool> m_relieve{false};
    std::mutex m_reliefMutex;
    std::condition_variable m_reliefReady;
    bool m_reliefDone = false;
    size_t m_reliefFreed = 0;
    GateWorkers m_workers;
    std::thread m_thread;
};

GuardedServer::GuardedServer(RequestLimits limits)
    : m_gate(std::make_unique<Gate>(*this, std::move(limits))),
      m_stopWake(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)),
      m_spare(::open("/dev/null", O_RDONLY | O_CLOEXEC)) {
    httplib::Server::set_post_routing_handler(
        [this](const httplib::Request& request, httplib::Response& response) {
            if (m_postRouting) m_postRouting(request, response);
            Gate::takeBody(request, response);
        });
}

GuardedServer& GuardedServer::Get(const std::string& pattern, Handler handler) {
    httplib::Server::Get(pattern, std::move(handler));
    return *this;
}

GuardedServer& GuardedServer::Post(const std::string& pattern, Handler handler) {
    httplib::Server::Post(pattern, std::move(handler));
    return *this;
}

GuardedServer& GuardedServer::Post(const std::string& pattern, HandlerWithContentReader handler) {
    httplib::Server::Post(pattern, std::move(handler));
    return *this;
}

GuardedServer& GuardedServer::Put(const std::string& pattern, Handler handler) {
    httplib::Server::Put(pattern, std::move(handler));
    return *this;
}

GuardedServer& GuardedServer::Delete(const std::string& pattern, Handler handler) {
    httplib::Server::Delete(pattern, std::move(handler));
    return *this;
}

GuardedServer& GuardedServer::set_pre_routing_handler(HandlerWithResponse handler) {
    httplib::Server::set_pre_routing_handler(std::move(handler));
    return *this;
}

GuardedServer& GuardedServer::set_post_routing_handler(Handler handler) {
    m_postRouting = std::move(handler);
    return *this;
}

GuardedServer::~GuardedServer() {
    stop();
    closeGate();
    const socket_t listener = svr_sock_.exchange(INVALID_SOCKET);
    if (listener != INVALID_SOCKET) ::close(listener);
    if (m_stopWake >= 0) ::close(m_stopWake);
    if (m_spare >= 0) ::close(m_spare);
}

void GuardedServer::stop() {
    m_stopRequested = true;
    if (m_stopWake >= 0) {
        const uint64_t one = 1;
        (void)!::write(m_stopWake, &one, sizeof one);
    }
}

std::string GuardedServer::acceptFailure() const {
    std::lock_guard lock(m_failureMutex);
    return m_acceptFailure;
}

bool GuardedServer::listen_after_bind() {
    const socket_t listener = svr_sock_;
    if (listener == INVALID_SOCKET || m_stopWake < 0) return false;
    m_listening = true;
    bool stopped = true;
    while (!m_stopRequested) {
        pollfd entries[2] = {{listener, POLLIN, 0}, {m_stopWake, POLLIN, 0}};
        if (::poll(entries, 2, -1) < 0 && errno != EINTR) {
            std::lock_guard lock(m_failureMutex);
            m_acceptFailure = std::string("cannot wait for connections: ") + std::strerror(errno);
            stopped = false;
            break;
        }
        if (m_stopRequested) break;
        if ((entries[0].revents & POLLIN) == 0) continue;
        const int descriptor = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (descriptor >= 0) {
            m_gate->admit(descriptor, false);
            continue;
        }
        const int error = errno;
        switch (error) {
            case EMFILE:
            case ENFILE:
            case ENOBUFS:
            case ENOMEM:
                // Out of descriptors (the process's or the system's) or of memory for one: idle connections
                // go first; with nothing idle, the newcomer hears at once that the server is busy.
                if (m_gate->relieveDescriptors() == 0) answerBusyNewcomer();
                continue;
            case EINTR:
            case EAGAIN:
            case ECONNABORTED:
            case EPROTO:
            case EPERM:
            case ENETDOWN:
            case ENOPROTOOPT:
            case EHOSTDOWN:
            case ENONET:
            case EHOSTUNREACH:
            case EOPNOTSUPP:
            case ENETUNREACH:
                // One connection failed before it was accepted (the system passes its network errors on).
                continue;
            default: {
                std::lock_guard lock(m_failureMutex);
                m_acceptFailure = std::string("cannot accept connections: ") + std::strerror(error);
                stopped = false;
                break;
            }
        }
        break;
    }
    if (!stopped) serverLogf("Content server: stopped accepting: %s", acceptFailure().c_str());
    m_listening = false;
    return stopped;
}

// At the descriptor limit with nothing idle: the descriptor kept spare takes the newcomer, answers it 503
// and is kept spare again. Without the spare (taken meanwhile), the newcomer waits in the backlog.
void GuardedServer::answerBusyNewcomer() {
    if (m_spare >= 0) {
        ::close(m_spare);
        m_spare = -1;
        const int descriptor = ::accept4(svr_sock_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (descriptor >= 0) {
            constexpr std::string_view Busy =
                "HTTP/1.1 503 Service Unavailable\r\nContent-Type: text/plain; charset=utf-8\r\n"
                "Content-Length: 20\r\nRetry-After: 1\r\nConnection: close\r\n\r\nService Unavailable\n";
            (void)::send(descriptor, Busy.data(), Busy.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
            ::shutdown(descriptor, SHUT_WR);
            ::close(descriptor);
        }
        m_spare = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    }
    // Nothing to accept until a descriptor is free: a short rest instead of a busy loop.
    std::this_thread::sleep_for(milliseconds(5));
}

bool GuardedServer::widenBacklog(int connections) {
    return svr_sock_ != INVALID_SOCKET && ::listen(svr_sock_, connections) == 0;
}

void GuardedServer::closeGate() {
    m_gate->close();
}

size_t GuardedServer::waitingRequests() const {
    return m_gate->waiting();
}

size_t GuardedServer::answersBeingSent() const {
    return m_gate->sending();
}

size_t GuardedServer::answerPlaces() const {
    return m_gate->places();
}

uint64_t GuardedServer::bodyDiskBytes() const {
    return m_gate->disk();
}

uint64_t GuardedServer::heldRequestBytes() const {
    return m_gate->held();
}

}  // namespace tunavo::content
