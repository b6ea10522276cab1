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

#include <cerrno>
#include <string>

namespace tunavo::content {

class RawConnection {
public:
    // With a receive buffer of that many bytes (0: the system's), as a client that reads slowly has.
    explicit RawConnection(int port, int receiveBufferBytes = 0) {
        m_descriptor = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (m_descriptor < 0) return;
        if (receiveBufferBytes > 0)
            ::setsockopt(m_descriptor, SOL_SOCKET, SO_RCVBUF, &receiveBufferBytes, sizeof receiveBufferBytes);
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

    void close() {
        if (m_descriptor >= 0) ::close(m_descriptor);
        m_descriptor = -1;
    }

private:
    int m_descriptor = -1;
};

}  // namespace tunavo::content
