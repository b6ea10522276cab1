// The process out of descriptors, for the tests of what the server does at the limit: how many it holds
// now, and every one taken under a lowered limit for as long as a DescriptorsTaken lives (the limit and
// the descriptors given back at its end, or at giveBack).
#pragma once

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <filesystem>
#include <vector>

namespace tunavo::content {

inline size_t openDescriptors() {
    size_t count = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) ++count;
    return count;
}

class DescriptorsTaken {
public:
    // The limit lowered to the descriptors open now and `headroom` more, all of which are then taken but
    // `leftFree`.
    DescriptorsTaken(size_t headroom, size_t leftFree) {
        m_lowered = ::getrlimit(RLIMIT_NOFILE, &m_before) == 0;
        rlimit low = m_before;
        low.rlim_cur = std::min<rlim_t>(m_before.rlim_max, openDescriptors() + headroom);
        m_lowered = m_lowered && ::setrlimit(RLIMIT_NOFILE, &low) == 0;
        for (int descriptor; m_lowered && (descriptor = ::open("/dev/null", O_RDONLY | O_CLOEXEC)) >= 0;)
            m_taken.push_back(descriptor);
        for (size_t i = 0; i < leftFree && !m_taken.empty(); ++i) {
            ::close(m_taken.back());
            m_taken.pop_back();
        }
    }
    ~DescriptorsTaken() { giveBack(); }
    DescriptorsTaken(const DescriptorsTaken&) = delete;
    DescriptorsTaken& operator=(const DescriptorsTaken&) = delete;

    // Whether the limit was lowered and every descriptor under it taken.
    bool isTaken() const { return m_lowered; }

    // Whether the limit is back as it was.
    bool giveBack() {
        for (int descriptor : m_taken) ::close(descriptor);
        m_taken.clear();
        if (!m_lowered) return true;
        m_lowered = false;
        return ::setrlimit(RLIMIT_NOFILE, &m_before) == 0;
    }

private:
    rlimit m_before{};
    bool m_lowered = false;
    std::vector<int> m_taken;
};

}  // namespace tunavo::content
