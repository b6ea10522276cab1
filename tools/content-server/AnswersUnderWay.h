// The request gate's answers under way and its connections done with (GuardedServer.h): an answer that
// its connection did not take whole at once is sent as the connection takes it, a turn's share at a time,
// and judged by what its client takes; a connection whose answer has gone out lingers a moment to take what
// its client still sends, so that client reads the answer rather than a reset. Lives on the gate's thread,
// which calls it once a turn (watch, poll, handle); the count may be read on any thread.
#pragma once

#include <poll.h>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "tools/content-server/OutgoingAnswer.h"

namespace tunavo::content {

// Ends an answer's connection at once (its unsent bytes dropped) and logs why, with how much was taken.
void cutOff(const OutgoingAnswer& answer, const char* why);

class AnswersUnderWay {
public:
    using Clock = std::chrono::steady_clock;

    // `date`: the "Date" of the gate's own answers (none when it gives nothing).
    explicit AnswersUnderWay(std::function<std::string()> date);
    ~AnswersUnderWay() { closeAll(); }
    AnswersUnderWay(const AnswersUnderWay&) = delete;
    AnswersUnderWay& operator=(const AnswersUnderWay&) = delete;

    // An answer to send on as its connection takes it.
    void send(std::shared_ptr<OutgoingAnswer> answer);
    // A connection whose answer has gone out.
    void linger(int descriptor, Clock::time_point now);
    // The gate's own answer, a status and its reason as a short text, on a connection that then lingers.
    void answer(int descriptor, int status, const char* reason, Clock::time_point now);

    // Adds what to wait for on each connection, in order; handle() is given poll's answer for them.
    void watch(std::vector<pollfd>& entries);
    // When the next answer is due or to be looked at again, or the next lingering connection goes.
    Clock::time_point nextDeadline(Clock::time_point now) const;
    // Hands each connection what it takes, judges what its client has taken, ends those done or too slow
    // (`polled`: the entries watch() added, after poll). The answers whose provider must make their next
    // piece (on a worker, which sets `pieceBeingFilled` back) are returned.
    std::vector<std::shared_ptr<OutgoingAnswer>> handle(const pollfd* polled, Clock::time_point now);
    // Closes every connection still here, and lets go of the answers (and what their providers hold).
    void closeAll();
    // At the descriptor limit: closes at most `most` lingering connections, the latest first; how many.
    size_t letLingeringGo(size_t most);

    // How many answers are being sent, until their clients have taken them whole (any thread).
    size_t sending() const { return m_sendingCount; }

private:
    struct Lingering {
        int descriptor;
        Clock::time_point deadline;
    };

    std::function<std::string()> m_date;
    std::deque<std::shared_ptr<OutgoingAnswer>> m_sending;  // in the order they came
    std::vector<Lingering> m_lingering;
    size_t m_lingeringWatched = 0;  // those at the front that watch() added
    Clock::time_point m_nextLook;   // when every client's taking is next asked of the system
    std::vector<char> m_drained;
    std::atomic<size_t> m_sendingCount{0};
};

}  // namespace tunavo::content
