/*
 * Keeps a request body in a file without a name: bytes move from the socket through a pipe into
 * the file, or through the caller's buffer where the system refuses that, and are read back by
 * offset. receive() tries the pipe first and, once splice answers EINVAL, copies for the rest of
 * this object's life. Both ways advance the file's own write position and m_size together, while
 * readAt() names its offset, so reading never moves the place of the next append. A failed write
 * leaves its reason in m_error.
 */
#include "tools/content-server/BodyFile.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <vector>

namespace tunavo::content {

namespace {

// A pipe of the thread's own between a connection and a body's file: empty between two moves, so no byte
// of one body ever reaches another's file (one that may hold bytes after a failure is made anew).
class ThreadPipe {
public:
    ThreadPipe() { open(); }
    ~ThreadPipe() { close(); }
    ThreadPipe(const ThreadPipe&) = delete;
    ThreadPipe& operator=(const ThreadPipe&) = delete;

    bool isValid() const { return m_read >= 0; }
    int readEnd() const { return m_read; }
    int writeEnd() const { return m_write; }
    void renew() {
        close();
        open();
    }

private:
    void open() {
        int ends[2] = {-1, -1};
        // On failure both ends stay -1, so isValid() is false and receive() copies through its
        // buffer instead.
        if (::pipe2(ends, O_CLOEXEC | O_NONBLOCK) != 0) return;
        m_read = ends[0];
        m_write = ends[1];
    }
    void close() {
        if (m_read >= 0) ::close(m_read);
        if (m_write >= 0) ::close(m_write);
        m_read = m_write = -1;
    }

    int m_read = -1;
    int m_write = -1;
};

ThreadPipe& threadPipe() {
    thread_local ThreadPipe pipe;
    // A thread whose pipe could not be made tries again at each call, so a passing shortage of
    // descriptors costs only the copies made meanwhile.
    if (!pipe.isValid()) pipe.renew();
    return pipe;
}

std::string bodyFolderOr(const std::string& folder) {
    if (!folder.empty()) return folder;
    const char* temporary = std::getenv("TMPDIR");
    return temporary && *temporary ? temporary : "/tmp";
}

}  // namespace

BodyFile::BodyFile(const std::string& folder) {
    const std::string where = bodyFolderOr(folder);
    m_descriptor = ::open(where.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (m_descriptor >= 0) return;
    // A file system without unnamed files: a named one, unlinked before anything is written to it.
    std::string pattern = where + "/content-server-body-XXXXXX";
    // mkostemp() writes the chosen name over the X's, so it needs a writable copy ending in a
    // null.
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    m_descriptor = ::mkostemp(name.data(), O_CLOEXEC);
    if (m_descriptor < 0) {
        m_error = errno;
        return;
    }
    if (::unlink(name.data()) != 0) {
        m_error = errno;
        ::close(m_descriptor);
        m_descriptor = -1;
    }
}

BodyFile::~BodyFile() {
    if (m_descriptor >= 0) ::close(m_descriptor);
}

// A write may take less than asked: of 10 bytes with 4 taken, the loop goes on with the other 6.
// m_size counts what was written even when a later turn fails.
bool BodyFile::append(const char* bytes, size_t size) {
    while (size > 0) {
        const ssize_t written = ::write(m_descriptor, bytes, size);
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) {
            // A write of zero bytes sets no errno, so a full disk is reported in its place.
            m_error = written < 0 ? errno : ENOSPC;
            return false;
        }
        bytes += written;
        size -= size_t(written);
        m_size += uint64_t(written);
    }
    return true;
}

BodyFile::Received BodyFile::receive(int socket, size_t most, char* piece) {
    ThreadPipe& pipe = threadPipe();
    if (!m_takesSplice || !pipe.isValid()) return receiveThroughPiece(socket, most, piece);
    ssize_t moved = -1;
    do {
        moved = ::splice(socket, nullptr, pipe.writeEnd(), nullptr, most, SPLICE_F_MOVE | SPLICE_F_NONBLOCK);
    } while (moved < 0 && errno == EINTR);
    if (moved < 0 && errno == EINVAL) {
        // A socket the system cannot move from: copied instead.
        m_takesSplice = false;
        return receiveThroughPiece(socket, most, piece);
    }
    // Nothing entered the pipe here, so it is still empty for the next body, and m_error stays as
    // it was.
    if (moved <= 0) return {moved, moved < 0 ? errno : 0, false};
    size_t left = size_t(moved);
    while (left > 0) {
        const ssize_t written = ::splice(pipe.readEnd(), nullptr, m_descriptor, nullptr, left, SPLICE_F_MOVE);
        if (written < 0 && errno == EINTR) continue;
        // Only while the whole piece is still in the pipe can it be read out and written from the
        // start. An EINVAL after part of it has gone counts as a failed write below.
        if (written < 0 && errno == EINVAL && left == size_t(moved)) {
            // A file system that takes no bytes from a pipe: what came is read out of it and written, and
            // the next bytes are copied.
            m_takesSplice = false;
            const ssize_t got = ::read(pipe.readEnd(), piece, left);
            if (got != ssize_t(left)) {
                pipe.renew();
                m_error = got < 0 ? errno : EIO;
                return {-1, 0, true};
            }
            // The read above has emptied the pipe, so a failed append needs no new one.
            if (!append(piece, left)) return {-1, 0, true};
            return {moved, 0, false};
        }
        if (written <= 0) {
            // The reason is kept before renew(), whose system calls may change errno.
            m_error = written < 0 ? errno : ENOSPC;
            pipe.renew();
            return {-1, 0, true};
        }
        left -= size_t(written);
        m_size += uint64_t(written);
    }
    return {moved, 0, false};
}

BodyFile::Received BodyFile::receiveThroughPiece(int socket, size_t most, char* piece) {
    ssize_t got = -1;
    do {
        got = ::recv(socket, piece, most, 0);
    } while (got < 0 && errno == EINTR);
    if (got <= 0) return {got, got < 0 ? errno : 0, false};
    if (!append(piece, size_t(got))) return {-1, 0, true};
    return {got, 0, false};
}

uint64_t BodyFile::freeBytes() const {
    struct statvfs space {};
    if (::fstatvfs(m_descriptor, &space) != 0) return UINT64_MAX;
    return uint64_t(space.f_bavail) * uint64_t(space.f_frsize);
}

// May return fewer bytes than asked before the end, so a caller wanting them all asks again from
// offset plus what it got.
ssize_t BodyFile::readAt(char* bytes, size_t size, uint64_t offset) const {
    for (;;) {
        const ssize_t got = ::pread(m_descriptor, bytes, size, off_t(offset));
        if (got < 0 && errno == EINTR) continue;
        return got;
    }
}

}  // namespace tunavo::content
