// A disk that is really full: a small in-memory file system (tmpfs) mounted on a folder of the test's own,
// which the test fills, so that writes there fail with ENOSPC ("No space left on device") as on a device
// whose storage has run out. Mounting needs root (CI runs as root); where the system refuses the mount,
// mounted() is false and refusal() says why, so the test can skip with that reason. Header-only and free
// of the application; main thread of the test.
#pragma once

#include <fcntl.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

namespace kit::testing {

class SmallDisk {
public:
    // The name of the file that takes up the room fill() leaves.
    static constexpr const char* FillerName = ".small-disk-filler";

    // Mounts a file system of `bytes` (rounded up to whole pages by the system) on `folder`, made when
    // missing; what the folder held is hidden while it is mounted.
    SmallDisk(std::string folder, size_t bytes) : m_folder(std::move(folder)) {
        std::error_code made;
        std::filesystem::create_directories(m_folder, made);
        const std::string options = "size=" + std::to_string(bytes) + ",mode=0755";
        if (::mount("tunavo-small-disk", m_folder.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, options.c_str()) !=
            0) {
            m_refusal =
                "mounting a small file system on " + m_folder + " was refused: " + std::strerror(errno);
            return;
        }
        m_mounted = true;
    }
    ~SmallDisk() {
        // Detached, so a file a test left open does not keep it: the folder is the temporary home's to
        // remove.
        if (m_mounted) ::umount2(m_folder.c_str(), MNT_DETACH);
    }
    SmallDisk(const SmallDisk&) = delete;
    SmallDisk& operator=(const SmallDisk&) = delete;

    bool mounted() const { return m_mounted; }
    const std::string& refusal() const { return m_refusal; }
    const std::string& folder() const { return m_folder; }

    // Takes up every byte left with the filler file: the next write of data fails with ENOSPC. Answers
    // whether the disk is full now (a write was refused for want of space).
    bool fill() const {
        if (!m_mounted) return false;
        const int fd = ::open(fillerPath().c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
        if (fd < 0) return false;
        const std::vector<char> block(64 * 1024, 'f');
        bool full = false;
        for (;;) {
            const ssize_t written = ::write(fd, block.data(), block.size());
            if (written < 0) {
                if (errno == EINTR) continue;
                full = errno == ENOSPC;
                break;
            }
            if (written == 0) break;
        }
        ::close(fd);
        return full;
    }
    // Gives the room back: the filler goes.
    void empty() const {
        std::error_code ignored;
        std::filesystem::remove(fillerPath(), ignored);
    }

private:
    std::string fillerPath() const { return m_folder + "/" + FillerName; }

    std::string m_folder;
    std::string m_refusal;
    bool m_mounted = false;
};

}  // namespace kit::testing
