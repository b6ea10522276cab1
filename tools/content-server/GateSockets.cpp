/*
 * Asks the system about a socket, empties it or resets it, keeping no state between calls; the
 * descriptor stays the caller's until cutOff closes it.
 */
#include "tools/content-server/GateSockets.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

namespace tunavo::content {

void socketAddress(int descriptor, bool peer, std::string& ip, int& port) {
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
    // For a family other than these two, ip becomes empty and port keeps its value.
    ip = text;
}

bool isConnected(int descriptor) {
    pollfd entry{descriptor, POLLOUT, 0};
    // The zero timeout makes this a glance: a full send buffer gives no events and still counts as
    // connected.
    return ::poll(&entry, 1, 0) >= 0 && (entry.revents & (POLLERR | POLLHUP | POLLNVAL)) == 0;
}

bool drain(int descriptor, std::vector<char>& piece) {
    for (;;) {
        // Needs a non-blocking descriptor, or this waits, and a non-empty piece, since a zero-size
        // read returns 0 like the end.
        const ssize_t got = ::recv(descriptor, piece.data(), piece.size(), 0);
        if (got > 0) continue;
        if (got < 0 && errno == EINTR) continue;
        return got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
    }
}

void cutOff(int descriptor) {
    // On with zero seconds: set before close, which would otherwise keep delivering unsent bytes.
    const linger now{1, 0};
    ::setsockopt(descriptor, SOL_SOCKET, SO_LINGER, &now, sizeof now);
    ::close(descriptor);
}

}  // namespace tunavo::content
