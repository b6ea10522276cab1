#include "tools/content-server/IncomingRequests.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string_view>

#include "tools/content-server/GateSockets.h"
#include "tools/content-server/RequestReading.h"
#include "tools/content-server/ServerLog.h"

namespace tunavo::content {

namespace {

using std::chrono::milliseconds;

// The most of a head looked at in one read, and of a body read at once on its way to its file.
constexpr size_t HeadPieceBytes = 16 * 1024;
constexpr size_t BodyPieceBytes = 64 * 1024;
// The most of all bodies read in one turn: a turn copies what it reads to the bodies' files, so hundreds of
// uploads sent flat out would make each turn tens of milliseconds long, a wait for every other connection
// (a head that came, an answer to send). Past it, the bodies still to be read wait for the next turn, which
// begins with them.
constexpr size_t TurnBodyBytes = 2 * 1024 * 1024;
// The send buffer asked for each connection (the system doubles it for its own books): a fast client on
// loopback still takes some gigabytes a second through it.
constexpr int AnswerSendBufferBytes = 128 * 1024;
// A body on its way to a file wakes the gate once this much of it has come (or the rest, when less), not for
// each packet: sixty slow uploaders sending 165 bytes at a time woke it 6,000 times a second (half a
// processor). A body that pauses below it is read at its idle time all the same, so the pause it may take
// is unchanged.
constexpr int BodyWakeBytes = 16 * 1024;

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

// Of the clients holding any of one kind (answer places, disk): how many, `self` counted among them, and
// the one holding the most (none when no client holds any).
struct Holders {
    size_t count = 0;
    ClientBook* most = nullptr;
};
template <class Amount>
Holders holdersOf(const std::map<std::string, std::shared_ptr<ClientBook>>& clients,
                  std::atomic<Amount> ClientBook::*held, const ClientBook& self) {
    Holders holders;
    holders.count = (self.*held) == 0 ? 1 : 0;
    for (const auto& [ip, book] : clients) {
        const Amount amount = (*book).*held;
        if (amount == 0) continue;
        ++holders.count;
        if (!holders.most || amount > holders.most->*held) holders.most = book.get();
    }
    return holders;
}

// A body its file could not take: a disk that is full or refuses a file that large (507, the client may
// try again later or send less), or another failure of the system (503).
IncomingRequests::Refusal unkeptBody(int error) {
    serverLogf("Content server: a body could not be kept: %s", std::strerror(error));
    if (error == ENOSPC || error == EDQUOT || error == EFBIG) return {507, "Insufficient Storage"};
    return {503, "Service Unavailable"};
}

}  // namespace

struct IncomingRequests::Waiting {
    int descriptor;
    std::shared_ptr<ClientBook> book;
    Clock::time_point deadline;   // the head's, then the body's
    Clock::time_point lastHeard;  // when it last sent something (or came)
    std::string bytes;            // the head, then a body kept in memory
    size_t scanned = 0;           // how far the head has been read for its end
    // Once the head is complete: where the body starts and how long it is, how much of it has come, and
    // when it must next send.
    size_t bodyStart = 0;
    uint64_t bodyLength = 0;
    uint64_t bodyCome = 0;
    Clock::time_point idleDeadline = Clock::time_point::max();
    std::optional<std::string> range;
    std::vector<std::pair<std::string, std::string>> longFields;
    uint64_t longFieldBytes = 0;
    std::shared_ptr<AnswerSlot> slot;
    std::shared_ptr<BodyFile> bodyFile;  // a body past the memory buffer
    std::shared_ptr<HeldBytes> disk;     // and the disk it takes
    int wakeBytes = 1;                   // what of the body must have come for the gate to wake
    // Settled within this turn (complete, refused or closed), or let go for a client holding less.
    bool settled = false;
    bool givenWay = false;

    bool isBody() const { return bodyStart > 0; }

    // What it holds in memory: its head (the long fields taken out of it too) and a body kept in memory,
    // whole from its head on.
    uint64_t charge() const { return bytes.size() + longFieldBytes; }

