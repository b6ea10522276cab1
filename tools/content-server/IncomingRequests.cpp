#include "tools/content-server/IncomingRequests.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string_view>

#include "tools/content-server/GateSockets.h"
#include "tools/content-server/RequestReading.h"
#include "tools/content-server/ServerLog.h"

namespace tunavo::content {

namespace {

using std::chrono::milliseconds;

// The most of a head looked at in one read.
constexpr size_t HeadPieceBytes = 16 * 1024;

// Of the waiting connections that `may` lets go, the one that has sent nothing for the longest (the end
// when none).
template <class Connections, class May>
auto idlestOf(Connections& waiting, May may) {
    auto idlest = waiting.end();
    for (auto it = waiting.begin(); it != waiting.end(); ++it) {
        if (may(*it) && (idlest == waiting.end() || it->lastHeard < idlest->lastHeard)) idlest = it;
    }
    return idlest;
}

}  // namespace

struct IncomingRequests::Waiting {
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

    bool isBody() const { return bodyStart > 0; }

    // What it counts against the bytes the gate holds: its head once and its body twice, once as it came
    // and once for what its route makes of it (a decoded field, a decoded sound), which is no larger: the
    // route works on the body in place (GuardedServer::gatheredBody), so that is what the server truly
    // holds. A body being read counts whole from its first byte: bodies each holding part of the room,
    // none with room to end, would wait for one another for ever.
    uint64_t wholeCharge() const { return bodyStart + 2 * bodyLength; }
    uint64_t charge() const {
        if (roomTaken) return wholeCharge();
        const uint64_t body = isBody() ? bytes.size() - bodyStart : 0;
        return bytes.size() + body;
    }

