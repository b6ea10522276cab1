#include "tools/content-server/OutgoingAnswer.h"

#include <linux/sockios.h>
#include <sys/ioctl.h>
#include <sys/sendfile.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>

namespace tunavo::content {

namespace {

constexpr std::string_view LastChunk = "0\r\n\r\n";

std::string chunkSizeLine(size_t size) {
    char text[24];
    const int length = std::snprintf(text, sizeof text, "%zx\r\n", size);
    return std::string(text, size_t(length));
}

}  // namespace

void OutgoingAnswer::takeProvider(httplib::ContentProvider provider, uint64_t length, bool chunked) {
    m_provider = std::move(provider);
    m_bodyLength = chunked ? 0 : length;
    m_chunked = chunked;
}

void OutgoingAnswer::takeFile(std::shared_ptr<const void> owner, int fileDescriptor, uint64_t offset,
                              uint64_t length) {
    m_fileOwner = std::move(owner);
    m_file = fileDescriptor;
    m_fileOffset = offset;
    m_bodyLength = length;
}

void OutgoingAnswer::start(Clock::time_point now, Limits limits) {
    m_limits = limits;
    m_bodyKnown = std::max(m_bodyLength, m_bodyAt);
    m_made = now;
    m_caughtUp = now;
    m_headLength = m_out.size();
    m_idleDeadline = now + limits.idleTime;
}

OutgoingAnswer::Clock::time_point OutgoingAnswer::deadline() const {
    // The floor is judged over the whole answer: a reader at the floor rate or above finishes, whatever
    // its pace in between; a chunked body counts as long as it has been made so far.
    // (A chunked body's framing makes what is taken a little more than what was made.)
    const uint64_t made = m_headLength + m_bodyKnown;
    const uint64_t length = made - std::min(made, m_takenWhenCaughtUp);
    const auto allowance =
        std::chrono::milliseconds(length * 1000 / std::max<uint64_t>(1, m_limits.floorBytesPerSecond));
    return m_caughtUp + m_limits.idleTime + allowance;
}

OutgoingAnswer::Clock::time_point OutgoingAnswer::stallDeadline() const {
    // What the client has taken pays for the time the floor gives it.
    const auto paidFor = std::chrono::milliseconds((m_taken - m_takenWhenCaughtUp) * 1000 /
                                                   std::max<uint64_t>(1, m_limits.floorBytesPerSecond));
    return std::max(m_idleDeadline, m_caughtUp + m_limits.idleTime + paidFor);
}

bool OutgoingAnswer::hasBytesToHand() const {
    if (pieceBeingFilled) return false;
    if (m_outAt < m_out.size()) return true;
    return m_file >= 0 && m_bodyAt < m_bodyLength;
}

OutgoingAnswer::Step OutgoingAnswer::hand(size_t budget) {
    if (pieceBeingFilled) return Step::Waiting;
    m_bodyKnown = std::max(m_bodyLength, m_bodyAt);
    for (size_t handed = 0; handed < budget;) {
        const size_t want = budget - handed;
        ssize_t put = 0;
        if (m_outAt < m_out.size()) {
            put = ::send(m_descriptor, m_out.data() + m_outAt, std::min(want, m_out.size() - m_outAt),
                         MSG_DONTWAIT | MSG_NOSIGNAL);
            if (put > 0) m_outAt += size_t(put);
        } else if (m_file >= 0 && m_bodyAt < m_bodyLength) {
            // The system copies the file's pages to the connection itself.
            off_t offset = off_t(m_fileOffset + m_bodyAt);
            put = ::sendfile(m_descriptor, m_file, &offset,
                             size_t(std::min<uint64_t>(want, m_bodyLength - m_bodyAt)));
            // A file cut short since its length went out: the connection ends before the announced end.
            if (put == 0) return Step::Failed;
            if (put > 0) m_bodyAt += uint64_t(put);
        } else {
            m_out.clear();
            m_outAt = 0;
            const bool bodyDue = m_provider && (m_chunked ? !m_providerDone : m_bodyAt < m_bodyLength);
            return bodyDue ? Step::NeedsPiece : Step::AllHanded;
        }
        if (put > 0) {
            handed += size_t(put);
            m_handed += uint64_t(put);
            continue;
        }
        if (errno == EINTR) continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK) return Step::Waiting;
        return Step::Failed;
    }
    return Step::Waiting;
}

bool OutgoingAnswer::fillPiece(size_t pieceBytes) {
    m_out.clear();
    m_outAt = 0;
    bool done = false;
    httplib::DataSink sink;
    sink.write = [this](const char* bytes, size_t size) {
        if (m_chunked) {
            if (size == 0) return true;
            m_out += chunkSizeLine(size);
            m_out.append(bytes, size).append("\r\n");
            m_bodyAt += size;
            return true;
        }
        m_out.append(bytes, size);
        m_bodyAt += size;
        return true;
    };
    sink.is_writable = [this] { return !connectionGone; };
    sink.done = [&done] { done = true; };
    const uint64_t before = m_bodyAt;
    const size_t want =
        m_chunked ? pieceBytes : size_t(std::min<uint64_t>(m_bodyLength - m_bodyAt, pieceBytes));
    if (!m_provider(size_t(m_bodyAt), want, sink)) return false;
    if (m_chunked) {
        if (done) {
            m_out += LastChunk;
            m_providerDone = true;
        }
        // A chunked provider may have nothing yet: it is asked again.
        return true;
    }
    // A provider that gives nothing (a file cut short since its length went out): the connection ends
    // before the announced end. Never more than the announced length.
    if (m_bodyAt == before) return false;
    if (m_bodyAt > m_bodyLength) {
        m_out.resize(m_out.size() - size_t(m_bodyAt - m_bodyLength));
        m_bodyAt = m_bodyLength;
    }
    return true;
}

void OutgoingAnswer::endWrites() {
    if (m_endedWrites) return;
    m_endedWrites = true;
    ::shutdown(m_descriptor, SHUT_WR);
}

bool OutgoingAnswer::hasBeenTakenWhole(Clock::time_point now) {
    const bool beingFilled = pieceBeingFilled;
    int queued = 0;
    // Bytes the client has not yet acknowledged; where the system cannot tell, what was handed counts.
    if (::ioctl(m_descriptor, SIOCOUTQ, &queued) != 0) queued = 0;
    const uint64_t taken = m_handed - std::min<uint64_t>(m_handed, uint64_t(std::max(queued, 0)));
    if (taken > m_taken) {
        m_taken = taken;
        m_idleDeadline = now + m_limits.idleTime;
    }
    // A chunked answer whose client has taken everything handed, with nothing left to hand (a piece is
    // being made, or the provider has nothing yet): the client keeps up with what is made, and is judged
    // from here on for what comes next. (While a piece is filled, the worker owns the piece and the
    // provider's state; the gate's thread reads only its own counts.)
    if (m_chunked && taken == m_handed && (beingFilled || (!m_providerDone && m_outAt == m_out.size()))) {
        m_caughtUp = now;
        m_takenWhenCaughtUp = m_taken;
        m_idleDeadline = now + m_limits.idleTime;
    }
    if (beingFilled) return false;
    const bool allMade = m_provider ? (m_chunked ? m_providerDone : m_bodyAt >= m_bodyLength)
                                    : (m_file < 0 || m_bodyAt >= m_bodyLength);
    return allMade && m_outAt == m_out.size() && !pieceBeingFilled && queued == 0;
}

}  // namespace tunavo::content
