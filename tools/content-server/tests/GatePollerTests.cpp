// The gate's wait: what poll would answer, given by epoll over a list given anew each turn.
#include "tools/content-server/GatePoller.h"

#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <vector>

namespace tunavo::content {
namespace {

// A connected pair of stream sockets, closed with it.
struct Pair {
    int ends[2] = {-1, -1};
    Pair() { EXPECT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, ends), 0); }
    ~Pair() {
        for (int end : ends)
            if (end >= 0) ::close(end);
    }
    Pair(const Pair&) = delete;
    Pair& operator=(const Pair&) = delete;
    int near() const { return ends[0]; }
    void send(const char* text) const { ASSERT_GT(::write(ends[1], text, 1), 0); }
    void closeFar() {
        ::close(ends[1]);
        ends[1] = -1;
    }
};

// Each connection's news, turn after turn as the wanted events and the connections change, is what poll
// says of the same list.
TEST(GatePoller, EachTurnAnswersAsPollDoes) {
    Pair idle, sent, closed, halfClosed;
    sent.send("a");
    closed.closeFar();
    ASSERT_EQ(::shutdown(halfClosed.ends[1], SHUT_WR), 0);
    const std::vector<std::vector<short>> turns = {
        {POLLIN | POLLRDHUP, POLLIN | POLLRDHUP, POLLIN | POLLRDHUP, POLLIN | POLLRDHUP},
        {POLLOUT, POLLOUT, POLLOUT, POLLOUT},
        {0, 0, 0, 0},
        {POLLIN, POLLOUT | POLLIN, POLLIN, 0},
        {POLLIN | POLLRDHUP, POLLIN | POLLRDHUP, POLLIN | POLLRDHUP, POLLIN | POLLRDHUP},
    };
    GatePoller poller;
    for (size_t turn = 0; turn < turns.size(); ++turn) {
        std::vector<pollfd> entries;
        int i = 0;
        for (const Pair* pair : {&idle, &sent, &closed, &halfClosed})
            entries.push_back({pair->near(), turns[turn][size_t(i++)], 0});
        std::vector<pollfd> expected = entries;
        const int expectedNews = ::poll(expected.data(), expected.size(), 0);
        EXPECT_EQ(poller.wait(entries, 0), expectedNews) << "turn " << turn;
        for (size_t e = 0; e < entries.size(); ++e)
            EXPECT_EQ(entries[e].revents, expected[e].revents) << "turn " << turn << ", entry " << e;
    }
}

// A descriptor number handed out again names a new connection: told so, the poller waits on the new one
// even when it is listed with the same events as the one it named before.
TEST(GatePoller, ANumberHandedOutAgainIsWaitedOnOnceRenewed) {
    GatePoller poller;
    auto first = std::make_unique<Pair>();
    const int number = first->near();
    std::vector<pollfd> entries = {{number, POLLIN, 0}};
    EXPECT_EQ(poller.wait(entries, 0), 0);
    first.reset();
    Pair second;
    // The lowest numbers free are the first pair's: the system hands them out again.
    ASSERT_EQ(second.near(), number);
    second.send("b");
    poller.renew(number);
    entries = {{number, POLLIN, 0}};
    EXPECT_EQ(poller.wait(entries, 10'000), 1);
    EXPECT_EQ(entries[0].revents, POLLIN);
}

// A connection handed to another thread (a worker) is no longer waited on, whatever it has: a wait for the
// others lasts its time rather than waking at once again and again.
TEST(GatePoller, AConnectionHandedAwayWakesNoWait) {
    GatePoller poller;
    Pair busy, quiet;
    busy.send("c");
    std::vector<pollfd> entries = {{busy.near(), POLLIN, 0}, {quiet.near(), POLLIN, 0}};
    EXPECT_EQ(poller.wait(entries, 0), 1);
    poller.release(busy.near());
    entries = {{quiet.near(), POLLIN, 0}};
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(poller.wait(entries, 200), 0);
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(200));
}

}  // namespace
}  // namespace tunavo::content
