// An answer on its way out to a connection: the head and any body the library wrote, then the body a route
// gives, from a file handed to the system as it lies (sendfile) or from its provider a piece at a time.
// Progress is what the client takes (the socket's send queue shrinking), not what is handed to the system,
// so a reader that drains a large send buffer slowly is judged by its own pace: it must take the whole answer
// by an idle time plus its length at a floor rate, and may pause for no longer than the idle time while it
// is behind that rate.
// Owned by the request gate (GuardedServer.cpp); sent on the gate's thread, its pieces filled on a worker
// while `pieceBeingFilled` is set (the gate's thread leaves the bytes alone meanwhile).
#pragma once

#include <httplib.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

#include "tools/content-server/ClientBook.h"

namespace tunavo::content {

class OutgoingAnswer {
public:
    using Clock = std::chrono::steady_clock;

    struct Limits {
        std::chrono::milliseconds idleTime;
        uint64_t floorBytesPerSecond;
    };

    explicit OutgoingAnswer(int descriptor) : m_descriptor(descriptor) {}
    OutgoingAnswer(const OutgoingAnswer&) = delete;
    OutgoingAnswer& operator=(const OutgoingAnswer&) = delete;

    int descriptor() const { return m_descriptor; }
    // What the library writes: the head and a body it holds.
    std::string& written() { return m_out; }

    // The body from here on comes from the route's provider (a worker calls it), `length` bytes, or chunked
    // (its length unknown until the provider says it is done).
    void takeProvider(httplib::ContentProvider provider, uint64_t length, bool chunked);
    // The body from here on is `length` bytes of the open file from `offset`; `owner` keeps it open.
    void takeFile(std::shared_ptr<const void> owner, int fileDescriptor, uint64_t offset, uint64_t length);

    // Starts the clock: due within the idle time, and whole by then plus its length at the floor rate.
    void start(Clock::time_point now, Limits limits);

    enum class Step {
        Waiting,     // the connection takes no more now (or a piece is being filled)
        NeedsPiece,  // the provider must give the next piece (fillPiece, on a worker)
        AllHanded,   // every byte is with the system; the client has still to take them
        Failed       // the connection or the body failed: cut it off
    };
    // Hands the connection what it takes now, at most `budget` bytes (so one fast client does not hold the
    // gate's thread). Never calls the provider.
    Step hand(size_t budget);
    // A worker, while `pieceBeingFilled` is set: the next piece from the provider (at most `pieceBytes`);
    // false when the provider fails or gives nothing although bytes are due.
    bool fillPiece(size_t pieceBytes);

    // Looks at what the client has taken: progress restarts the idle time; a chunked answer whose client has
    // taken everything made so far is not behind (its allowance counts from then, for what is made later).
    // True once the client has taken every byte of the answer.
    bool hasBeenTakenWhole(Clock::time_point now);
    // Every byte is with the system: the connection's end goes out behind them (once).
    void endWrites();
    bool hasEndedWrites() const { return m_endedWrites; }
    // Kept for as long as the answer is (its answer place).
    void holdWhileSending(std::shared_ptr<AnswerSlot> place) { m_place = std::move(place); }
    // Whether its place was taken back for a client holding less: the answer is to be cut off.
    bool hasGivenUpItsPlace() const { return m_place && m_place->givenUp(); }
    // Whether it is past its floor's allowance, or stalled: idle for the idle time while behind the floor
    // rate. A client ahead of the floor may pause (a phone reading a large receive buffer it filled at once
    // takes nothing the server sees for a while).
    bool isOverdue(Clock::time_point now) const { return now >= stallDeadline() || now >= deadline(); }
    bool isStalled(Clock::time_point now) const { return now >= stallDeadline(); }
    // When the whole answer is due.
    Clock::time_point deadline() const;
    // When it counts as stalled unless the client takes more.
    Clock::time_point stallDeadline() const;
    // Whether there is something to hand the connection (for what the gate waits on).
    bool hasBytesToHand() const;
    // Whether a body comes besides what the library wrote (a provider's or a file's).
    bool hasBody() const { return m_provider || m_file >= 0; }
    // Whether the last piece filled holds bytes or ends the body (a chunked provider may have none yet).
    bool hasMadeBytes() const { return !m_out.empty() || m_providerDone; }
    uint64_t taken() const { return m_taken; }
    uint64_t length() const { return m_headLength + m_bodyLength; }

    // A piece is being filled by a worker (the gate's thread leaves the bytes alone).
    std::atomic<bool> pieceBeingFilled{false};
    // The connection has gone or been cut off: a provider asking whether to go on is told no.
    std::atomic<bool> connectionGone{false};

private:
    int m_descriptor;
    std::string m_out;
    size_t m_outAt = 0;
    uint64_t m_headLength = 0;  // what the library wrote before the body
    httplib::ContentProvider m_provider;
    bool m_chunked = false;
    bool m_providerDone = false;
    std::shared_ptr<const void> m_fileOwner;
    int m_file = -1;
    uint64_t m_fileOffset = 0;
    uint64_t m_bodyAt = 0;  // how much of the body is made (in `m_out` or handed)
    uint64_t m_bodyLength = 0;
    uint64_t m_bodyKnown = 0;  // the body's length as the gate's thread last saw it (for the allowance)
    uint64_t m_handed = 0;     // bytes handed to the system
    uint64_t m_taken = 0;      // of which the client has taken
    Limits m_limits{};
    Clock::time_point m_made;
    Clock::time_point m_idleDeadline = Clock::time_point::max();
    // When the client last had taken everything made (first: when the answer was made), and how much.
    Clock::time_point m_caughtUp;
    uint64_t m_takenWhenCaughtUp = 0;
    bool m_endedWrites = false;
    std::shared_ptr<AnswerSlot> m_place;
};

}  // namespace tunavo::content
