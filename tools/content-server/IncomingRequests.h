// The request gate's connections whose request is still coming (GuardedServer.h): their heads, then their
// bodies, gathered within the deadlines, floor rates and bounds of RequestLimits, in all and for each
// client (its book, ClientBook.h). A body past a small buffer goes to a temporary file of its own
// (BodyFile.h) within its client's disk share and the disk bodies may take in all, so no body waits for
// room in memory: each is read as it comes, and every connection's close or failure is taken as it comes.
// A connection leaves settled: its request complete, for a worker; refused with a status that the gate
// answers itself; or closed. Lives on the gate's thread, which calls it once a turn (beginTurn, watch,
// poll, handle); the counts may be read on any thread.
#pragma once

#include <poll.h>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "tools/content-server/BodyFile.h"
#include "tools/content-server/ClientBook.h"
#include "tools/content-server/RequestLimits.h"

namespace tunavo::content {

class IncomingRequests {
public:
    using Clock = std::chrono::steady_clock;

    // A request whole, head and body, for a worker; its bytes count as held until it lets go of `held`,
    // its body's disk until it lets go of `disk`.
    struct Complete {
        int descriptor = -1;
        std::string bytes;  // the head, its long fields and range taken out, then a body kept in memory
        size_t bodyStart = 0;
        uint64_t bodyLength = 0;
        std::shared_ptr<BodyFile> bodyFile;  // a body past the memory buffer
        std::optional<std::string> range;
        std::vector<std::pair<std::string, std::string>> longFields;
        std::shared_ptr<AnswerSlot> slot;
        std::shared_ptr<HeldBytes> held;
        std::shared_ptr<HeldBytes> disk;
    };
    // A connection the gate answers itself (the status and its reason) and lets linger.
    struct Refused {
        int descriptor = -1;
        int status = 0;
        const char* reason = "";
    };
    // A status the gate answers with and its reason (status 0: none).
    struct Refusal {
        int status = 0;
        const char* reason = "";
    };
    struct Settled {
        std::vector<Complete> complete;
        std::vector<Refused> refused;
        // The files of bodies that ended without a worker (refused, cut, given way), to close on a worker.
        std::vector<std::shared_ptr<BodyFile>> released;
    };

    explicit IncomingRequests(const RequestLimits& limits);
    ~IncomingRequests();
    IncomingRequests(const IncomingRequests&) = delete;
    IncomingRequests& operator=(const IncomingRequests&) = delete;

    // A new connection: its head is due by the head deadline.
    void admit(int descriptor, Clock::time_point now);
    // The turn's counts: the bytes held in memory in all and by each client.
    void beginTurn();
    // Adds what to wait for on each connection, in order; handle() is given poll's answer for them.
    void watch(std::vector<pollfd>& entries) const;
    // When the next connection is due (now, when past a bound).
    Clock::time_point nextDeadline(Clock::time_point now) const;
    // Reads what has come on the connections watched (`polled`: their entries after poll), answers 408 to
    // those past their deadline, and lets go of those past the bounds.
    Settled handle(const pollfd* polled, Clock::time_point now);
    // Closes every connection still coming.
    void closeAll();
    // At the descriptor limit: lets go of at most `most` connections that have sent nothing, the longest
    // idle first; how many.
    size_t letIdleGo(size_t most);

    // The bytes in use this turn (the gate's thread).
    uint64_t bytesInUse() const { return m_inUse; }
    // How many connections are sending their request (any thread).
    size_t waiting() const { return m_waitingCount; }
    // The bytes of requests held in memory: coming, and complete until their worker is done with them (any
    // thread).
    uint64_t held() const { return m_heldBytes + m_gatheringBytes; }
    // The disk bodies take, from their head until their worker is done with them (any thread).
    uint64_t bodyDisk() const { return m_diskBytes; }
    // How many answer places are held (any thread).
    size_t answerPlaces() const { return m_answerPlaces; }

private:
    struct Waiting;

    std::shared_ptr<ClientBook> bookOf(int descriptor);
    bool gather(Waiting& w, Settled& settled, Clock::time_point now);
    bool gatherBody(Waiting& w, Settled& settled, Clock::time_point now);
    bool headIsComplete(Waiting& w, size_t headEnd, Settled& settled, Clock::time_point now);
    bool takePlace(Waiting& w);
    Refusal takeDisk(Waiting& w);
    void settle(Waiting& w, Settled& settled);
    void refuse(Waiting& w, int status, const char* reason, Settled& settled);
    void release(Waiting& w);
    void wakeForPieces(Waiting& w);
    std::vector<Waiting>::const_iterator connectionToLetGo() const;
    void dropPastBounds();

    const RequestLimits& m_limits;
    std::vector<Waiting> m_waiting;                                // in the order they came
    std::map<std::string, std::shared_ptr<ClientBook>> m_clients;  // by peer address
    std::vector<char> m_piece;
    bool m_sendBufferRefused = false;  // told once
    bool m_wakeBytesRefused = false;   // told once
    std::vector<char> m_bodyPiece;
    std::vector<std::shared_ptr<BodyFile>> m_released;  // this turn's, for Settled::released
    uint64_t m_inUse = 0;                               // the bytes held, as counted this turn
    size_t m_turnBodyBytesLeft = 0;                     // of the bodies' bytes a turn reads
    size_t m_firstBodyToRead = 0;  // where the next turn's reading begins (an index into m_waiting)
    std::atomic<size_t> m_waitingCount{0};
    std::atomic<uint64_t> m_heldBytes{0};       // complete requests not yet done with
    std::atomic<uint64_t> m_gatheringBytes{0};  // requests still coming, as last counted
    std::atomic<uint64_t> m_diskBytes{0};       // disk taken by bodies
    std::atomic<size_t> m_answerPlaces{0};      // places taken (AnswerSlot)
};

}  // namespace tunavo::content
