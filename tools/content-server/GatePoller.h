// The request gate's wait for its connections (GuardedServer.h): poll's answer for a list of descriptors
// and the events wanted of each, given by epoll, so a turn costs the system the connections that have
// news rather than every connection (thousands of unread answers, hundreds of uploads). The list is given
// anew each turn, as poll's is: what changed since the last (a descriptor listed anew, no longer listed or
// wanting other events) is registered. A connection leaves the list closed, which ends its registration,
// or handed to another thread, which the poller is told first (`release`), so no call is ever made on a
// number another thread may have been handed again; a number the system hands out again for a new
// connection is told (`renew`) before it is listed. The gate's thread only.
#pragma once

#include <poll.h>
#include <sys/epoll.h>

#include <cstdint>
#include <vector>

namespace tunavo::content {

class GatePoller {
public:
    GatePoller();
    ~GatePoller();
    GatePoller(const GatePoller&) = delete;
    GatePoller& operator=(const GatePoller&) = delete;

    // A descriptor number that now names a new connection, whatever it named before.
    void renew(int descriptor);
    // A connection the gate hands to another thread (still open): no longer waited on.
    void release(int descriptor);
    // Waits as poll does, at most `timeoutMs` (-1: until news): each entry's revents set (POLLNVAL for a
    // descriptor that cannot be waited on); how many entries have news, or -1 (errno set). Without epoll
    // (the system refused one), poll itself.
    int wait(std::vector<pollfd>& entries, int timeoutMs);

private:
    void grow(int descriptor);

    int m_epoll = -1;
    uint64_t m_turn = 0;
    std::vector<uint32_t> m_registered;  // by descriptor: the events registered, with Registered; 0: none
    std::vector<uint64_t> m_listed;      // by descriptor: the turn it was last listed
    std::vector<uint32_t> m_entry;       // by descriptor: its entry in this turn's list
    std::vector<uint8_t> m_inWatched;    // by descriptor: whether it is in m_watched
    std::vector<int> m_watched;          // the descriptors registered (and those renewed since)
    std::vector<epoll_event> m_events;
};

}  // namespace tunavo::content
