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
    // The longest pause while a body comes, as between two reads of a download; a body must also come at
    // the floor rate over its whole: it is due this idle time plus its declared length at that rate after
    // the head's end, however long (the route's limit bounds the length).
    std::chrono::milliseconds bodyIdleTime{60'000};
    uint64_t bodyFloorBytesPerSecond = 16 * 1024;
    // An answer must be taken at the floor rate: whole by this idle time plus its length at that rate after
    // it was made (what the client has taken counts, not what the system was handed). A client behind the
    // floor rate may go no longer than this idle time without taking more; one ahead of it may pause.
    std::chrono::milliseconds writeTimeout{5'000};
    uint64_t answerFloorBytesPerSecond = 16 * 1024;
    size_t maxHeadBytes = 64 * 1024;
    // Connections whose request is still coming; past this number, or past this many bytes held in memory
    // for them and for complete requests, the one that has sent nothing for the longest, of the client
    // holding the most, is dropped (never a complete request, never a body being read: what a body holds
    // in memory is its buffer, within the bound from its start).
    size_t maxWaitingRequests = 1024;
    uint64_t maxGatheredBytes = 128ull << 20;
    // A body up to this length is kept in memory; a longer one goes to a temporary file of its own as it
    // comes, so what a slow uploader holds is disk within its share, never the memory others need.
    size_t bodyMemoryBytes = 32 * 1024;
    // The disk bodies may take, in all and for one client (one peer address). A body takes its declared
    // length from its head on: there is room for it whole, or, in all, the client holding the most gives
    // way for a client holding less than its fair share (the bound over the clients holding any); else 503.
    // A client's share takes 64 shares of 16.5 MB sent at once from one address, the bound 600 phones'
    // 6.67 MB at once, each from its own address: neither waits.
    uint64_t maxBodyDiskBytes = 8ull << 30;
    uint64_t maxBodyDiskPerClient = 2ull << 30;
    // Where bodies' temporary files are made (unlinked at once); empty: $TMPDIR, else /tmp.
    std::string bodyFolder;
    // What that folder's file system has free, asked with each body's head: a body longer is refused at
    // once (507). Empty: what the system counts (a test gives a small disk here).
    std::function<uint64_t()> bodyFolderFreeBytes;
    // Places of requests from their head until their answer is taken: bodies being read, requests on a
    // worker and answers being sent. Past the bound, a client holding fewer places than its fair share
    // (the bound over the clients holding any) takes the oldest place of the client holding the most;
    // a client at its fair share or past its own bound is answered 503 at once. Each place holds its head,
    // its body's buffer and one piece of its answer (64 KB) at the most; a file's body is handed to the
    // system as it lies.
    size_t maxAnswerPlaces = 1024;
    // What one client (one peer address) may hold: connections whose request is coming (past it, its own
    // idlest is let go), answer places (past it, 503).
    size_t maxWaitingPerClient = 256;
    size_t maxAnswerPlacesPerClient = 256;
    size_t workers = 8;
    // The largest body a request may declare for its method and path (the target without its query).
    std::function<uint64_t(const std::string& method, const std::string& path)> bodyLimit;
    // The "Date" of the gate's own answers (none when empty).
    std::function<std::string()> date;

    // The largest body the gate can ever take: within one client's disk share and the disk bodies may
    // take in all. One declared larger is refused at once (413).
    uint64_t largestBody() const { return std::min(maxBodyDiskBytes, maxBodyDiskPerClient); }
};

}  // namespace tunavo::content