    // Appends to its bytes, growing them by a quarter at a time at the most (and never past the request's
    // declared end), so what they hold stays close to what came.
    void append(const char* more, size_t size) {
        if (bytes.size() + size > bytes.capacity()) {
            size_t want = std::max(bytes.size() + size, bytes.size() + bytes.size() / 4);
            if (isBody()) want = std::min<size_t>(want, size_t(bodyStart + bodyLength));
            bytes.reserve(std::max(want, bytes.size() + size));
        }
        bytes.append(more, size);
    }
};

IncomingRequests::IncomingRequests(const RequestLimits& limits) : m_limits(limits), m_piece(HeadPieceBytes) {}

IncomingRequests::~IncomingRequests() {
    closeAll();
}

void IncomingRequests::closeAll() {
    for (const auto& w : m_waiting) ::close(w.descriptor);
    m_waiting.clear();
    m_waitingCount = 0;
    m_gatheringBytes = 0;
}

void IncomingRequests::admit(int descriptor, Clock::time_point now) {
    ::fcntl(descriptor, F_SETFL, ::fcntl(descriptor, F_GETFL) | O_NONBLOCK);
    m_waiting.push_back(Waiting{descriptor, bookOf(descriptor), now + m_limits.headDeadline, now, {}});
    m_waitingCount = m_waiting.size();
}

// The book of a connection's client (its peer address), made on its first connection and let go with its
// last request or answer.
std::shared_ptr<ClientBook> IncomingRequests::bookOf(int descriptor) {
    std::string ip;
    int port = 0;
    socketAddress(descriptor, true, ip, port);
    auto& book = m_clients[ip];
    if (!book) book = std::make_shared<ClientBook>();
    return book;
}

void IncomingRequests::beginTurn(Clock::time_point now) {
    std::erase_if(m_clients, [](const auto& entry) { return entry.second.use_count() == 1; });
    m_waitingCount = m_waiting.size();
    // While the requests held fill the bound, in all or for their client, bodies wait in the system: their
    // clients are not charged for the pause.
    uint64_t gathering = 0;
    for (auto& [ip, book] : m_clients) book->bytesThisTurn = book->held;
    for (const auto& w : m_waiting) {
        gathering += w.charge();
        w.book->bytesThisTurn += w.charge();
    }
    m_gatheringBytes = gathering;
    m_inUse = gathering + m_heldBytes;
    for (auto& w : m_waiting) {
        const bool paused = w.isBody() && !hasRoomForBody(w);
        if (paused && !w.pausedSince) w.pausedSince = now;
        if (!paused && w.pausedSince) {
            // The pause was the gate's: the body's deadlines move on by it.
            w.deadline += now - *w.pausedSince;
            w.idleDeadline = now + m_limits.bodyIdleTime;
            w.pausedSince.reset();
        }
    }
}

void IncomingRequests::watch(std::vector<pollfd>& entries) const {
    for (const auto& w : m_waiting) entries.push_back({w.descriptor, short(w.pausedSince ? 0 : POLLIN), 0});
}

IncomingRequests::Clock::time_point IncomingRequests::nextDeadline(Clock::time_point now) const {
    // Past a bound, what has come is read at once, and then the connection to let go is chosen.
    if (connectionToLetGo() != m_waiting.end()) return now;
    auto next = Clock::time_point::max();
    for (const auto& w : m_waiting) {
        if (!w.pausedSince) next = std::min({next, w.deadline, w.idleDeadline});
    }
    return next;
}

IncomingRequests::Settled IncomingRequests::handle(const pollfd* polled, Clock::time_point now) {
    Settled settled;
    std::vector<Waiting> stillWaiting;
    for (size_t i = 0; i < m_waiting.size(); ++i) {
        Waiting& w = m_waiting[i];
        if (polled[i].revents && !gather(w, settled, now)) continue;
        if (!w.pausedSince && (now >= w.deadline || now >= w.idleDeadline)) {
            refuse(w, 408, "Request Timeout", settled);
            continue;
        }
        stillWaiting.push_back(std::move(w));
    }
    m_waiting.swap(stillWaiting);
    dropPastBounds();
    m_waitingCount = m_waiting.size();
    return settled;
}

// Whether a body may be read now: it has its room, or the bytes held leave room for it whole, in what
// bodies may fill and in its client's share.
bool IncomingRequests::hasRoomForBody(const Waiting& w) const {
    if (w.roomTaken) return true;
    const uint64_t more = w.wholeCharge() - w.charge();
    return m_inUse + more <= m_limits.bodyRoom() &&
           w.book->bytesThisTurn + more <= m_limits.maxBytesPerClient;
}

// A body takes its room whole before its first byte is read (counted at once, so the next body of the same
// turn sees it taken), and the bytes to hold it.
void IncomingRequests::takeRoom(Waiting& w) {
    const uint64_t more = w.wholeCharge() - w.charge();
    m_inUse += more;
    w.book->bytesThisTurn += more;
    w.roomTaken = true;
    w.bytes.reserve(size_t(w.bodyStart + w.bodyLength));
}

// Reads what has come; false once the connection is settled (complete, refused or closed), true while its
// request is still coming. A connection settled no longer counts as waiting from before anything of it is
// seen outside (an answer, its close).
bool IncomingRequests::gather(Waiting& w, Settled& settled, Clock::time_point now) {
    size_t bodyTaken = 0;
    for (;;) {
        // A body's bytes beyond its declared length are not read: they would be a second request. While the
        // requests held leave no room for it whole, a body waits; one being read is read up to a turn's
        // share at a time.
        size_t want = m_piece.size();
        if (w.isBody()) {
            if (!hasRoomForBody(w)) {
                // Its room taken by others within this turn: it waits, uncharged, as the gate's pause.
                if (!w.pausedSince) w.pausedSince = now;
                return true;
            }
            if (!w.roomTaken) takeRoom(w);
            want = size_t(
                std::min<uint64_t>(w.bodyStart + w.bodyLength - w.bytes.size(), TurnBytes - bodyTaken));
            if (want == 0) return true;
        }
        // A head is looked at before it is taken, so the body bytes that came with it stay in the system
        // until there is room for them. A body is read where it is kept.
        const bool head = !w.isBody();
        const size_t before = w.bytes.size();
        if (!head) w.bytes.resize(before + want);
        ssize_t got =
            ::recv(w.descriptor, head ? m_piece.data() : w.bytes.data() + before, want, head ? MSG_PEEK : 0);
        const int error = errno;
        if (!head) w.bytes.resize(before + size_t(std::max<ssize_t>(got, 0)));
        if (got < 0 && error == EINTR) continue;
        if (got < 0 && (error == EAGAIN || error == EWOULDBLOCK)) return true;
        if (got <= 0) {
            --m_waitingCount;
            ::close(w.descriptor);
            return false;
        }
        w.lastHeard = now;
        if (!head) {
            // Its room was taken whole: what it reads is counted already.
            bodyTaken += size_t(got);
            w.idleDeadline = now + m_limits.bodyIdleTime;
            if (w.bytes.size() < w.bodyStart + w.bodyLength) continue;
            settle(w, settled);
            return false;
        }
        w.append(m_piece.data(), size_t(got));
        const HeadScan scan = scanHead(w.bytes, w.scanned);
        if (scan.kind == HeadScan::Kind::Complete) w.bytes.resize(std::max(before, scan.end));
        got = ::recv(w.descriptor, m_piece.data(), w.bytes.size() - before, 0);
        if (got != ssize_t(w.bytes.size() - before)) {
            --m_waitingCount;
            ::close(w.descriptor);
            return false;
        }
        m_inUse += uint64_t(got);
        w.book->bytesThisTurn += uint64_t(got);
        if (scan.kind == HeadScan::Kind::Malformed) {
            refuse(w, 400, "Bad Request", settled);
            return false;
        }
        if (scan.kind == HeadScan::Kind::Complete && scan.end <= m_limits.maxHeadBytes) {
            if (!headIsComplete(w, scan.end, settled, now)) return false;
            continue;
        }
        if (w.bytes.size() > m_limits.maxHeadBytes) {
            refuse(w, 431, "Request Header Fields Too Large", settled);
            return false;
        }
        // A CR at the end may be followed by its LF: it is read again.
        w.scanned = w.bytes.size() - 1;
    }
}

// The head has come whole: judged, its fields taken out, a place among the answers under way taken; then
// its body is due. False once the connection is settled.
bool IncomingRequests::headIsComplete(Waiting& w, size_t headEnd, Settled& settled, Clock::time_point now) {
    const HeadVerdict verdict = judgeHead(std::string_view(w.bytes).substr(0, headEnd), m_limits);
    if (verdict.status != 0) {
        refuse(w, verdict.status, verdict.reason, settled);
        return false;
    }
    // A place among the answers under way, before any of the body is read: a server (or a client) at its
    // bound answers the newcomer at once rather than cut an answer off.
    if (m_answersUnderWay >= m_limits.maxSendingAnswers || w.book->answers >= m_limits.maxAnswersPerClient) {
        refuse(w, 503, "Service Unavailable", settled);
        return false;
    }
    w.slot = std::make_shared<AnswerSlot>(w.book, m_answersUnderWay);
    TakenFields taken = takeFields(std::string_view(w.bytes).substr(0, headEnd));
    w.longFields = std::move(taken.longFields);
    std::string rest = w.bytes.substr(headEnd);
    w.bytes = std::move(taken.head);
    w.bodyStart = w.bytes.size();
    w.bodyLength = verdict.bodyLength;
    w.range = std::move(taken.range);
    // The library reads no more than the declared length: what came beyond it is let go.
    if (rest.size() > verdict.bodyLength) rest.resize(size_t(verdict.bodyLength));
    w.append(rest.data(), rest.size());
    if (rest.size() == verdict.bodyLength) {
        settle(w, settled);
        return false;
    }
    if (taken.expectsContinue) {
        // A small answer on a fresh connection: the socket's buffer takes it at once.
        constexpr std::string_view Continue = "HTTP/1.1 100 Continue\r\n\r\n";
        (void)::send(w.descriptor, Continue.data(), Continue.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
    }
    // The body is due at the floor rate after an idle time, however long it is.
    const auto atFloor =
        m_limits.bodyIdleTime +
        milliseconds(verdict.bodyLength * 1000 / std::max<uint64_t>(1, m_limits.bodyFloorBytesPerSecond));
    w.deadline = now + atFloor;
    w.idleDeadline = now + m_limits.bodyIdleTime;
    return true;
}

// A complete request goes to a worker; its bytes count as held until its worker is done with them.
void IncomingRequests::settle(Waiting& w, Settled& settled) {
    --m_waitingCount;
    auto held = std::make_shared<HeldBytes>(w.book, m_heldBytes, w.charge());
    settled.complete.push_back({w.descriptor, std::move(w.bytes), w.bodyStart, w.bodyLength,
                                std::move(w.range), std::move(w.longFields), std::move(w.slot),
                                std::move(held)});
}

void IncomingRequests::refuse(Waiting& w, int status, const char* reason, Settled& settled) {
    --m_waitingCount;
    settled.refused.push_back({w.descriptor, status, reason});
}

size_t IncomingRequests::letIdleGo(size_t most) {
    size_t freed = 0;
    while (freed < most) {
        const auto idlest = idlestOf(m_waiting, [](const Waiting& w) { return w.bytes.empty(); });
        if (idlest == m_waiting.end()) break;
        ::close(idlest->descriptor);
        m_waiting.erase(idlest);
        ++freed;
    }
    m_waitingCount = m_waiting.size();
    return freed;
}

// Which waiting connection is to be let go, if any: past the bound of waiting connections, one of the
// client with the most of them; past the bytes held, one of the client holding the most; else one of a
// client past its own share of waiting connections. Of that client, the one that has sent nothing for the
// longest. A body that has taken its room is never let go for the bytes: its room was within the bound, so
// what came past it is heads, and heads go.
std::vector<IncomingRequests::Waiting>::const_iterator IncomingRequests::connectionToLetGo() const {
    struct Held {
        size_t connections = 0;
        uint64_t bytes = 0;
        bool hasHead = false;  // a connection that may go for the bytes
    };
    std::map<ClientBook*, Held> perClient;
    uint64_t gathered = 0;
    for (const auto& w : m_waiting) {
        Held& held = perClient[w.book.get()];
        ++held.connections;
        held.bytes += w.charge();
        held.hasHead = held.hasHead || !w.roomTaken;
        gathered += w.charge();
    }
    for (auto& [book, held] : perClient) held.bytes += book->held;
    ClientBook* chosen = nullptr;
    const bool forBytes =
        m_waiting.size() <= m_limits.maxWaitingRequests && gathered + m_heldBytes > m_limits.maxGatheredBytes;
    if (m_waiting.size() > m_limits.maxWaitingRequests) {
        for (const auto& [book, held] : perClient) {
            if (!chosen || held.connections > perClient.at(chosen).connections) chosen = book;
        }
    } else if (forBytes) {
        for (const auto& [book, held] : perClient) {
            if (held.hasHead && (!chosen || held.bytes > perClient.at(chosen).bytes)) chosen = book;
        }
    } else {
        for (const auto& [book, held] : perClient) {
            if (held.connections > m_limits.maxWaitingPerClient) chosen = book;
        }
    }
    if (!chosen) return m_waiting.end();
    return idlestOf(m_waiting,
                    [&](const Waiting& w) { return w.book.get() == chosen && !(forBytes && w.roomTaken); });
}

// Past a bound, connections are let go (connectionToLetGo) until every bound holds. Complete requests are no
// longer waiting and are never let go.
void IncomingRequests::dropPastBounds() {
    size_t dropped = 0;
    for (auto letGo = connectionToLetGo(); letGo != m_waiting.end(); letGo = connectionToLetGo()) {
        ::close(letGo->descriptor);
        m_waiting.erase(letGo);
        ++dropped;
    }
    if (dropped > 0)
        serverLogf("Content server: let go of %zu waiting connections past the gate's bounds", dropped);
}

}  // namespace tunavo::content
