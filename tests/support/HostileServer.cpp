/*
 * Runs one accept thread and one thread per connection, which reads a request head, counts it,
 * runs the script once and closes the socket. The mutex guards the open sockets and the released
 * flag; the stopping flag is atomic because the polling loops read it without the lock.
 * Destruction sets that flag, shuts the sockets down, wakes held scripts and joins the threads.
 * Separately, repeated text is compressed to gzip through zlib.
 */
#include "tests/support/HostileServer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cstdlib>

namespace kit::testing {

namespace {

constexpr int PollSliceMs = 50;
constexpr size_t HeadLimit = 64 * 1024;

}  // namespace

bool HostileServer::Connection::write(std::string_view bytes) {
    while (!bytes.empty()) {
        pollfd ready{m_fd, POLLOUT, 0};
        if (m_server.m_stopping) return false;
        const int polled = ::poll(&ready, 1, PollSliceMs);
        if (polled == 0) continue;
        if (polled < 0 || (ready.revents & (POLLERR | POLLHUP))) return false;
        // MSG_NOSIGNAL makes a send to a client that has gone fail with an error; otherwise
        // SIGPIPE could end the test process. A partial send just leaves the rest for the next
        // round.
        const ssize_t sent = ::send(m_fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (sent <= 0) return false;
        bytes.remove_prefix(size_t(sent));
    }
    return true;
}

bool HostileServer::Connection::holdUntilReleased() {
    std::unique_lock lock(m_server.m_mutex);
    m_server.m_changed.wait(lock, [this] { return m_server.m_released || m_server.m_stopping; });
    return !m_server.m_stopping;
}

HostileServer::HostileServer(Script script) : m_script(std::move(script)) {
    m_listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    // The port is still 0 at the bind, so the system picks a free one, and getsockname reads it
    // back for url().
    if (m_listener < 0 || ::bind(m_listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(m_listener, 16) != 0 ||
        ::getsockname(m_listener, reinterpret_cast<sockaddr*>(&address), &length) != 0)
        std::abort();
    m_port = ntohs(address.sin_port);
    m_acceptor = std::thread([this] { acceptLoop(); });
}

HostileServer::~HostileServer() {
    {
        std::lock_guard lock(m_mutex);
        m_stopping = true;
        // Wakes threads blocked in recv or send; closing is left to serve(), which owns the
        // descriptor.
        for (int fd : m_open) ::shutdown(fd, SHUT_RDWR);
    }
    m_changed.notify_all();
    // The accept thread is joined first, since it alone adds to m_threads, which the next loop
    // walks without the lock.
    m_acceptor.join();
    for (auto& thread : m_threads) thread.join();
    ::close(m_listener);
}

std::string HostileServer::url(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(m_port) + path;
}

void HostileServer::release() {
    {
        std::lock_guard lock(m_mutex);
        m_released = true;
    }
    m_changed.notify_all();
}

std::string HostileServer::head(const std::string& status, const std::vector<std::string>& fields) {
    std::string text = "HTTP/1.1 " + status + "\r\n";
    for (const auto& field : fields) text += field + "\r\n";
    return text + "\r\n";
}

void HostileServer::acceptLoop() {
    for (;;) {
        pollfd ready{m_listener, POLLIN, 0};
        if (m_stopping) return;
        if (::poll(&ready, 1, PollSliceMs) <= 0) continue;
        const int fd = ::accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) continue;
        std::lock_guard lock(m_mutex);
        // Checked again under the lock: a connection accepted while the destructor runs would
        // otherwise miss its shutdown.
        if (m_stopping) {
            ::close(fd);
            return;
        }
        m_open.push_back(fd);
        m_threads.emplace_back([this, fd] { serve(fd); });
    }
}

void HostileServer::serve(int fd) {
    Connection connection(*this, fd);
    if (readHead(connection)) {
        // Counted before the script runs, so a test that sees the new count cannot assume that any
        // answer has been written.
        ++m_requests;
        m_script(connection);
    }
    std::lock_guard lock(m_mutex);
    // Leaving the list and closing happen under one lock, so the destructor cannot shut down a
    // descriptor number the system has already given to something else.
    m_open.erase(std::find(m_open.begin(), m_open.end(), fd));
    ::close(fd);
}

bool HostileServer::readHead(Connection& connection) {
    char buffer[4096];
    while (connection.m_head.find("\r\n\r\n") == std::string::npos) {
        // Checked before each read of up to 4096 bytes, so a head of exactly 65536 bytes still
        // gets one more read.
        if (m_stopping || connection.m_head.size() > HeadLimit) return false;
        pollfd ready{connection.m_fd, POLLIN, 0};
        const int polled = ::poll(&ready, 1, PollSliceMs);
        if (polled == 0) continue;
        const ssize_t got = polled < 0 ? -1 : ::recv(connection.m_fd, buffer, sizeof buffer, 0);
        if (got <= 0) return false;
        connection.m_head.append(buffer, size_t(got));
    }
    return true;
}

std::string gzipOfRepeated(std::string_view piece, uint64_t total, std::string_view head) {
    z_stream stream{};
    if (piece.empty() ||
        deflateInit2(&stream, Z_BEST_COMPRESSION, Z_DEFLATED, 15 + 16, 9, Z_DEFAULT_STRATEGY) != Z_OK)
        std::abort();
    // About a megabyte of whole pieces, so that every run of the loop below starts at a piece's start.
    std::string input;
    // A 3-byte piece is repeated 349525 times, making 1048575 bytes; a piece longer than a
    // megabyte is taken once.
    for (size_t pieces = std::max<size_t>(1, 1024 * 1024 / piece.size()); pieces > 0; --pieces)
        input += piece;
    std::string out;
    char buffer[64 * 1024];
    if (head.size() > total) std::abort();
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(head.data()));
    stream.avail_in = uInt(head.size());
    do {
        stream.next_out = reinterpret_cast<Bytef*>(buffer);
        stream.avail_out = sizeof buffer;
        deflate(&stream, Z_NO_FLUSH);
        out.append(buffer, sizeof buffer - stream.avail_out);
    } while (stream.avail_in > 0);
    // With a one-byte piece and 2500000 bytes left, the rounds take 1048576, 1048576 and 402848.
    // With nothing left at the start, one round of 0 bytes still runs, to finish the stream.
    for (uint64_t left = total - head.size();;) {
        const size_t take = size_t(std::min<uint64_t>(left, input.size()));
        stream.next_in = reinterpret_cast<Bytef*>(input.data());
        stream.avail_in = uInt(take);
        left -= take;
        const int flush = left == 0 ? Z_FINISH : Z_NO_FLUSH;
        int result = Z_OK;
        do {
            stream.next_out = reinterpret_cast<Bytef*>(buffer);
            stream.avail_out = sizeof buffer;
            result = deflate(&stream, flush);
            out.append(buffer, sizeof buffer - stream.avail_out);
        } while (stream.avail_out == 0 || (flush == Z_FINISH && result != Z_STREAM_END));
        if (left == 0) break;
    }
    deflateEnd(&stream);
    return out;
}

std::string gzipOf(std::string_view text) {
    // An empty text cannot be the piece, since gzipOfRepeated aborts on one; a space repeated to 0
    // bytes gives the gzip of nothing.
    return text.empty() ? gzipOfRepeated(" ", 0) : gzipOfRepeated(text, text.size());
}

}  // namespace kit::testing