    // Appends to its bytes, growing them by a quarter at a time at the most, so what they hold stays close
    // to what came.
    void append(const char* more, size_t size) {
        if (bytes.size() + size > bytes.capacity())
            bytes.reserve(std::max(bytes.size() + size, bytes.size() + bytes.size() / 4));
        bytes.append(more, size);
    }
};

IncomingRequests::IncomingRequests(const RequestLimits& limits)
    : m_limits(limits), m_piece(HeadPieceBytes), m_bodyPiece(BodyPieceBytes) {}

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
    // What the system holds of an answer its client has not taken is bounded: left to itself it grows a
    // send buffer to 4 MB, so a thousand unread answers of a 2 MB file held 2 GB of the system's memory for
    // connections, past the point where it starts dropping every connection's packets (each then sent
    // again a fifth of a second later).
    if (::setsockopt(descriptor, SOL_SOCKET, SO_SNDBUF, &AnswerSendBufferBytes,
                     sizeof AnswerSendBufferBytes) != 0 &&
        !m_sendBufferRefused) {
        m_sendBufferRefused = true;
        serverLogf("Content server: a connection's send buffer keeps the system's size: %s",
                   std::strerror(errno));
    }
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

void IncomingRequests::beginTurn() {
    std::erase_if(m_clients, [](const auto& entry) { return entry.second.use_count() == 1; });
    m_waitingCount = m_waiting.size();
    uint64_t gathering = 0;
    for (auto& [ip, book] : m_clients) book->bytesThisTurn = book->held;
    for (const auto& w : m_waiting) {
        gathering += w.charge();
        w.book->bytesThisTurn += w.charge();
    }
    m_gatheringBytes = gathering;
    m_inUse = gathering + m_heldBytes;
}

void IncomingRequests::watch(std::vector<pollfd>& entries) const {
    for (const auto& w : m_waiting) entries.push_back({w.descriptor, POLLIN | POLLRDHUP, 0});
}

IncomingRequests::Clock::time_point IncomingRequests::nextDeadline(Clock::time_point now) const {
    // Past a bound, what has come is read at once, and then the connection to let go is chosen.
    if (connectionToLetGo() != m_waiting.end()) return now;
    auto next = Clock::time_point::max();
    for (const auto& w : m_waiting) next = std::min({next, w.deadline, w.idleDeadline});
    return next;
}

IncomingRequests::Settled IncomingRequests::handle(const pollfd* polled, Clock::time_point now) {
    Settled settled;
    // A connection that gives way to another client's is answered 503 and its place, or its disk, is
    // another's at once; one before it in the order may give way after its turn in this loop, so a second
    // pass ends those.
    const auto giveWay = [&](Waiting& w) {
        if (w.settled || !(w.givenWay || (w.slot && w.slot->givenUp()))) return false;
        refuse(w, 503, "Service Unavailable", settled);
        return true;
    };
    m_turnBodyBytesLeft = TurnBodyBytes;
    const size_t count = m_waiting.size();
    const size_t first = count == 0 ? 0 : m_firstBodyToRead % count;
    m_firstBodyToRead = 0;
    for (size_t k = 0; k < count; ++k) {
        const size_t i = (first + k) % count;
        Waiting& w = m_waiting[i];
        if (giveWay(w)) continue;
        if (polled[i].revents && w.isBody() && m_turnBodyBytesLeft == 0) {
            // The turn's reading is done: this body and those after it come first next turn.
            if (m_firstBodyToRead == 0) m_firstBodyToRead = i + 1;
        } else if (polled[i].revents && !gather(w, settled, now)) {
            w.settled = true;
            continue;
        }
        if (giveWay(w)) continue;
        // A body that wakes the gate only once a piece has come is read at its idle time, whatever came.
        if (now >= w.idleDeadline && now < w.deadline && w.wakeBytes > 1 && !gather(w, settled, now)) {
            w.settled = true;
            continue;
        }
        if (now >= w.deadline || now >= w.idleDeadline) refuse(w, 408, "Request Timeout", settled);
    }
    for (auto& w : m_waiting) {
        giveWay(w);
        if (w.settled) release(w);
    }
    // Where the next turn's reading begins, counted among those that stay.
    if (m_firstBodyToRead > 0) {
        const size_t at = m_firstBodyToRead - 1;
        m_firstBodyToRead = size_t(std::count_if(m_waiting.begin(), m_waiting.begin() + ptrdiff_t(at),
                                                 [](const Waiting& w) { return !w.settled; }));
    }
    std::erase_if(m_waiting, [](const Waiting& w) { return w.settled; });
    dropPastBounds();
    m_waitingCount = m_waiting.size();
    settled.released = std::move(m_released);
    m_released.clear();
    return settled;
}

// Reads what has come; false once the connection is settled (complete, refused or closed), true while its
// request is still coming. A connection settled no longer counts as waiting from before anything of it is
// seen outside (an answer, its close).
bool IncomingRequests::gather(Waiting& w, Settled& settled, Clock::time_point now) {
    // One that gave way has nothing left to read into: the turn answers it.
    if (w.givenWay) return true;
    for (;;) {
        if (w.isBody()) return gatherBody(w, settled, now);
        // A head is looked at before it is taken, so the body bytes that came with it stay in the system
        // until the head is judged.
        const size_t before = w.bytes.size();
        ssize_t got = ::recv(w.descriptor, m_piece.data(), m_piece.size(), MSG_PEEK);
        const int error = errno;
        if (got < 0 && error == EINTR) continue;
        if (got < 0 && (error == EAGAIN || error == EWOULDBLOCK)) return true;
        if (got <= 0) {
            --m_waitingCount;
            ::close(w.descriptor);
            return false;
        }
        w.lastHeard = now;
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

// Reads what has come of a body, one piece a turn at the most (so the gate turns to every other connection
// between two pieces of an upload sent flat out, and a turn over 200 uploads stays short): into memory, or
// through the piece to its file. Bytes beyond its declared length are not read: they would be a second
// request.
bool IncomingRequests::gatherBody(Waiting& w, Settled& settled, Clock::time_point now) {
    size_t taken = 0;
    const size_t most = std::min(BodyPieceBytes, std::max<size_t>(m_turnBodyBytesLeft, 1));
    while (w.bodyCome < w.bodyLength && taken < most) {
        const size_t want = size_t(std::min<uint64_t>(w.bodyLength - w.bodyCome, most - taken));
        BodyFile::Received got;
        if (w.bodyFile) {
            got = w.bodyFile->receive(w.descriptor, want, m_bodyPiece.data());
        } else {
            got.bytes = ::recv(w.descriptor, w.bytes.data() + w.bodyStart + w.bodyCome, want, 0);
            got.socketError = got.bytes < 0 ? errno : 0;
        }
        if (got.fileFailed) {
            const Refusal refusal = unkeptBody(w.bodyFile->error());
            refuse(w, refusal.status, refusal.reason, settled);
            return false;
        }
        if (got.bytes < 0 && got.socketError == EINTR) continue;
        if (got.bytes < 0 && (got.socketError == EAGAIN || got.socketError == EWOULDBLOCK)) {
            wakeForPieces(w);
            return true;
        }
        if (got.bytes <= 0) {
            --m_waitingCount;
            ::close(w.descriptor);
            return false;
        }
        w.lastHeard = now;
        w.idleDeadline = now + m_limits.bodyIdleTime;
        w.bodyCome += uint64_t(got.bytes);
        taken += size_t(got.bytes);
        m_turnBodyBytesLeft -= std::min(m_turnBodyBytesLeft, size_t(got.bytes));
    }
    if (w.bodyCome < w.bodyLength) {
        wakeForPieces(w);
        return true;
    }
    settle(w, settled);
    return false;
}

// A body on its way to its file wakes the gate once BodyWakeBytes of it (or its rest) has come.
void IncomingRequests::wakeForPieces(Waiting& w) {
    if (!w.bodyFile || m_wakeBytesRefused) return;
    const int wanted = int(std::min<uint64_t>(BodyWakeBytes, w.bodyLength - w.bodyCome));
    if (wanted == w.wakeBytes) return;
    if (::setsockopt(w.descriptor, SOL_SOCKET, SO_RCVLOWAT, &wanted, sizeof wanted) != 0) {
        // The system wakes the gate for every packet instead: the same verdicts, more turns.
        m_wakeBytesRefused = true;
        serverLogf("Content server: bodies wake the gate for every packet: %s", std::strerror(errno));
        return;
    }
    w.wakeBytes = wanted;
}

// The head has come whole: judged, its fields taken out, an answer place and the body's room taken; then
// its body is due. False once the connection is settled.
bool IncomingRequests::headIsComplete(Waiting& w, size_t headEnd, Settled& settled, Clock::time_point now) {
    const HeadVerdict verdict = judgeHead(std::string_view(w.bytes).substr(0, headEnd), m_limits);
    if (verdict.status != 0) {
        refuse(w, verdict.status, verdict.reason, settled);
        return false;
    }
    TakenFields taken = takeFields(std::string_view(w.bytes).substr(0, headEnd));
    w.longFields = std::move(taken.longFields);
    for (const auto& [name, value] : w.longFields) w.longFieldBytes += name.size() + value.size();
    std::string rest = w.bytes.substr(headEnd);
    w.bytes = std::move(taken.head);
    w.bodyStart = w.bytes.size();
    w.bodyLength = verdict.bodyLength;
    w.range = std::move(taken.range);
    // A place among the answers and the body's room, before any of the body is read: a server (or a
    // client) at its bound answers the newcomer at once rather than keep it waiting.
    if (!takePlace(w)) {
        refuse(w, 503, "Service Unavailable", settled);
        return false;
    }
    if (const Refusal noRoom = takeDisk(w); noRoom.status != 0) {
        refuse(w, noRoom.status, noRoom.reason, settled);
        return false;
    }
    if (!w.bodyFile) w.bytes.reserve(size_t(w.bodyStart + w.bodyLength));
    // The library reads no more than the declared length: what came beyond it is let go.
    if (rest.size() > verdict.bodyLength) rest.resize(size_t(verdict.bodyLength));
    if (w.bodyFile) {
        if (!w.bodyFile->append(rest.data(), rest.size())) {
            const Refusal refusal = unkeptBody(w.bodyFile->error());
            refuse(w, refusal.status, refusal.reason, settled);
            return false;
        }
    } else {
        w.bytes.append(rest);
        w.bytes.resize(size_t(w.bodyStart + w.bodyLength));
    }
    w.bodyCome = rest.size();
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
    wakeForPieces(w);
    return true;
}

// An answer place for the request: within its client's share, and within the bound in all, where a client
// holding fewer places than its fair share (the bound over the clients holding any, itself among them)
// takes the oldest place of the client holding the most. False when there is none for it.
bool IncomingRequests::takePlace(Waiting& w) {
    if (w.book->answers >= m_limits.maxAnswerPlacesPerClient) return false;
    if (m_answerPlaces >= m_limits.maxAnswerPlaces) {
        const Holders holders = holdersOf(m_clients, &ClientBook::answers, *w.book);
        ClientBook* const most = holders.most;
        const size_t fairShare = m_limits.maxAnswerPlaces / holders.count;
        if (w.book->answers >= fairShare || !most || most == w.book.get() ||
            most->answers <= w.book->answers + 1 || !AnswerSlot::giveBackOldest(*most))
            return false;
    }
    w.slot = std::make_shared<AnswerSlot>(w.book, m_answerPlaces);
    return true;
}

// A body past the memory buffer takes its declared length of disk and a temporary file: within its
// client's share, and within the bound in all, where a client holding less than its fair share (the bound
// over the clients holding any, itself among them) takes the room of the oldest bodies still coming of the
// client holding the most; and the body's folder must have that much free. The refusal when there is no
// room for it (status 0 when there is).
IncomingRequests::Refusal IncomingRequests::takeDisk(Waiting& w) {
    constexpr Refusal Busy{503, "Service Unavailable"};
    if (w.bodyLength <= m_limits.bodyMemoryBytes) return {};
    if (w.book->disk + w.bodyLength > m_limits.maxBodyDiskPerClient) return Busy;
    while (m_diskBytes + w.bodyLength > m_limits.maxBodyDiskBytes) {
        const Holders holders = holdersOf(m_clients, &ClientBook::disk, *w.book);
        ClientBook* const most = holders.most;
        if (!most || most == w.book.get() ||
            w.book->disk + w.bodyLength > m_limits.maxBodyDiskBytes / holders.count)
            return Busy;
        // Its oldest body still coming gives way (one on a worker is nearly done: it is not cut).
        auto oldest = std::find_if(m_waiting.begin(), m_waiting.end(), [most](const Waiting& other) {
            return !other.settled && !other.givenWay && other.book.get() == most && other.disk;
        });
        if (oldest == m_waiting.end()) return Busy;
        oldest->givenWay = true;
        oldest->disk.reset();
        release(*oldest);
    }
    auto file = std::make_shared<BodyFile>(m_limits.bodyFolder);
    if (!file->isValid()) {
        serverLogf("Content server: no file for a body: %s", std::strerror(file->error()));
        return Busy;
    }
    // A disk with less free than the body is told at once, not once the client has sent what fits.
    if (const uint64_t free =
            m_limits.bodyFolderFreeBytes ? m_limits.bodyFolderFreeBytes() : file->freeBytes();
        free < w.bodyLength) {
        serverLogf("Content server: a body of %llu bytes refused: %llu bytes free for bodies",
                   static_cast<unsigned long long>(w.bodyLength), static_cast<unsigned long long>(free));
        return {507, "Insufficient Storage"};
    }
    w.bodyFile = std::move(file);
    w.disk = std::make_shared<HeldBytes>(w.book, &ClientBook::disk, m_diskBytes, w.bodyLength);
    return {};
}

// A complete request goes to a worker; its bytes count as held until its worker is done with them.
void IncomingRequests::settle(Waiting& w, Settled& settled) {
    --m_waitingCount;
    auto held = std::make_shared<HeldBytes>(w.book, &ClientBook::held, m_heldBytes, w.charge());
    settled.complete.push_back({w.descriptor, std::move(w.bytes), w.bodyStart, w.bodyLength,
                                std::move(w.bodyFile), std::move(w.range), std::move(w.longFields),
                                std::move(w.slot), std::move(held), std::move(w.disk)});
}

void IncomingRequests::refuse(Waiting& w, int status, const char* reason, Settled& settled) {
    --m_waitingCount;
    w.settled = true;
    // What it held is given back with the answer: its place and its disk are another's at once.
    w.slot.reset();
    w.disk.reset();
    release(w);
    settled.refused.push_back({w.descriptor, status, reason});
}

// A body's file is closed on a worker, not on the gate's thread: closing an unlinked file frees its pages
// there and then (some milliseconds for a few megabytes), and sixty slow bodies ending at once held every
// connection waiting for a turn of some 60 ms.
void IncomingRequests::release(Waiting& w) {
    if (w.bodyFile) m_released.push_back(std::move(w.bodyFile));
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
// longest. A body being read is never let go for the bytes: what it holds in memory is its buffer, within
// the bound from its start, so what came past it is heads, and heads go.
std::vector<IncomingRequests::Waiting>::const_iterator IncomingRequests::connectionToLetGo() const {
    // Within every bound (as nearly always, and looked at twice a turn), nothing is to go: found without
    // counting each client's.
    if (m_waiting.size() <= std::min(m_limits.maxWaitingRequests, m_limits.maxWaitingPerClient)) {
        uint64_t bytes = m_heldBytes;
        for (const auto& w : m_waiting) bytes += w.charge();
        if (bytes <= m_limits.maxGatheredBytes) return m_waiting.end();
    }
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
        held.hasHead = held.hasHead || !w.isBody();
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
                    [&](const Waiting& w) { return w.book.get() == chosen && !(forBytes && w.isBody()); });
}

// Past a bound, connections are let go until every bound holds, each as connectionToLetGo would choose it
// then. The counts are made once and kept as connections go, each client's connections in order of the
// time they last sent something, so letting many go in one turn (thousands coming at once) costs one pass
// over the connections and one over the clients for each, never a pass over every connection for each.
// Complete requests are no longer waiting and are never let go.
void IncomingRequests::dropPastBounds() {
    if (connectionToLetGo() == m_waiting.end()) return;
    struct Held {
        std::vector<size_t> connections;  // indices into m_waiting, the idlest first
        size_t next = 0;                  // the first of them perhaps not yet let go
        size_t left = 0;
        size_t headsLeft = 0;  // connections that may go for the bytes
        uint64_t bytes = 0;
    };
    std::map<ClientBook*, Held> perClient;
    uint64_t gathered = 0;
    for (size_t i = 0; i < m_waiting.size(); ++i) {
        const Waiting& w = m_waiting[i];
        Held& held = perClient[w.book.get()];
        held.connections.push_back(i);
        ++held.left;
        held.headsLeft += w.isBody() ? 0 : 1;
        held.bytes += w.charge();
        gathered += w.charge();
    }
    for (auto& [book, held] : perClient) {
        held.bytes += book->held;
        std::stable_sort(held.connections.begin(), held.connections.end(), [this](size_t a, size_t b) {
            return m_waiting[a].lastHeard < m_waiting[b].lastHeard;
        });
    }
    std::vector<bool> letGo(m_waiting.size(), false);
    size_t waiting = m_waiting.size();
    size_t dropped = 0;
    for (;;) {
        ClientBook* chosen = nullptr;
        const bool forBytes =
            waiting <= m_limits.maxWaitingRequests && gathered + m_heldBytes > m_limits.maxGatheredBytes;
        if (waiting > m_limits.maxWaitingRequests) {
            for (const auto& [book, held] : perClient) {
                if (!chosen || held.left > perClient.at(chosen).left) chosen = book;
            }
        } else if (forBytes) {
            for (const auto& [book, held] : perClient) {
                if (held.headsLeft > 0 && (!chosen || held.bytes > perClient.at(chosen).bytes)) chosen = book;
            }
        } else {
            for (const auto& [book, held] : perClient) {
                if (held.left > m_limits.maxWaitingPerClient) chosen = book;
            }
        }
        if (!chosen) break;
        Held& held = perClient.at(chosen);
        while (held.next < held.connections.size() && letGo[held.connections[held.next]]) ++held.next;
        size_t at = held.next;
        while (at < held.connections.size() &&
               (letGo[held.connections[at]] || (forBytes && m_waiting[held.connections[at]].isBody())))
            ++at;
        if (at == held.connections.size()) break;
        const size_t index = held.connections[at];
        const Waiting& w = m_waiting[index];
        ::close(w.descriptor);
        letGo[index] = true;
        --waiting;
        --held.left;
        held.headsLeft -= w.isBody() ? 0 : 1;
        held.bytes -= w.charge();
        gathered -= w.charge();
        ++dropped;
    }
    size_t kept = 0;
    for (size_t i = 0; i < m_waiting.size(); ++i) {
        if (letGo[i]) {
            release(m_waiting[i]);
            continue;
        }
        if (kept != i) m_waiting[kept] = std::move(m_waiting[i]);
        ++kept;
    }
    m_waiting.erase(m_waiting.begin() + ptrdiff_t(kept), m_waiting.end());
    if (dropped > 0)
        serverLogf("Content server: let go of %zu waiting connections past the gate's bounds", dropped);
}

}  // namespace tunavo::content
