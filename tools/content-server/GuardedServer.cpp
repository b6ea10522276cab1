#include "tools/content-server/GuardedServer.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>
#ifdef __GLIBC__
#include <malloc.h>
#endif

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <string_view>
#include <thread>
#include <vector>

#include "tools/content-server/OutgoingAnswer.h"
#include "tools/content-server/RequestReading.h"
#include "tools/content-server/ServedFile.h"
#include "tools/content-server/ServerLog.h"

namespace tunavo::content {

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// How long a connection whose answer has gone out is kept to take what the client still sends.
constexpr milliseconds LingerTime{1000};
constexpr size_t ReadPieceBytes = 16 * 1024;
// The most of a body taken from its provider at a time, and so held for a connection besides its head.
constexpr size_t SendPieceBytes = 64 * 1024;
// The most handed to or taken from one connection in one turn of the gate, so a client that takes all it
// is given, or sends as fast as it is read, does not keep the others waiting.
constexpr size_t TurnBytes = 256 * 1024;
// How often the gate looks at what the clients of answers under way have taken (the system tells no one
// when a send queue shrinks).
constexpr milliseconds LookInterval{100};
// A chunked body's provider that has nothing yet is asked again after this.
constexpr milliseconds ChunkRetry{10};
// At the descriptor limit, the idle connections let go at a time for the newcomers waiting to be accepted.
constexpr size_t DescriptorsFreedAtOnce = 16;
// A request whose body is larger than this is an upload: it runs on all workers but ShortRouteWorkers.
constexpr uint64_t UploadBytes = 256 * 1024;
constexpr size_t ShortRouteWorkers = 2;
// How long the accept loop waits for the gate to let them go.
constexpr milliseconds ReliefWait{200};
// Once the requests held have come back under this after more, the memory freed goes back to the system.
constexpr uint64_t TrimAfterBytes = 16ull << 20;

void address(int descriptor, bool peer, std::string& ip, int& port) {
    sockaddr_storage storage{};
    socklen_t length = sizeof storage;
    auto* name = reinterpret_cast<sockaddr*>(&storage);
    if ((peer ? ::getpeername(descriptor, name, &length) : ::getsockname(descriptor, name, &length)) != 0)
        return;
    char text[INET6_ADDRSTRLEN] = {};
    if (storage.ss_family == AF_INET) {
        const auto* v4 = reinterpret_cast<const sockaddr_in*>(&storage);
        ::inet_ntop(AF_INET, &v4->sin_addr, text, sizeof text);
        port = ntohs(v4->sin_port);
    } else if (storage.ss_family == AF_INET6) {
        const auto* v6 = reinterpret_cast<const sockaddr_in6*>(&storage);
        ::inet_ntop(AF_INET6, &v6->sin6_addr, text, sizeof text);
        port = ntohs(v6->sin6_port);
    }
    ip = text;
}

// Whether the client is still there: its connection has neither failed nor been closed both ways.
bool isConnected(int descriptor) {
    pollfd entry{descriptor, POLLOUT, 0};
    return ::poll(&entry, 1, 0) >= 0 && (entry.revents & (POLLERR | POLLHUP | POLLNVAL)) == 0;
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

// The connection as the library's request handling sees it: the request the gate gathered, head and body,
// then the end; what the library writes is kept for the answer and sent without waiting. A route may take
// the body in place instead (GuardedServer::gatheredBody), and the library then reads none of it.
class GatedStream final : public httplib::Stream {
public:
    GatedStream(int descriptor, std::string head, std::string& body, std::string& out)
        : m_descriptor(descriptor), m_head(std::move(head)), m_body(body), m_out(out) {
        s_current = this;
    }
    ~GatedStream() override { s_current = nullptr; }
    GatedStream(const GatedStream&) = delete;
    GatedStream& operator=(const GatedStream&) = delete;

    static GatedStream* current() { return s_current; }

    bool is_readable() const override { return m_at < m_head.size() + (m_bodyTaken ? 0 : m_body.size()); }
    bool is_writable() const override { return isConnected(m_descriptor); }

    ssize_t read(char* bytes, size_t size) override {
        size_t count = 0;
        if (m_at < m_head.size()) {
            count = std::min(size, m_head.size() - m_at);
            std::memcpy(bytes, m_head.data() + m_at, count);
        } else if (!m_bodyTaken) {
            const size_t at = m_at - m_head.size();
            count = std::min(size, m_body.size() - at);
            std::memcpy(bytes, m_body.data() + at, count);
        }
        m_at += count;
        return ssize_t(count);
    }

    ssize_t write(const char* bytes, size_t size) override {
        m_out.append(bytes, size);
        return ssize_t(size);
    }

    void get_remote_ip_and_port(std::string& ip, int& port) const override {
        address(m_descriptor, true, ip, port);
    }
    void get_local_ip_and_port(std::string& ip, int& port) const override {
        address(m_descriptor, false, ip, port);
    }
    socket_t socket() const override { return m_descriptor; }

    // The body, for a route to work on in place, unless the library has begun reading it.
    std::string* takeBody() {
        if (m_at > m_head.size()) return nullptr;
        m_bodyTaken = true;
        return &m_body;
    }

private:
    static thread_local GatedStream* s_current;
    int m_descriptor;
    std::string m_head;
    std::string& m_body;
    size_t m_at = 0;
    bool m_bodyTaken = false;
    std::string& m_out;
};
thread_local GatedStream* GatedStream::s_current = nullptr;

// What one client (one peer address) holds at the gate. The counts of the gate's thread are made afresh each
// turn; the atomics follow requests onto the workers and answers until they are done.
struct ClientBook {
    std::atomic<size_t> answers{0};  // requests past their head and answers under way
    std::atomic<uint64_t> held{0};   // bytes of complete requests not yet done with
    uint64_t bytesThisTurn = 0;      // the gate's thread: held and gathering, as counted this turn
};

// A place among the answers under way, in all and for one client, from a request's head until its answer
// is done (whoever holds it last gives it back).
class AnswerSlot {
public:
    AnswerSlot(std::shared_ptr<ClientBook> book, std::atomic<size_t>& total)
        : m_book(std::move(book)), m_total(total) {
        ++m_book->answers;
        ++m_total;
    }
    ~AnswerSlot() {
        --m_book->answers;
        --m_total;
    }
    AnswerSlot(const AnswerSlot&) = delete;
    AnswerSlot& operator=(const AnswerSlot&) = delete;

private:
    std::shared_ptr<ClientBook> m_book;
    std::atomic<size_t>& m_total;
};

struct Waiting {
    int descriptor;
    std::shared_ptr<ClientBook> book;
    Clock::time_point deadline;   // the head's, then the body's
    Clock::time_point lastHeard;  // when it last sent something (or came)
    std::string bytes;
    size_t scanned = 0;  // how far the head has been read for its end
    // Once the head is complete: where the body starts and how long it is, and when it must next send.
    size_t bodyStart = 0;
    uint64_t bodyLength = 0;
    Clock::time_point idleDeadline = Clock::time_point::max();
    std::optional<std::string> range;
    std::vector<std::pair<std::string, std::string>> longFields;
    std::shared_ptr<AnswerSlot> slot;
    // While the gate keeps its body waiting: since when (its deadlines move on by the pause).
    std::optional<Clock::time_point> pausedSince;
    // Whether its body has taken its room, whole, before its first byte was read.
    bool roomTaken = false;
};

// What a request counts against the bytes the gate holds: its head once and its body twice, once as it
// came and once for what its route makes of it (a decoded field, a decoded sound), which is no larger: the
// route works on the body in place (GuardedServer::gatheredBody), so that is what the server truly holds.
// A body being read counts whole from its first byte: bodies each holding part of the room, none with
// room to end, would wait for one another for ever.
uint64_t wholeChargeOf(const Waiting& w) {
    return w.bodyStart + 2 * w.bodyLength;
}

uint64_t chargeOf(const Waiting& w) {
    if (w.roomTaken) return wholeChargeOf(w);
    const uint64_t body = w.bodyStart > 0 ? w.bytes.size() - w.bodyStart : 0;
    return w.bytes.size() + body;
}

struct Lingering {
    int descriptor;
    Clock::time_point deadline;
};

// Ends a connection with an answer under way at once: its unsent bytes are dropped (the client sees a
// reset), so the system keeps none of them either.
void cutOff(int descriptor) {
    const linger now{1, 0};
    ::setsockopt(descriptor, SOL_SOCKET, SO_LINGER, &now, sizeof now);
    ::close(descriptor);
}

void cutOff(const OutgoingAnswer& answer, const char* why) {
    serverLogf("Content server: answer cut off %s, %llu of %llu bytes taken", why,
               static_cast<unsigned long long>(answer.taken()),
               static_cast<unsigned long long>(answer.length()));
    cutOff(answer.descriptor());
}

// Appends to a request's bytes, growing them by a quarter at a time at the most (and never past the
// request's declared end), so what they hold stays close to what came.
void appendGathered(Waiting& w, const char* bytes, size_t size) {
    std::string& held = w.bytes;
    if (held.size() + size > held.capacity()) {
        size_t want = std::max(held.size() + size, held.size() + held.size() / 4);
        if (w.bodyStart > 0) want = std::min<size_t>(want, size_t(w.bodyStart + w.bodyLength));
        held.reserve(std::max(want, held.size() + size));
    }
    held.append(bytes, size);
}

}  // namespace

class GuardedServer::Gate {
public:
    Gate(GuardedServer& server, RequestLimits limits)
        : m_server(server), m_limits(std::move(limits)), m_wake(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {
        if (m_wake < 0)
            serverLogf("Content server: no wake-up for the request gate: %s", std::strerror(errno));
        for (size_t i = 0; i < std::max<size_t>(1, m_limits.workers); ++i)
            m_workers.emplace_back([this] { work(); });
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

    size_t waiting() const { return m_waitingCount; }
    size_t sending() const { return m_sendingCount; }
    uint64_t held() const { return m_heldBytes + m_gatheringBytes; }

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
        {
            std::lock_guard lock(m_tasksMutex);
            m_stopping = true;
        }
        m_taskReady.notify_all();
        for (auto& worker : m_workers) worker.join();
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

    // The workers: complete requests and the pieces of bodies, in the order they came; the tasks queued
    // are bounded by the gate (the requests' bytes, one piece per answer under way). Uploads (requests with
    // a large body) run on all workers but ShortRouteWorkers, so a feed, a setting or a short link is
    // answered while they run.
    void enqueue(std::function<void()> task, bool upload = false) {
        {
            std::lock_guard lock(m_tasksMutex);
            (upload ? m_uploads : m_tasks).push_back(std::move(task));
        }
        m_taskReady.notify_one();
    }

    size_t uploadWorkers() const {
        const size_t workers = std::max<size_t>(1, m_limits.workers);
        return workers > ShortRouteWorkers ? workers - ShortRouteWorkers : 1;
    }

    void work() {
        for (;;) {
            std::function<void()> task;
            bool upload = false;
            {
                std::unique_lock lock(m_tasksMutex);
                m_taskReady.wait(lock, [this] {
                    return m_stopping || !m_tasks.empty() ||
                           (!m_uploads.empty() && m_uploadsRunning < uploadWorkers());
                });
                if (!m_tasks.empty()) {
                    task = std::move(m_tasks.front());
                    m_tasks.pop_front();
                } else if (!m_uploads.empty() && m_uploadsRunning < uploadWorkers()) {
                    task = std::move(m_uploads.front());
                    m_uploads.pop_front();
                    upload = true;
                    ++m_uploadsRunning;
                } else {
                    return;  // stopping, nothing left that may run
                }
            }
            task();
            if (upload) {
                {
                    std::lock_guard lock(m_tasksMutex);
                    --m_uploadsRunning;
                }
                m_taskReady.notify_all();
            }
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

    // The book of a connection's client (its peer address), made on its first connection and let go with
    // its last request or answer.
    std::shared_ptr<ClientBook> bookOf(int descriptor) {
        std::string ip;
        int port = 0;
        address(descriptor, true, ip, port);
        auto& book = m_clients[ip];
        if (!book) book = std::make_shared<ClientBook>();
        return book;
    }

    void forgetIdleClients() {
        std::erase_if(m_clients, [](const auto& entry) { return entry.second.use_count() == 1; });
    }

    void run() {
        std::deque<Waiting> waiting;                          // in the order they came
        std::deque<std::shared_ptr<OutgoingAnswer>> sending;  // in the order they came
        std::vector<Lingering> lingering;
        std::vector<pollfd> entries;
        std::vector<char> piece(ReadPieceBytes);
        bool trimDue = false;
        for (;;) {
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
                ::fcntl(descriptor, F_SETFL, ::fcntl(descriptor, F_GETFL) | O_NONBLOCK);
                Waiting w{descriptor, bookOf(descriptor), now + m_limits.headDeadline, now, {}};
                waiting.push_back(std::move(w));
            }
            for (int descriptor : answered) lingering.push_back({descriptor, now + LingerTime});
            for (auto& answer : toSend) sending.push_back(std::move(answer));
            m_sendingCount = sending.size();
            if (m_relieve.exchange(false)) letIdleGo(waiting, lingering);
            forgetIdleClients();
            // Counted from now: each settles by taking itself off.
            m_waitingCount = waiting.size();

            // While the requests held fill the bound, in all or for their client, bodies wait in the system:
            // their clients are not charged for the pause.
            uint64_t gathering = 0;
            for (auto& [ip, book] : m_clients) book->bytesThisTurn = book->held;
            for (const auto& w : waiting) {
                gathering += chargeOf(w);
                w.book->bytesThisTurn += chargeOf(w);
            }
            m_gatheringBytes = gathering;
            uint64_t inUse = gathering + m_heldBytes;
            if (inUse > TrimAfterBytes) trimDue = true;
            if (trimDue && inUse == 0) {
                trimDue = false;
#ifdef __GLIBC__
                ::malloc_trim(0);
#endif
            }

            entries.clear();
            entries.push_back({m_wake, POLLIN, 0});
            for (auto& w : waiting) {
                const bool paused = w.bodyStart > 0 && !hasRoomForBody(w, inUse);
                if (paused && !w.pausedSince) w.pausedSince = now;
                if (!paused && w.pausedSince) {
                    // The pause was the gate's: the body's deadlines move on by it.
                    w.deadline += now - *w.pausedSince;
                    w.idleDeadline = now + m_limits.bodyIdleTime;
                    w.pausedSince.reset();
                }
                entries.push_back({w.descriptor, short(paused ? 0 : POLLIN), 0});
            }
            for (const auto& a : sending) {
                // Once every byte is with the system, the client's end of the connection tells when it is
                // done (it closes), so the gate wakes then rather than at its next look.
                const short events = a->hasEndedWrites() ? short(POLLIN | POLLRDHUP)
                                                         : short(a->hasBytesToHand() ? POLLOUT : 0);
                entries.push_back({a->descriptor(), events, 0});
            }
            for (const auto& l : lingering) entries.push_back({l.descriptor, POLLIN, 0});
            auto next = Clock::time_point::max();
            for (const auto& w : waiting) {
                if (!w.pausedSince) next = std::min({next, w.deadline, w.idleDeadline});
            }
            // What the clients of answers under way have taken is looked at now and then, to judge them (the
            // system tells no one when a send queue shrinks); no answer waits for a look to end.
            if (!sending.empty()) next = std::min(next, now + LookInterval);
            for (const auto& a : sending) next = std::min({next, a->deadline(), a->stallDeadline()});
            for (const auto& l : lingering) next = std::min(next, l.deadline);
            // Past a bound, what has come is read at once, and then the connection to let go is chosen.
            if (clientToLetGo(waiting)) next = now;
            int timeout = -1;
            if (next != Clock::time_point::max())
                timeout = int(std::clamp<int64_t>(
                    std::chrono::duration_cast<milliseconds>(next - now).count() + 1, 0, INT32_MAX));
            if (::poll(entries.data(), entries.size(), timeout) < 0 && errno != EINTR) {
                serverLogf("Content server: the request gate cannot wait: %s", std::strerror(errno));
                break;
            }
            if (entries[0].revents) {
                uint64_t count = 0;
                (void)!::read(m_wake, &count, sizeof count);
            }
            const auto later = Clock::now();
            size_t entry = 1;
            std::deque<Waiting> stillWaiting;
            for (auto& w : waiting) {
                const short events = entries[entry++].revents;
                if (events && !gather(w, piece, lingering, later, inUse)) continue;  // settled
                if (!w.pausedSince && (later >= w.deadline || later >= w.idleDeadline)) {
                    --m_waitingCount;
                    answerAndLinger(w.descriptor, 408, "Request Timeout", lingering, later);
                    continue;
                }
                stillWaiting.push_back(std::move(w));
            }
            waiting.swap(stillWaiting);
            dropPastBounds(waiting);
            m_waitingCount = waiting.size();

            std::deque<std::shared_ptr<OutgoingAnswer>> stillSending;
            for (auto& a : sending) {
                const pollfd& polled = entries[entry++];
                if (a->connectionGone || (polled.revents & POLLERR) ||
                    (!a->hasEndedWrites() && (polled.revents & POLLHUP))) {
                    a->connectionGone = true;
                    cutOff(*a, "as its connection or its body failed");
                    continue;
                }
                // One that was being filled has its piece now, or is still waiting for it.
                if (!a->pieceBeingFilled && !a->hasEndedWrites() &&
                    ((polled.revents & POLLOUT) || polled.events == 0)) {
                    const auto step = a->hand(TurnBytes);
                    if (step == OutgoingAnswer::Step::Failed) {
                        a->connectionGone = true;
                        cutOff(*a, "as its connection or its body failed");
                        continue;
                    }
                    if (step == OutgoingAnswer::Step::NeedsPiece) {
                        a->pieceBeingFilled = true;
                        enqueue([this, a] { fill(a); });
                    }
                    if (step == OutgoingAnswer::Step::AllHanded) a->endWrites();
                }
                // The client has closed its end after the whole answer was handed: it is done with it.
                if (a->hasEndedWrites() && (polled.revents & (POLLIN | POLLRDHUP | POLLHUP)) &&
                    !drain(a->descriptor(), piece)) {
                    (void)a->hasBeenTakenWhole(later);
                    ::close(a->descriptor());
                    continue;
                }
                if (a->hasBeenTakenWhole(later)) {
                    a->endWrites();
                    lingering.push_back({a->descriptor(), later + LingerTime});
                    continue;
                }
                // A client that takes its answer too slowly is cut off.
                if (a->isOverdue(later)) {
                    a->connectionGone = true;
                    cutOff(*a,
                           a->isStalled(later)
                               ? "as its client fell behind the floor rate and took nothing for the idle time"
                               : "as its client took it below the floor rate");
                    continue;
                }
                stillSending.push_back(std::move(a));
            }
            sending.swap(stillSending);
            m_sendingCount = sending.size();
            std::vector<Lingering> stillLingering;
            for (auto& l : lingering) {
                const bool polled = entry < entries.size() && entries[entry].fd == l.descriptor;
                const short events = polled ? entries[entry++].revents : 0;
                if ((events && !drain(l.descriptor, piece)) || later >= l.deadline) {
                    ::close(l.descriptor);
                    continue;
                }
                stillLingering.push_back(l);
            }
            lingering.swap(stillLingering);
        }
        for (const auto& w : waiting) ::close(w.descriptor);
        for (const auto& a : sending) {
            a->connectionGone = true;
            ::close(a->descriptor());
        }
        for (const auto& l : lingering) ::close(l.descriptor);
        std::lock_guard lock(m_mutex);
        for (int descriptor : m_admitted) ::close(descriptor);
        for (int descriptor : m_answered) ::close(descriptor);
        for (const auto& a : m_toSend) ::close(a->descriptor());
        m_admitted.clear();
        m_answered.clear();
        m_toSend.clear();
        m_waitingCount = 0;
        m_sendingCount = 0;
        m_gatheringBytes = 0;
    }

    // Whether a body may be read now: it has its room, or the bytes held leave room for it whole, in what
    // bodies may fill and in its client's share.
    bool hasRoomForBody(const Waiting& w, uint64_t inUse) const {
        if (w.roomTaken) return true;
        const uint64_t more = wholeChargeOf(w) - chargeOf(w);
        return inUse + more <= m_limits.bodyRoom() &&
               w.book->bytesThisTurn + more <= m_limits.maxBytesPerClient;
    }

    // A body takes its room whole before its first byte is read (counted at once, so the next body of the
    // same turn sees it taken), and the bytes to hold it.
    void takeRoom(Waiting& w, uint64_t& inUse) {
        const uint64_t more = wholeChargeOf(w) - chargeOf(w);
        inUse += more;
        w.book->bytesThisTurn += more;
        w.roomTaken = true;
        w.bytes.reserve(size_t(w.bodyStart + w.bodyLength));
    }

    // At the descriptor limit (the accept loop asks): connections answered and lingering go first, then
    // those that have sent nothing, the longest idle first, as many as the accept loop waits for. What was
    // let go is told back, so a server with nothing idle answers the newcomer 503 at once.
    void letIdleGo(std::deque<Waiting>& waiting, std::vector<Lingering>& lingering) {
        size_t freed = 0;
        while (!lingering.empty() && freed < DescriptorsFreedAtOnce) {
            ::close(lingering.back().descriptor);
            lingering.pop_back();
            ++freed;
        }
        while (freed < DescriptorsFreedAtOnce) {
            auto idlest = waiting.end();
            for (auto it = waiting.begin(); it != waiting.end(); ++it) {
                if (it->bytes.empty() && (idlest == waiting.end() || it->lastHeard < idlest->lastHeard))
                    idlest = it;
            }
            if (idlest == waiting.end()) break;
            ::close(idlest->descriptor);
            waiting.erase(idlest);
            ++freed;
        }
        if (freed > 0)
            serverLogf("Content server: let go of %zu idle connections at the descriptor limit", freed);
        {
            std::lock_guard lock(m_reliefMutex);
            m_reliefFreed = freed;
            m_reliefDone = true;
        }
        m_reliefReady.notify_all();
    }

    // The client one of whose waiting connections is to be let go: past the bound of waiting connections
    // or of the bytes held, the client holding the most; else a client past its own share of waiting
    // connections. None within every bound.
    ClientBook* clientToLetGo(const std::deque<Waiting>& waiting) const {
        std::map<ClientBook*, std::pair<size_t, uint64_t>> perClient;  // connections, bytes
        uint64_t gathered = 0;
        for (const auto& w : waiting) {
            auto& [count, bytes] = perClient[w.book.get()];
            ++count;
            bytes += chargeOf(w);
            gathered += chargeOf(w);
        }
        for (auto& [book, counts] : perClient) counts.second += book->held;
        ClientBook* heaviest = nullptr;
        if (waiting.size() > m_limits.maxWaitingRequests) {
            for (const auto& [book, counts] : perClient) {
                if (!heaviest || counts.first > perClient[heaviest].first) heaviest = book;
            }
        } else if (gathered + m_heldBytes > m_limits.maxGatheredBytes) {
            for (const auto& [book, counts] : perClient) {
                if (!heaviest || counts.second > perClient[heaviest].second) heaviest = book;
            }
        } else {
            for (const auto& [book, counts] : perClient) {
                if (counts.first > m_limits.maxWaitingPerClient) heaviest = book;
            }
        }
        return heaviest;
    }

    // Past the bound of waiting connections, or of the bytes held (those coming and the complete ones not
    // yet done with), a connection of the client holding the most is let go: the one of its connections
    // that has sent nothing for the longest. A client past its own share of waiting connections lets go of
    // its own. Complete requests are no longer waiting and are never let go.
    void dropPastBounds(std::deque<Waiting>& waiting) {
        size_t dropped = 0;
        for (;;) {
            ClientBook* const heaviest = clientToLetGo(waiting);
            if (!heaviest) break;
            auto idlest = waiting.end();
            for (auto it = waiting.begin(); it != waiting.end(); ++it) {
                if (it->book.get() == heaviest &&
                    (idlest == waiting.end() || it->lastHeard < idlest->lastHeard))
                    idlest = it;
            }
            ::close(idlest->descriptor);
            waiting.erase(idlest);
            ++dropped;
        }
        if (dropped > 0)
            serverLogf("Content server: let go of %zu waiting connections past the gate's bounds", dropped);
    }

    // Reads what has come; false once the connection is settled (handed to a worker, answered by the
    // gate, or closed), true while its request is still coming. A connection settled no longer counts as
    // waiting from before anything of it is seen outside (an answer, its close).
    bool gather(Waiting& w, std::vector<char>& piece, std::vector<Lingering>& lingering,
                Clock::time_point now, uint64_t& inUse) {
        size_t bodyTaken = 0;
        for (;;) {
            // A body's bytes beyond its declared length are not read: they would be a second request. While
            // the requests held leave no room for it whole, a body waits; one being read is read up to a
            // turn's share at a time.
            size_t want = piece.size();
            if (w.bodyStart > 0) {
                if (!hasRoomForBody(w, inUse)) {
                    // Its room taken by others within this turn: it waits, uncharged, as the gate's pause.
                    if (!w.pausedSince) w.pausedSince = now;
                    return true;
                }
                if (!w.roomTaken) takeRoom(w, inUse);
                want = size_t(
                    std::min<uint64_t>(w.bodyStart + w.bodyLength - w.bytes.size(), TurnBytes - bodyTaken));
                if (want == 0) return true;
            }
            // A head is looked at before it is taken, so the body bytes that came with it stay in the system
            // until there is room for them. A body is read where it is kept.
            const bool head = w.bodyStart == 0;
            const size_t before = w.bytes.size();
            if (!head) w.bytes.resize(before + want);
            ssize_t got = ::recv(w.descriptor, head ? piece.data() : w.bytes.data() + before, want,
                                 head ? MSG_PEEK : 0);
            const int error = errno;
            if (!head) w.bytes.resize(before + size_t(std::max<ssize_t>(got, 0)));
            if (got < 0 && error == EINTR) continue;
            if (got < 0 && (error == EAGAIN || error == EWOULDBLOCK)) return true;
            if (got <= 0) {
                --m_waitingCount;
                ::close(w.descriptor);
                return false;
            }
            HeadScan scan;
            if (head) {
                appendGathered(w, piece.data(), size_t(got));
                scan = scanHead(w.bytes, w.scanned);
                if (scan.kind == HeadScan::Kind::Complete) w.bytes.resize(std::max(before, scan.end));
                got = ::recv(w.descriptor, piece.data(), w.bytes.size() - before, 0);
                if (got != ssize_t(w.bytes.size() - before)) {
                    --m_waitingCount;
                    ::close(w.descriptor);
                    return false;
                }
            }
            w.lastHeard = now;
            if (head) {
                inUse += uint64_t(got);
                w.book->bytesThisTurn += uint64_t(got);
            } else {
                // Its room was taken whole: what it reads is counted already.
                bodyTaken += size_t(got);
                w.idleDeadline = now + m_limits.bodyIdleTime;
                if (w.bytes.size() < w.bodyStart + w.bodyLength) continue;
                dispatch(w);
                return false;
            }
            if (scan.kind == HeadScan::Kind::Malformed) {
                --m_waitingCount;
                answerAndLinger(w.descriptor, 400, "Bad Request", lingering, now);
                return false;
            }
            if (scan.kind == HeadScan::Kind::Complete && scan.end <= m_limits.maxHeadBytes) {
                const HeadVerdict verdict =
                    judgeHead(std::string_view(w.bytes).substr(0, scan.end), m_limits);
                if (verdict.status != 0) {
                    --m_waitingCount;
                    answerAndLinger(w.descriptor, verdict.status, verdict.reason, lingering, now);
                    return false;
                }
                // A place among the answers under way, before any of the body is read: a server (or a
                // client) at its bound answers the newcomer at once rather than cut an answer off.
                if (m_answersUnderWay >= m_limits.maxSendingAnswers ||
                    w.book->answers >= m_limits.maxAnswersPerClient) {
                    --m_waitingCount;
                    answerAndLinger(w.descriptor, 503, "Service Unavailable", lingering, now);
                    return false;
                }
                w.slot = std::make_shared<AnswerSlot>(w.book, m_answersUnderWay);
                TakenFields taken = takeFields(std::string_view(w.bytes).substr(0, scan.end));
                w.longFields = std::move(taken.longFields);
                std::string rest = w.bytes.substr(scan.end);
                w.bytes = std::move(taken.head);
                w.bodyStart = w.bytes.size();
                w.bodyLength = verdict.bodyLength;
                w.range = std::move(taken.range);
                // The library reads no more than the declared length: what came beyond it is let go.
                if (rest.size() > verdict.bodyLength) rest.resize(size_t(verdict.bodyLength));
                appendGathered(w, rest.data(), rest.size());
                if (rest.size() == verdict.bodyLength) {
                    dispatch(w);
                    return false;
                }
                if (taken.expectsContinue) {
                    // A small answer on a fresh connection: the socket's buffer takes it at once.
                    constexpr std::string_view Continue = "HTTP/1.1 100 Continue\r\n\r\n";
                    (void)::send(w.descriptor, Continue.data(), Continue.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
                }
                // The body is due at the floor rate after an idle time, however long it is.
                const auto atFloor = m_limits.bodyIdleTime +
                                     milliseconds(verdict.bodyLength * 1000 /
                                                  std::max<uint64_t>(1, m_limits.bodyFloorBytesPerSecond));
                w.deadline = now + atFloor;
                w.idleDeadline = now + m_limits.bodyIdleTime;
                continue;
            }
            if (w.bytes.size() > m_limits.maxHeadBytes) {
                --m_waitingCount;
                answerAndLinger(w.descriptor, 431, "Request Header Fields Too Large", lingering, now);
                return false;
            }
            // A CR at the end may be followed by its LF: it is read again.
            w.scanned = w.bytes.size() - 1;
        }
    }

    // Takes what a lingering connection still sends; false at its end.
    static bool drain(int descriptor, std::vector<char>& piece) {
        for (;;) {
            const ssize_t got = ::recv(descriptor, piece.data(), piece.size(), 0);
            if (got > 0) continue;
            if (got < 0 && errno == EINTR) continue;
            return got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
        }
    }

    void answerAndLinger(int descriptor, int status, const char* reason, std::vector<Lingering>& lingering,
                         Clock::time_point now) {
        const std::string body = std::string(reason) + "\n";
        std::string answer =
            "HTTP/1.1 " + std::to_string(status) + " " + reason +
            "\r\nContent-Type: text/plain; charset=utf-8\r\nContent-Length: " + std::to_string(body.size()) +
            "\r\nConnection: close\r\n";
        if (m_limits.date) {
            const std::string date = m_limits.date();
            if (!date.empty()) answer += "Date: " + date + "\r\n";
        }
        answer += "\r\n" + body;
        // A few hundred bytes on a fresh connection: the socket's buffer takes them at once, or the
        // client is not reading and goes without.
        (void)::send(descriptor, answer.data(), answer.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
        ::shutdown(descriptor, SHUT_WR);
        lingering.push_back({descriptor, now + LingerTime});
    }

    // A complete request goes to the workers; its bytes count as held until its worker is done with them.
    void dispatch(Waiting& w) {
        --m_waitingCount;
        const uint64_t held = chargeOf(w);
        m_heldBytes += held;
        w.book->held += held;
        const bool upload = w.bodyLength > UploadBytes;
        enqueue(
            [this, descriptor = w.descriptor, gathered = std::move(w.bytes), bodyStart = w.bodyStart,
             range = std::move(w.range), longFields = std::move(w.longFields), book = w.book,
             slot = std::move(w.slot), held]() mutable {
                serve(descriptor, std::move(gathered), bodyStart, std::move(range), std::move(longFields),
                      *book, std::move(slot), held);
            },
            upload);
    }

    // A worker: the library reads the request from the gathered bytes, routes it and writes its answer,
    // which goes out as far as the connection takes it at once; the gate sends the rest. Then the connection
    // lingers at the gate.
    void serve(int descriptor, std::string gathered, size_t bodyStart, std::optional<std::string> range,
               std::vector<std::pair<std::string, std::string>> longFields, ClientBook& book,
               std::shared_ptr<AnswerSlot> slot, uint64_t held) {
        auto answer = std::make_shared<OutgoingAnswer>(descriptor);
        answer->holdWhileSending(std::move(slot));
        {
            // The head apart, the body stays where it was gathered (moved to the front, in place).
            std::string head = gathered.substr(0, size_t(bodyStart));
            gathered.erase(0, size_t(bodyStart));
            GatedStream stream(descriptor, std::move(head), gathered, answer->written());
            bool closed = false;
            const AnswerOnThisWorker current(answer.get());
            // Ranges are left to the routes that send files, which know the file's length (the library
            // would answer any number of them, overlapping or not, from whatever a route sets).
            m_server.process_request(stream, true, closed, [&range, &longFields](httplib::Request& request) {
                request.ranges.clear();
                if (range) request.headers.emplace("Range", *range);
                for (auto& [name, value] : longFields) request.headers.emplace(name, std::move(value));
            });
        }
        m_heldBytes -= held;
        book.held -= held;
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
    int m_wake;
    std::mutex m_mutex;
    bool m_closing = false;
    std::vector<int> m_admitted;
    std::vector<int> m_answered;
    std::vector<std::shared_ptr<OutgoingAnswer>> m_toSend;
    std::atomic<size_t> m_waitingCount{0};
    std::atomic<size_t> m_sendingCount{0};
    std::atomic<uint64_t> m_heldBytes{0};                          // complete requests not yet done with
    std::atomic<uint64_t> m_gatheringBytes{0};                     // requests still coming, as last counted
    std::atomic<size_t> m_answersUnderWay{0};                      // places taken (AnswerSlot)
    std::map<std::string, std::shared_ptr<ClientBook>> m_clients;  // the gate's thread: by peer address
    // The accept loop's call for relief at the descriptor limit, and the gate's answer.
    std::atomic<bool> m_relieve{false};
    std::mutex m_reliefMutex;
    std::condition_variable m_reliefReady;
    bool m_reliefDone = false;
    size_t m_reliefFreed = 0;
    std::mutex m_tasksMutex;
    std::condition_variable m_taskReady;
    std::deque<std::function<void()>> m_tasks;
    std::deque<std::function<void()>> m_uploads;
    size_t m_uploadsRunning = 0;
    bool m_stopping = false;
    std::vector<std::thread> m_workers;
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

std::string* GuardedServer::gatheredBody() {
    GatedStream* stream = GatedStream::current();
    return stream ? stream->takeBody() : nullptr;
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

size_t GuardedServer::sendingAnswers() const {
    return m_gate->sending();
}

uint64_t GuardedServer::heldRequestBytes() const {
    return m_gate->held();
}

}  // namespace tunavo::content
