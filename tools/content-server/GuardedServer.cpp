#include "tools/content-server/GuardedServer.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <strings.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <deque>
#include <mutex>
#include <optional>
#include <string_view>
#include <thread>
#include <vector>

#include "kit/base/Log.h"
#include "tools/content-server/RequestReading.h"

namespace tunavo::content {

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

constexpr const char* HeadEnd = "\r\n\r\n";
// How long a connection whose answer has gone out is kept to take what the client still sends.
constexpr milliseconds LingerTime{1000};
constexpr size_t ReadPieceBytes = 16 * 1024;
// The most of a body taken from its provider at a time, and so held for a connection besides its head.
constexpr size_t SendPieceBytes = 64 * 1024;
// The methods whose requests the library reads a body for.
constexpr const char* MethodsWithBody[] = {"POST", "PUT", "PATCH", "DELETE", "PRI"};

// The library's accept loop hands each connection to its task queue; this one runs the hand-over at once
// on the accept thread (it only passes the connection to the gate).
class AtOnce : public httplib::TaskQueue {
public:
    void enqueue(std::function<void()> task) override { task(); }
    void shutdown() override {}
};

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

// An answer on its way out: what the library wrote (the head, a small body) and the body a route's provider
// gives a piece at a time as the connection takes it, so the answer never waits on a worker.
struct Sending {
    int descriptor = -1;
    std::string out;
    size_t outAt = 0;  // how much of `out` has gone
    httplib::ContentProvider provider;
    uint64_t bodyAt = 0;
    uint64_t bodyLength = 0;
    Clock::time_point deadline;      // for the whole answer
    Clock::time_point idleDeadline;  // for the connection to take more of it
};

// The answer the request handling on this worker is writing; the post-routing step takes its body's
// provider from the library.
thread_local Sending* answerOnThisWorker = nullptr;

// The connection as the library's request handling sees it: the request the gate gathered, head and body,
// then the end; what the library writes is kept for the answer and sent without waiting.
class GatedStream final : public httplib::Stream {
public:
    GatedStream(int descriptor, std::string gathered, std::string& out)
        : m_descriptor(descriptor), m_gathered(std::move(gathered)), m_out(out) {}

    bool is_readable() const override { return m_at < m_gathered.size(); }
    bool is_writable() const override { return true; }

