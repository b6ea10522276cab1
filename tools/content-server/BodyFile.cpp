#include "tools/content-server/BodyFile.h"

#include <fcntl.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <vector>

namespace tunavo::content {

namespace {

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

bool BodyFile::append(const char* bytes, size_t size) {
    while (size > 0) {
        const ssize_t written = ::write(m_descriptor, bytes, size);
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) {
            m_error = written < 0 ? errno : ENOSPC;
            return false;
        }
        bytes += written;
        size -= size_t(written);
        m_size += uint64_t(written);
    }
    return true;
}

uint64_t BodyFile::freeBytes() const {
    struct statvfs space {};
    if (::fstatvfs(m_descriptor, &space) != 0) return UINT64_MAX;
    return uint64_t(space.f_bavail) * uint64_t(space.f_frsize);
}

ssize_t BodyFile::readAt(char* bytes, size_t size, uint64_t offset) const {
    for (;;) {
        const ssize_t got = ::pread(m_descriptor, bytes, size, off_t(offset));
        if (got < 0 && errno == EINTR) continue;
        return got;
    }
}

}  // namespace tunavo::content
