// A request body's temporary file at the content server's request gate (GuardedServer.h): made in a
// folder and unlinked at once (O_TMPFILE where the file system has it), so nothing of it outlives the
// descriptor, whatever ends the process. The gate's thread appends what comes, moved from the connection
// within the system; a worker then reads it back from any offset. Closed with its last owner.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <string>

namespace tunavo::content {

class BodyFile {
public:
    // A new empty file in `folder` ($TMPDIR or /tmp when empty); invalid (`error` set) when none can be made.
    explicit BodyFile(const std::string& folder);
    ~BodyFile();
    BodyFile(const BodyFile&) = delete;
    BodyFile& operator=(const BodyFile&) = delete;

    bool isValid() const { return m_descriptor >= 0; }
    // Why the file could not be made or written (errno), 0 when it could.
    int error() const { return m_error; }
    // Appends every byte; false (the error kept) when the system refuses one, a full disk among them.
    bool append(const char* bytes, size_t size);
    // What the connection `socket` (non-blocking) has sent, up to `most` bytes, appended as it comes: moved
    // from the connection to the file within the system (through a pipe of the calling thread's), so the
    // bytes are copied once, not to this process and back; through `piece` (at least `most` bytes) where
    // the file system cannot take bytes that way.
    struct Received {
        // Appended; 0 at the connection's end; -1 when it failed or has sent nothing yet (`socketError`,
        // EAGAIN then) or when the file refused them (`fileFailed`, error() tells why: the body is lost).
        ssize_t bytes = 0;
        int socketError = 0;
        bool fileFailed = false;
    };
    Received receive(int socket, size_t most, char* piece);
    uint64_t size() const { return m_size; }
    // What the file system holding the file has free for it (as much as can be counted where it cannot
    // tell).
    uint64_t freeBytes() const;
    // Reads up to `size` bytes at `offset`; how many (0 at the end), -1 on an error.
    ssize_t readAt(char* bytes, size_t size, uint64_t offset) const;

private:
    Received receiveThroughPiece(int socket, size_t most, char* piece);

    int m_descriptor = -1;
    int m_error = 0;
    bool m_takesSplice = true;  // the file system takes bytes moved from a pipe
    uint64_t m_size = 0;
};

}  // namespace tunavo::content
