// A plain TCP connection to a loopback server for the tests that send what no HTTP client sends: part of a
// head, a byte at a time, a body shorter than declared. Reads wait at most ten seconds for each piece (a
// bound for a failing server, never a time the test relies on).
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <string>
#include <thread>

namespace tunavo::content {

class RawConnection {
public:
    // With a receive buffer of that many bytes (0: the system's), as a client that reads slowly has; from
    // another loopback address (127.0.0.2 and on), as another client is (the server tells clients apart by
    // their address).
    explicit RawConnection(int port, int receiveBufferBytes = 0, const char* from = nullptr) {
        m_descriptor = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (m_descriptor < 0) return;
        if (receiveBufferBytes > 0)
            ::setsockopt(m_descriptor, SOL_SOCKET, SO_RCVBUF, &receiveBufferBytes, sizeof receiveBufferBytes);
        if (from) {
            sockaddr_in source{};
            source.sin_family = AF_INET;
            if (::inet_pton(AF_INET, from, &source.sin_addr) != 1 ||
                ::bind(m_descriptor, reinterpret_cast<sockaddr*>(&source), sizeof source) != 0) {
                close();
                return;
            }
        }
        timeval bound{10, 0};
        ::setsockopt(m_descriptor, SOL_SOCKET, SO_RCVTIMEO, &bound, sizeof bound);
        ::setsockopt(m_descriptor, SOL_SOCKET, SO_SNDTIMEO, &bound, sizeof bound);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(static_cast<uint16_t>(port));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::connect(m_descriptor, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) close();
    }
    ~RawConnection() { close(); }
    RawConnection(const RawConnection&) = delete;
    RawConnection& operator=(const RawConnection&) = delete;

    bool isOpen() const { return m_descriptor >= 0; }

    // Whether all of it went out.
    bool send(const std::string& bytes) {
        size_t done = 0;
        while (m_descriptor >= 0 && done < bytes.size()) {
            const ssize_t put = ::send(m_descriptor, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
            if (put < 0 && errno == EINTR) continue;
            if (put <= 0) return false;
            done += size_t(put);
        }
        return m_descriptor >= 0;
    }

    // A large receive buffer from now on, for a slow reader whose part is done: through the small one it
    // was opened with, the rest of a large answer would come in thousands of small pieces, each a wake-up of
    // both ends.
    void widenReceiveBuffer() {
        const int bytes = 4 << 20;
        if (m_descriptor >= 0) ::setsockopt(m_descriptor, SOL_SOCKET, SO_RCVBUF, &bytes, sizeof bytes);
    }

    // Everything the server sends until it closes the connection (or the bound passes).
    std::string readToEnd() {
        std::string text;
        char piece[4096];
        for (;;) {
            const ssize_t got = m_descriptor < 0 ? 0 : ::recv(m_descriptor, piece, sizeof piece, 0);
            if (got < 0 && errno == EINTR) continue;
            if (got <= 0) return text;
            text.append(piece, size_t(got));
        }
    }

    // Up to `size` bytes the server sends, at most what has come; empty at the end.
    std::string readSome(size_t size) {
        std::string text(size, '\0');
        for (;;) {
            const ssize_t got = m_descriptor < 0 ? 0 : ::recv(m_descriptor, text.data(), size, 0);
            if (got < 0 && errno == EINTR) continue;
            text.resize(got < 0 ? 0 : size_t(got));
            return text;
        }
    }

    // How a connection read to its end ended.
    enum class End { Closed, Reset, Stalled };
    struct Read {
        std::string bytes;
        End end = End::Closed;
    };

    // Reads what the server sends as a client on a slow link does: never ahead of `bytesPerSecond` since
    // the first call, until the server ends the connection (or sends nothing for the ten-second bound).
    Read readAtRate(uint64_t bytesPerSecond) {
        Read read;
        const auto start = std::chrono::steady_clock::now();
        for (;;) {
            const auto elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start);
            const auto allowed = uint64_t(elapsed.count() * double(bytesPerSecond));
            if (allowed <= read.bytes.size()) {
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
                continue;
            }
            if (!receive(read, size_t(std::min<uint64_t>(allowed - read.bytes.size(), 64 * 1024)), 0))
                return read;
        }
    }

