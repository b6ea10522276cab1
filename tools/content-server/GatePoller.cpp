#include "tools/content-server/GatePoller.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace tunavo::content {

namespace {

// poll's event bits and epoll's are the same numbers on Linux: an entry's events are handed on as they are.
static_assert(POLLIN == EPOLLIN && POLLOUT == EPOLLOUT && POLLRDHUP == EPOLLRDHUP && POLLERR == EPOLLERR &&
              POLLHUP == EPOLLHUP && POLLPRI == EPOLLPRI);

// Marks a registration, so one that waits for nothing but a close or an error (events 0) counts too.
constexpr uint32_t Registered = 1u << 20;

}  // namespace

GatePoller::GatePoller() : m_epoll(::epoll_create1(EPOLL_CLOEXEC)) {}

GatePoller::~GatePoller() {
    if (m_epoll >= 0) ::close(m_epoll);
}

void GatePoller::grow(int descriptor) {
    if (size_t(descriptor) < m_registered.size()) return;
    const size_t size = std::max(size_t(descriptor) + 1, m_registered.size() * 2);
    m_registered.resize(size, 0);
    m_listed.resize(size, 0);
    m_entry.resize(size, 0);
    m_inWatched.resize(size, 0);
}

void GatePoller::renew(int descriptor) {
    // Its registration, if any, ended with the descriptor it named: it is registered anew when listed.
    if (descriptor >= 0 && size_t(descriptor) < m_registered.size()) m_registered[size_t(descriptor)] = 0;
}

void GatePoller::release(int descriptor) {
    if (descriptor < 0 || size_t(descriptor) >= m_registered.size() || !m_registered[size_t(descriptor)])
        return;
    (void)::epoll_ctl(m_epoll, EPOLL_CTL_DEL, descriptor, nullptr);
    m_registered[size_t(descriptor)] = 0;
}

int GatePoller::wait(std::vector<pollfd>& entries, int timeoutMs) {
    if (m_epoll < 0) return ::poll(entries.data(), entries.size(), timeoutMs);
    ++m_turn;
    int news = 0;
    for (size_t i = 0; i < entries.size(); ++i) {
        pollfd& entry = entries[i];
        entry.revents = 0;
        if (entry.fd < 0) continue;
        grow(entry.fd);
        const auto descriptor = size_t(entry.fd);
        m_listed[descriptor] = m_turn;
        m_entry[descriptor] = uint32_t(i);
        const uint32_t wanted = uint32_t(uint16_t(entry.events)) | Registered;
        uint32_t& registered = m_registered[descriptor];
        if (registered == wanted) continue;
        epoll_event event{};
        event.events = uint32_t(uint16_t(entry.events));
        event.data.fd = entry.fd;
        int done = ::epoll_ctl(m_epoll, registered ? EPOLL_CTL_MOD : EPOLL_CTL_ADD, entry.fd, &event);
        // A registration that ended unseen (ENOENT), or one left from before a renewal (EEXIST: the
        // number was not handed out again after all), is made the other way.
        if (done != 0 && (errno == ENOENT || errno == EEXIST))
            done = ::epoll_ctl(m_epoll, errno == ENOENT ? EPOLL_CTL_ADD : EPOLL_CTL_MOD, entry.fd, &event);
        if (done != 0) {
            registered = 0;
            entry.revents = POLLNVAL;
            ++news;
            continue;
        }
        if (!m_inWatched[descriptor]) m_watched.push_back(entry.fd);
        m_inWatched[descriptor] = 1;
        registered = wanted;
    }
    // What is no longer listed was closed (which ended its registration) or released: it is forgotten
    // without a call on its number, which another thread may have been handed again meanwhile.
    std::erase_if(m_watched, [this](int descriptor) {
        const auto at = size_t(descriptor);
        if (m_listed[at] == m_turn && m_registered[at]) return false;
        m_registered[at] = 0;
        m_inWatched[at] = 0;
        return true;
    });
    if (news > 0) timeoutMs = 0;
    m_events.resize(std::max<size_t>(entries.size(), 1));
    int ready = -1;
    do {
        ready = ::epoll_wait(m_epoll, m_events.data(), int(m_events.size()), timeoutMs);
    } while (ready < 0 && errno == EINTR && timeoutMs < 0);
    if (ready < 0) return errno == EINTR ? news : -1;
    for (int i = 0; i < ready; ++i) {
        const auto descriptor = size_t(m_events[size_t(i)].data.fd);
        if (descriptor >= m_listed.size() || m_listed[descriptor] != m_turn) continue;
        pollfd& entry = entries[m_entry[descriptor]];
        if (entry.revents == 0) ++news;
        entry.revents = short(entry.revents | short(m_events[size_t(i)].events & 0xffff));
    }
    return news;
}

}  // namespace tunavo::content