    ssize_t read(char* bytes, size_t size) override {
        const size_t count = std::min(size, m_gathered.size() - m_at);
        std::memcpy(bytes, m_gathered.data() + m_at, count);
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

private:
    int m_descriptor;
    std::string m_gathered;
    size_t m_at = 0;
    std::string& m_out;
};

bool equalsIgnoringCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && strncasecmp(a.data(), b.data(), a.size()) == 0;
}

std::string_view trimmed(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
    return text;
}

struct Waiting {
    int descriptor;
    Clock::time_point deadline;  // the head's, then the body's
    std::string bytes;
    // Once the head is complete: where the body starts and how long it is, and when it must next send.
    size_t bodyStart = 0;
    uint64_t bodyLength = 0;
    Clock::time_point idleDeadline = Clock::time_point::max();
    std::optional<std::string> range;
};

// A head's fields that the gate takes out before the library reads the head: "Range" (handed to the
// routes as it is) and "Expect" (answered by the gate). The head is complete and judged.
struct TakenFields {
    std::string head;
    std::optional<std::string> range;
    bool expectsContinue = false;
};

TakenFields takeFields(std::string_view head) {
    TakenFields taken;
    const size_t lineEnd = head.find("\r\n");
    const std::string_view line = head.substr(0, lineEnd);
    const size_t firstSpace = line.find(' ');
    const size_t lastSpace = line.rfind(' ');
    const auto absolute = absoluteTarget(line.substr(firstSpace + 1, lastSpace - firstSpace - 1));
    if (absolute) {
        // The library reads a target in origin form only; the host named in the target is the one asked,
        // whatever a "Host" field says.
        taken.head.append(line.substr(0, firstSpace + 1))
            .append(absolute->origin)
            .append(line.substr(lastSpace))
            .append("\r\nHost: ")
            .append(absolute->authority)
            .append("\r\n");
    } else {
        taken.head.append(head.substr(0, lineEnd + 2));
    }
    for (size_t at = lineEnd + 2; at < head.size();) {
        const size_t end = head.find("\r\n", at);
        const std::string_view field = head.substr(at, end + 2 - at);
        at = end + 2;
        const size_t colon = field.find(':');
        const std::string_view name = field.substr(0, colon == std::string_view::npos ? 0 : colon);
        const std::string_view value = colon == std::string_view::npos
                                           ? std::string_view()
                                           : trimmed(field.substr(colon + 1, field.size() - colon - 3));
        if (absolute && equalsIgnoringCase(name, "Host")) continue;
        if (equalsIgnoringCase(name, "Range")) {
            // Several fields are several ranges, which the routes answer with the whole file.
            taken.range = taken.range ? *taken.range + "," + std::string(value) : std::string(value);
        } else if (equalsIgnoringCase(name, "Expect")) {
            taken.expectsContinue = taken.expectsContinue || equalsIgnoringCase(value, "100-continue");
        } else {
            taken.head.append(field);
        }
    }
    return taken;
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

}  // namespace

std::optional<AbsoluteTarget> absoluteTarget(std::string_view target) {
    size_t schemeEnd = 0;
    for (const std::string_view scheme : {"http://", "https://"}) {
        if (target.size() >= scheme.size() && strncasecmp(target.data(), scheme.data(), scheme.size()) == 0)
            schemeEnd = scheme.size();
    }
    if (schemeEnd == 0) return std::nullopt;
    const size_t authorityEnd = std::min(target.find_first_of("/?#", schemeEnd), target.size());
    AbsoluteTarget absolute;
    absolute.authority = std::string(target.substr(schemeEnd, authorityEnd - schemeEnd));
    absolute.origin = std::string(target.substr(authorityEnd));
    if (absolute.origin.empty() || absolute.origin.front() != '/') absolute.origin.insert(0, "/");
    return absolute;
}

HeadVerdict judgeHead(std::string_view head, const RequestLimits& limits) {
    // The library ends a line at any LF and skips a line without its CR, so a field behind a lone LF would
    // reach it unseen here (a second length, a chunked body): a head's lines end in CR LF and nowhere else.
    for (size_t at = 0; at < head.size(); ++at) {
        if ((head[at] == '\r' && (at + 1 == head.size() || head[at + 1] != '\n')) ||
            (head[at] == '\n' && (at == 0 || head[at - 1] != '\r')))
            return {400, "Bad Request"};
    }
    const size_t lineEnd = head.find("\r\n");
    if (lineEnd == std::string_view::npos) return {400, "Bad Request"};
    const std::string_view line = head.substr(0, lineEnd);
    const size_t firstSpace = line.find(' ');
    const size_t lastSpace = line.rfind(' ');
    // Method, target and version, each one word: the library reads no other request line, and the route
    // whose limit applies is the one the target names.
    if (firstSpace == std::string_view::npos || firstSpace == 0 || lastSpace <= firstSpace + 1 ||
        lastSpace + 1 == line.size())
        return {400, "Bad Request"};
    const std::string method(line.substr(0, firstSpace));
    const std::string_view target = line.substr(firstSpace + 1, lastSpace - firstSpace - 1);
    if (target.find_first_of(" \t") != std::string_view::npos || method.find('\t') != std::string::npos)
        return {400, "Bad Request"};
    // A target in absolute form names its host: one that names none, or a user besides it, is not read.
    const auto absolute = absoluteTarget(target);
    if (absolute && (absolute->authority.empty() || absolute->authority.find('@') != std::string::npos))
        return {400, "Bad Request"};
    const std::string_view origin = absolute ? std::string_view(absolute->origin) : target;
    const std::string path(origin.substr(0, origin.find('?')));

    std::optional<uint64_t> declared;
    bool chunked = false;
    for (size_t at = lineEnd + 2; at < head.size();) {
        const size_t end = head.find("\r\n", at);
        const std::string_view field = head.substr(at, end - at);
        at = end == std::string_view::npos ? head.size() : end + 2;
        const size_t colon = field.find(':');
        if (field.empty() || colon == std::string_view::npos) continue;
        // The library takes a field's name as it stands before the colon: with a blank in it or around it,
        // a length or coding would be one the gate reads and the library does not (it then reads the body
        // to the connection's end).
        const std::string_view name = field.substr(0, colon);
        if (name.empty() || name.find_first_of(" \t") != std::string_view::npos) return {400, "Bad Request"};
        const std::string_view value = trimmed(field.substr(colon + 1));
        if (equalsIgnoringCase(name, "Transfer-Encoding")) chunked = true;
        if (!equalsIgnoringCase(name, "Content-Length")) continue;
        uint64_t length = 0;
        auto [stop, error] = std::from_chars(value.data(), value.data() + value.size(), length);
        if (value.empty() || error != std::errc() || stop != value.data() + value.size() ||
            (declared && *declared != length))
            return {400, "Bad Request"};
        declared = length;
    }
    const bool takesBody = std::any_of(std::begin(MethodsWithBody), std::end(MethodsWithBody),
                                       [&](const char* m) { return method == m; });
    if (chunked || (takesBody && !declared)) return {411, "Length Required"};
    const uint64_t limit = limits.bodyLimit ? limits.bodyLimit(method, path) : 0;
    if (declared.value_or(0) > limit) return {413, "Payload Too Large"};
    return {0, "", declared.value_or(0)};
}

class GuardedServer::Gate {
public:
    Gate(GuardedServer& server, RequestLimits limits)
        : m_server(server),
          m_limits(std::move(limits)),
          m_wake(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)),
          m_workers(std::make_unique<httplib::ThreadPool>(std::max<size_t>(1, m_limits.workers))) {
        if (m_wake < 0)
            kit::logf("Content server: no wake-up for the request gate: %s", std::strerror(errno));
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
    void send(std::unique_ptr<Sending> answer) {
        {
            std::lock_guard lock(m_mutex);
            if (!m_closing) {
                m_toSend.push_back(std::move(answer));
                answer = nullptr;
            }
        }
        if (answer) {
            ::close(answer->descriptor);
            return;
        }
        wake();
    }

    size_t waiting() const { return m_waitingCount; }
    size_t sending() const { return m_sendingCount; }

    // The post-routing step (a worker): a body given by a provider is sent by the gate as the connection
    // takes it, a piece at a time, instead of by the library.
    static void takeBody(const httplib::Request& request, httplib::Response& response) {
        Sending* answer = answerOnThisWorker;
        if (!answer || request.method == "HEAD" || !response.body.empty() || !response.content_provider_ ||
            response.content_length_ == 0)
            return;
        answer->provider = std::move(response.content_provider_);
        answer->bodyLength = response.content_length_;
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
        m_workers->shutdown();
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

    void run() {
        std::deque<Waiting> waiting;                   // in the order they came, so also by deadline
        std::deque<std::unique_ptr<Sending>> sending;  // in the order they came
        std::vector<Lingering> lingering;
        std::vector<pollfd> entries;
        std::vector<char> piece(ReadPieceBytes);
        for (;;) {
            std::vector<int> admitted;
            std::vector<int> answered;
            std::vector<std::unique_ptr<Sending>> toSend;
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
                waiting.push_back({descriptor, now + m_limits.headDeadline, {}});
            }
            for (int descriptor : answered) lingering.push_back({descriptor, now + LingerTime});
            for (auto& answer : toSend) sending.push_back(std::move(answer));
            dropPastBounds(waiting);
            m_waitingCount = waiting.size();
            // Past the number of answers under way, the oldest is cut off.
            while (sending.size() > m_limits.maxSendingAnswers) {
                cutOff(sending.front()->descriptor);
                sending.pop_front();
            }
            m_sendingCount = sending.size();

            entries.clear();
            entries.push_back({m_wake, POLLIN, 0});
            for (const auto& w : waiting) entries.push_back({w.descriptor, POLLIN, 0});
            for (const auto& a : sending) entries.push_back({a->descriptor, POLLOUT, 0});
            for (const auto& l : lingering) entries.push_back({l.descriptor, POLLIN, 0});
            auto next = Clock::time_point::max();
            for (const auto& w : waiting) next = std::min({next, w.deadline, w.idleDeadline});
            for (const auto& a : sending) next = std::min({next, a->deadline, a->idleDeadline});
            for (const auto& l : lingering) next = std::min(next, l.deadline);
            int timeout = -1;
            if (next != Clock::time_point::max())
                timeout = int(std::clamp<int64_t>(
                    std::chrono::duration_cast<milliseconds>(next - now).count() + 1, 0, INT32_MAX));
            if (::poll(entries.data(), entries.size(), timeout) < 0 && errno != EINTR) {
                kit::logf("Content server: the request gate cannot wait: %s", std::strerror(errno));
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
                if (events && !gather(w, piece, lingering, later)) continue;  // settled
                if (later >= w.deadline || later >= w.idleDeadline) {
                    --m_waitingCount;
                    answerAndLinger(w.descriptor, 408, "Request Timeout", lingering, later);
                    continue;
                }
                stillWaiting.push_back(std::move(w));
            }
            waiting.swap(stillWaiting);
            m_waitingCount = waiting.size();
            std::deque<std::unique_ptr<Sending>> stillSending;
            for (auto& a : sending) {
                const short events = entries[entry++].revents;
                const Sent sent = events ? pump(*a, later) : Sent::Partly;
                if (sent == Sent::Whole) {
                    ::shutdown(a->descriptor, SHUT_WR);
                    lingering.push_back({a->descriptor, later + LingerTime});
                    continue;
                }
                // A connection that fails, or takes its answer too slowly, is cut off.
                if (sent == Sent::Failed || later >= a->deadline || later >= a->idleDeadline) {
                    cutOff(a->descriptor);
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
        for (const auto& a : sending) ::close(a->descriptor);
        for (const auto& l : lingering) ::close(l.descriptor);
        std::lock_guard lock(m_mutex);
        for (int descriptor : m_admitted) ::close(descriptor);
        for (int descriptor : m_answered) ::close(descriptor);
        for (const auto& a : m_toSend) ::close(a->descriptor);
        m_admitted.clear();
        m_answered.clear();
        m_toSend.clear();
        m_waitingCount = 0;
        m_sendingCount = 0;
    }

    // Past the bounds of waiting connections and gathered bytes, the oldest are let go.
    void dropPastBounds(std::deque<Waiting>& waiting) const {
        uint64_t gathered = 0;
        for (const auto& w : waiting) gathered += w.bytes.size();
        while (!waiting.empty() &&
               (waiting.size() > m_limits.maxWaitingRequests || gathered > m_limits.maxGatheredBytes)) {
            gathered -= waiting.front().bytes.size();
            ::close(waiting.front().descriptor);
            waiting.pop_front();
        }
    }

    // Reads what has come; false once the connection is settled (handed to a worker, answered by the
    // gate, or closed), true while its request is still coming. A connection settled no longer counts as
    // waiting from before anything of it is seen outside (an answer, its close).
    bool gather(Waiting& w, std::vector<char>& piece, std::vector<Lingering>& lingering,
                Clock::time_point now) {
        for (;;) {
            // A body's bytes beyond its declared length are not read: they would be a second request.
            size_t want = piece.size();
            if (w.bodyStart > 0)
                want = size_t(std::min<uint64_t>(want, w.bodyStart + w.bodyLength - w.bytes.size()));
            const ssize_t got = ::recv(w.descriptor, piece.data(), want, 0);
            if (got < 0 && errno == EINTR) continue;
            if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return true;
            if (got <= 0) {
                --m_waitingCount;
                ::close(w.descriptor);
                return false;
            }
            const size_t searchFrom = w.bytes.size() < 3 ? 0 : w.bytes.size() - 3;
            w.bytes.append(piece.data(), size_t(got));
            if (w.bodyStart > 0) {
                w.idleDeadline = now + m_limits.bodyIdleTime;
                if (w.bytes.size() < w.bodyStart + w.bodyLength) continue;
                dispatch(w);
                return false;
            }
            const size_t end = w.bytes.find(HeadEnd, searchFrom);
            if (end != std::string::npos && end + 4 <= m_limits.maxHeadBytes) {
                const HeadVerdict verdict = judgeHead(std::string_view(w.bytes).substr(0, end + 4), m_limits);
                if (verdict.status != 0) {
                    --m_waitingCount;
                    answerAndLinger(w.descriptor, verdict.status, verdict.reason, lingering, now);
                    return false;
                }
                TakenFields taken = takeFields(std::string_view(w.bytes).substr(0, end + 4));
                std::string rest = w.bytes.substr(end + 4);
                w.bytes = std::move(taken.head);
                w.bodyStart = w.bytes.size();
                w.bodyLength = verdict.bodyLength;
                w.range = std::move(taken.range);
                // The library reads no more than the declared length: what came beyond it is let go.
                if (rest.size() > verdict.bodyLength) rest.resize(size_t(verdict.bodyLength));
                w.bytes += rest;
                if (rest.size() == verdict.bodyLength) {
                    dispatch(w);
                    return false;
                }
                if (taken.expectsContinue) {
                    // A small answer on a fresh connection: the socket's buffer takes it at once.
                    constexpr std::string_view Continue = "HTTP/1.1 100 Continue\r\n\r\n";
                    (void)::send(w.descriptor, Continue.data(), Continue.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
                }
                // The body is due at the floor rate after an idle time, and never later than its deadline.
                const auto atFloor = m_limits.bodyIdleTime +
                                     milliseconds(verdict.bodyLength * 1000 /
                                                  std::max<uint64_t>(1, m_limits.bodyFloorBytesPerSecond));
                w.deadline = now + std::min<milliseconds>(atFloor, m_limits.bodyDeadline);
                w.idleDeadline = now + m_limits.bodyIdleTime;
                continue;
            }
            if (w.bytes.size() > m_limits.maxHeadBytes) {
                --m_waitingCount;
                answerAndLinger(w.descriptor, 431, "Request Header Fields Too Large", lingering, now);
                return false;
            }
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

    void dispatch(Waiting& w) {
        --m_waitingCount;
        m_workers->enqueue([this, descriptor = w.descriptor, gathered = std::move(w.bytes),
                            range = std::move(w.range)]() mutable {
            serve(descriptor, std::move(gathered), std::move(range));
        });
    }

    // A worker: the library reads the request from the gathered bytes, routes it and writes its answer,
    // which goes out as far as the connection takes it at once; the gate sends the rest. Then the connection
    // lingers at the gate.
    void serve(int descriptor, std::string gathered, std::optional<std::string> range) {
        auto answer = std::make_unique<Sending>();
        answer->descriptor = descriptor;
        {
            GatedStream stream(descriptor, std::move(gathered), answer->out);
            bool closed = false;
            answerOnThisWorker = answer.get();
            // Ranges are left to the routes that send files, which know the file's length (the library
            // would answer any number of them, overlapping or not, from whatever a route sets).
            m_server.process_request(stream, true, closed, [&range](httplib::Request& request) {
                request.ranges.clear();
                if (range) request.headers.emplace("Range", *range);
            });
            answerOnThisWorker = nullptr;
        }
        const auto now = Clock::now();
        // Due at the floor rate after the idle time, however it is sent.
        answer->deadline = now + m_limits.writeTimeout +
                           milliseconds((answer->out.size() + answer->bodyLength) * 1000 /
                                        std::max<uint64_t>(1, m_limits.answerFloorBytesPerSecond));
        answer->idleDeadline = now + m_limits.writeTimeout;
        switch (pump(*answer, now)) {
            case Sent::Whole:
                ::shutdown(descriptor, SHUT_WR);
                admit(descriptor, true);
                return;
            case Sent::Failed:
                cutOff(descriptor);
                return;
            case Sent::Partly:
                send(std::move(answer));
                return;
        }
    }

    enum class Sent { Whole, Partly, Failed };

    // Sends what the connection takes now, taking the body's pieces from its provider as they are needed.
    Sent pump(Sending& answer, Clock::time_point now) const {
        for (;;) {
            if (answer.outAt == answer.out.size()) {
                answer.out.clear();
                answer.outAt = 0;
                if (answer.bodyAt >= answer.bodyLength || !answer.provider) return Sent::Whole;
                const uint64_t before = answer.bodyAt;
                httplib::DataSink sink;
                sink.write = [&answer](const char* bytes, size_t size) {
                    answer.out.append(bytes, size);
                    answer.bodyAt += size;
                    return true;
                };
                sink.is_writable = [] { return true; };
                sink.done = [] {};
                const size_t want =
                    size_t(std::min<uint64_t>(answer.bodyLength - answer.bodyAt, SendPieceBytes));
                // A provider that fails or gives nothing (a file cut short since its length went out): the
                // connection ends before the announced end.
                if (!answer.provider(size_t(answer.bodyAt), want, sink) || answer.bodyAt == before)
                    return Sent::Failed;
                // Never more than the announced length.
                if (answer.bodyAt > answer.bodyLength) {
                    answer.out.resize(answer.out.size() - size_t(answer.bodyAt - answer.bodyLength));
                    answer.bodyAt = answer.bodyLength;
                }
                continue;
            }
            const ssize_t put = ::send(answer.descriptor, answer.out.data() + answer.outAt,
                                       answer.out.size() - answer.outAt, MSG_DONTWAIT | MSG_NOSIGNAL);
            if (put > 0) {
                answer.outAt += size_t(put);
                answer.idleDeadline = now + m_limits.writeTimeout;
                continue;
            }
            if (put < 0 && errno == EINTR) continue;
            if (put < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return Sent::Partly;
            return Sent::Failed;
        }
    }

    GuardedServer& m_server;
    const RequestLimits m_limits;
    int m_wake;
    std::mutex m_mutex;
    bool m_closing = false;
    std::vector<int> m_admitted;
    std::vector<int> m_answered;
    std::vector<std::unique_ptr<Sending>> m_toSend;
    std::atomic<size_t> m_waitingCount{0};
    std::atomic<size_t> m_sendingCount{0};
    std::unique_ptr<httplib::ThreadPool> m_workers;
    std::thread m_thread;
};

GuardedServer::GuardedServer(RequestLimits limits)
    : m_gate(std::make_unique<Gate>(*this, std::move(limits))) {
    new_task_queue = [] { return new AtOnce; };
    httplib::Server::set_post_routing_handler(
        [this](const httplib::Request& request, httplib::Response& response) {
            if (m_postRouting) m_postRouting(request, response);
            Gate::takeBody(request, response);
        });
}

GuardedServer& GuardedServer::set_post_routing_handler(Handler handler) {
    m_postRouting = std::move(handler);
    return *this;
}

GuardedServer::~GuardedServer() {
    closeGate();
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

bool GuardedServer::process_and_close_socket(socket_t sock) {
    m_gate->admit(sock, false);
    return true;
}

}  // namespace tunavo::content