    // Takes a piece of what has come (at most `pieceBytes`), then pauses for `pause`, again and again for
    // `pausing` in all; then reads the rest as it comes, until the server ends the connection.
    Read readWithPauses(std::chrono::milliseconds pause, size_t pieceBytes,
                        std::chrono::milliseconds pausing) {
        Read read;
        const auto end = std::chrono::steady_clock::now() + pausing;
        while (std::chrono::steady_clock::now() < end) {
            const size_t before = read.bytes.size();
            while (read.bytes.size() - before < pieceBytes &&
                   receive(read, pieceBytes - (read.bytes.size() - before), MSG_DONTWAIT)) {
            }
            if (errno != EAGAIN && errno != EWOULDBLOCK && read.bytes.size() - before < pieceBytes)
                return read;
            std::this_thread::sleep_for(pause);
        }
        while (receive(read, 64 * 1024, 0)) {
        }
        return read;
    }

    // What the server sends up to the end of one head ("\r\n\r\n"), e.g. an interim "100 Continue".
    std::string readHead() {
        std::string text;
        char c = 0;
        while (text.find("\r\n\r\n") == std::string::npos) {
            const ssize_t got = m_descriptor < 0 ? 0 : ::recv(m_descriptor, &c, 1, 0);
            if (got < 0 && errno == EINTR) continue;
            if (got <= 0) break;
            text += c;
        }
        return text;
    }

    // The status code of an answer's first line, or 0.
    static int status(const std::string& answer) {
        if (!answer.starts_with("HTTP/1.1 ") || answer.size() < 12) return 0;
        return std::stoi(answer.substr(9, 3));
    }

    // Whether the server has ended the connection with a reset (it cut the answer off).
    bool isReset() const {
        pollfd entry{m_descriptor, POLLIN, 0};
        return m_descriptor >= 0 && ::poll(&entry, 1, 0) == 1 && (entry.revents & POLLERR) != 0;
    }

    // Whether the server has ended the connection, with nothing before its end left to read (no wait).
    bool isEnded() const {
        pollfd entry{m_descriptor, POLLIN | POLLRDHUP, 0};
        if (m_descriptor < 0 || ::poll(&entry, 1, 0) != 1) return false;
        char c = 0;
        return ::recv(m_descriptor, &c, 1, MSG_PEEK | MSG_DONTWAIT) <= 0;
    }

    // Ends the connection with a reset, as a client that gives up on its answer does.
    void abandon() {
        const linger now{1, 0};
        if (m_descriptor >= 0) ::setsockopt(m_descriptor, SOL_SOCKET, SO_LINGER, &now, sizeof now);
        close();
    }

    void close() {
        if (m_descriptor >= 0) ::close(m_descriptor);
        m_descriptor = -1;
    }

private:
    // One receive into the read: false at the connection's end (errno EAGAIN when nothing has come yet in
    // a read that does not wait).
    bool receive(Read& read, size_t size, int flags) {
        char piece[64 * 1024];
        for (;;) {
            const ssize_t got =
                m_descriptor < 0 ? 0 : ::recv(m_descriptor, piece, std::min(size, sizeof piece), flags);
            if (got < 0 && errno == EINTR) continue;
            if (got > 0) {
                read.bytes.append(piece, size_t(got));
                return true;
            }
            if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK) && (flags & MSG_DONTWAIT)) return false;
            read.end = got == 0 ? End::Closed : errno == ECONNRESET ? End::Reset : End::Stalled;
            errno = 0;
            return false;
        }
    }

    int m_descriptor = -1;
};

}  // namespace tunavo::content
