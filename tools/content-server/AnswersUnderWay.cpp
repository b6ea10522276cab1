#include "tools/content-server/AnswersUnderWay.h"

#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>

#include "tools/content-server/GateSockets.h"
#include "tools/content-server/ServerLog.h"

namespace tunavo::content {

namespace {

using std::chrono::milliseconds;

// How long a connection whose answer has gone out is kept to take what the client still sends.
constexpr milliseconds LingerTime{1000};
// How often the clients of answers under way are looked at for what they have taken (the system tells no
// one when a send queue shrinks).
constexpr milliseconds LookInterval{100};
// The most taken at a time from a lingering connection (and dropped).
constexpr size_t DrainPieceBytes = 16 * 1024;

}  // namespace

void cutOff(const OutgoingAnswer& answer, const char* why) {
    serverLogf("Content server: answer cut off %s, %llu of %llu bytes taken", why,
               static_cast<unsigned long long>(answer.taken()),
               static_cast<unsigned long long>(answer.length()));
    cutOff(answer.descriptor());
}

AnswersUnderWay::AnswersUnderWay(std::function<std::string()> date)
    : m_date(std::move(date)), m_drained(DrainPieceBytes) {}

void AnswersUnderWay::closeAll() {
    for (const auto& a : m_sending) {
        a->connectionGone = true;
        ::close(a->descriptor());
    }
    for (const auto& l : m_lingering) ::close(l.descriptor);
    m_sending.clear();
    m_lingering.clear();
    m_lingeringWatched = 0;
    m_sendingCount = 0;
}

void AnswersUnderWay::send(std::shared_ptr<OutgoingAnswer> answer) {
    m_sending.push_back(std::move(answer));
    m_sendingCount = m_sending.size();
}

void AnswersUnderWay::linger(int descriptor, Clock::time_point now) {
    m_lingering.push_back({descriptor, now + LingerTime});
}

void AnswersUnderWay::answer(int descriptor, int status, const char* reason, Clock::time_point now) {
    const std::string body = std::string(reason) + "\n";
    std::string answer =
        "HTTP/1.1 " + std::to_string(status) + " " + reason +
        "\r\nContent-Type: text/plain; charset=utf-8\r\nContent-Length: " + std::to_string(body.size()) +
        "\r\nConnection: close\r\n";
    if (m_date) {
        const std::string date = m_date();
        if (!date.empty()) answer += "Date: " + date + "\r\n";
    }
    answer += "\r\n" + body;
    // A few hundred bytes on a fresh connection: the socket's buffer takes them at once, or the client is
    // not reading and goes without.
    (void)::send(descriptor, answer.data(), answer.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
    ::shutdown(descriptor, SHUT_WR);
    linger(descriptor, now);
}

void AnswersUnderWay::watch(std::vector<pollfd>& entries) {
    for (const auto& a : m_sending) {
        // Once every byte is with the system, the client's end of the connection tells when it is done (it
        // closes), so the gate wakes then rather than at its next look.
        const short events =
            a->hasEndedWrites() ? short(POLLIN | POLLRDHUP) : short(a->hasBytesToHand() ? POLLOUT : 0);
        entries.push_back({a->descriptor(), events, 0});
    }
    for (const auto& l : m_lingering) entries.push_back({l.descriptor, POLLIN, 0});
    m_lingeringWatched = m_lingering.size();
}

AnswersUnderWay::Clock::time_point AnswersUnderWay::nextDeadline(Clock::time_point now) const {
    auto next = Clock::time_point::max();
    // What the clients have taken is looked at now and then, to judge them; no answer waits for a look to
    // end.
    if (!m_sending.empty()) next = std::min(next, std::max(now, std::min(m_nextLook, now + LookInterval)));
    for (const auto& a : m_sending) next = std::min({next, a->deadline(), a->stallDeadline()});
    for (const auto& l : m_lingering) next = std::min(next, l.deadline);
    return next;
}

std::vector<std::shared_ptr<OutgoingAnswer>> AnswersUnderWay::handle(const pollfd* polled,
                                                                     Clock::time_point now) {
    std::vector<std::shared_ptr<OutgoingAnswer>> needPieces;
    std::deque<std::shared_ptr<OutgoingAnswer>> stillSending;
    size_t entry = 0;
    // What a client has taken is asked of the system (one call a connection) every look interval, or when
    // its connection has news or its answer looks overdue: not at every turn, so a turn over a thousand
    // stalled answers stays short however often connections come.
    const bool lookAtAll = now >= m_nextLook;
    if (lookAtAll) m_nextLook = now + LookInterval;
    for (auto& a : m_sending) {
        const pollfd& answer = polled[entry++];
        if (a->hasGivenUpItsPlace()) {
            a->connectionGone = true;
            cutOff(*a, "as its place went to a client holding fewer");
            continue;
        }
        if (a->connectionGone || (answer.revents & POLLERR) ||
            (!a->hasEndedWrites() && (answer.revents & POLLHUP))) {
            a->connectionGone = true;
            cutOff(*a, "as its connection or its body failed");
            continue;
        }
        // One that was being filled has its piece now, or is still waiting for it.
        if (!a->pieceBeingFilled && !a->hasEndedWrites() &&
            ((answer.revents & POLLOUT) || answer.events == 0)) {
            const auto step = a->hand(TurnBytes);
            if (step == OutgoingAnswer::Step::Failed) {
                a->connectionGone = true;
                cutOff(*a, "as its connection or its body failed");
                continue;
            }
            if (step == OutgoingAnswer::Step::NeedsPiece) {
                a->pieceBeingFilled = true;
                needPieces.push_back(a);
            }
            if (step == OutgoingAnswer::Step::AllHanded) a->endWrites();
        }
        // The client has closed its end after the whole answer was handed: it is done with it.
        if (a->hasEndedWrites() && (answer.revents & (POLLIN | POLLRDHUP | POLLHUP)) &&
            !drain(a->descriptor(), m_drained)) {
            (void)a->hasBeenTakenWhole(now);
            ::close(a->descriptor());
            continue;
        }
        const bool look = lookAtAll || answer.revents != 0 || a->isOverdue(now);
        if (look && a->hasBeenTakenWhole(now)) {
            a->endWrites();
            linger(a->descriptor(), now);
            continue;
        }
        // A client that takes its answer too slowly is cut off (judged by what it has just been seen taking).
        if (look && a->isOverdue(now)) {
            a->connectionGone = true;
            cutOff(*a, a->isStalled(now)
                           ? "as its client fell behind the floor rate and took nothing for the idle time"
                           : "as its client took it below the floor rate");
            continue;
        }
        stillSending.push_back(std::move(a));
    }
    m_sending.swap(stillSending);
    m_sendingCount = m_sending.size();
    std::vector<Lingering> stillLingering;
    for (size_t i = 0; i < m_lingering.size(); ++i) {
        const Lingering& l = m_lingering[i];
        const short events = i < m_lingeringWatched ? polled[entry++].revents : 0;
        if ((events && !drain(l.descriptor, m_drained)) || now >= l.deadline) {
            ::close(l.descriptor);
            continue;
        }
        stillLingering.push_back(l);
    }
    m_lingering.swap(stillLingering);
    m_lingeringWatched = 0;
    return needPieces;
}

size_t AnswersUnderWay::letLingeringGo(size_t most) {
    size_t freed = 0;
    while (!m_lingering.empty() && freed < most) {
        ::close(m_lingering.back().descriptor);
        m_lingering.pop_back();
        ++freed;
    }
    m_lingeringWatched = std::min(m_lingeringWatched, m_lingering.size());
    return freed;
}

}  // namespace tunavo::content
