// What the content server's request gate (GuardedServer.h) allows a request and its answer: deadlines, floor
// rates, sizes and the bounds on what the gate holds in all and for each client. Plain values, read by the
// gate and by the readers of request bytes (RequestReading.h).
#pragma once

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

namespace tunavo::content {

struct RequestLimits {
    // From the connection's start to the end of its request's head.
    std::chrono::milliseconds headDeadline{10'000};
    // The longest pause while a body comes; a body must also come at the floor rate: it is due this idle
    // time plus its declared length at that rate after the head's end, however long (the route's limit
    // bounds the length). A pause the gate makes (bodies wait while the bytes held fill their bound) is
    // not counted against the client.
    std::chrono::milliseconds bodyIdleTime{3'000};
    uint64_t bodyFloorBytesPerSecond = 16 * 1024;
    // An answer must be taken at the floor rate: whole by this idle time plus its length at that rate after
    // it was made (what the client has taken counts, not what the system was handed). A client behind the
    // floor rate may go no longer than this idle time without taking more; one ahead of it may pause.
    std::chrono::milliseconds writeTimeout{5'000};
    uint64_t answerFloorBytesPerSecond = 16 * 1024;
    size_t maxHeadBytes = 64 * 1024;
    // Connections whose request is still coming; past this number, or past this many bytes gathered in all,
    // the one that has sent nothing for the longest, of the client holding the most, is dropped (never a
    // complete request). Complete requests waiting for a worker count in the bytes too, and so does each
    // body being read, whole from its first byte: while they fill the bytes, no other body is begun (its
    // client waits, without the pause counted against it), so every body begun has room to end.
    size_t maxWaitingRequests = 1024;
    uint64_t maxGatheredBytes = 256ull << 20;
    // Requests past their head and answers under way (until their client has taken them); a request that
    // would go past this number, in all or for its client, is answered 503 at once (an answer under way is
    // never cut off for another's sake). Each holds its head and one piece of its body (64 KB) at the most;
    // a file's body is handed to the system as it lies.
    size_t maxSendingAnswers = 1024;
    // What one client (one peer address) may hold: connections whose request is coming (past it, its own
    // idlest is let go), answers under way (past it, 503), bytes of bodies being read or waiting for a
    // worker (past it, no other body of its is begun: it waits unread, without the pause counted against it).
    size_t maxWaitingPerClient = 256;
    size_t maxAnswersPerClient = 256;
    uint64_t maxBytesPerClient = 128ull << 20;
    size_t workers = 8;
    // The largest body a request may declare for its method and path (the target without its query).
    std::function<uint64_t(const std::string& method, const std::string& path)> bodyLimit;
    // The "Date" of the gate's own answers (none when empty).
    std::function<std::string()> date;

    // What bodies may fill of the bytes held: heads keep the rest, so requests keep coming in while
    // uploads wait for room or for workers.
    uint64_t bodyRoom() const { return maxGatheredBytes - maxGatheredBytes / 16; }
    // The largest body the gate can ever hold whole, counted twice beside a head of the largest size,
    // within what bodies may fill and within one client's share. A body takes its room whole before its
    // first byte is read, so one declared larger could never be read: it is refused at once (413).
    uint64_t largestBody() const {
        const uint64_t room = std::min<uint64_t>(bodyRoom(), maxBytesPerClient);
        return room > maxHeadBytes ? (room - maxHeadBytes) / 2 : 0;
    }
};

}  // namespace tunavo::content
