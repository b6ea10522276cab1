/*
 * Gives limit tests both sides of a size or time limit and the answers to try them with. A script
 * on the server's thread writes a whole answer, or half of one and then waits. Meanwhile
 * runClockTo, on the test's thread, waits for the request, moves the clock and, short of the limit
 * only, releases the server.
 */
#include "tests/support/AnswerLimits.h"

#include <vector>

#include "kit/foundation/loop/RunLoop.h"

namespace kit::testing {

namespace {

// How far short of a time limit the inside side stops.
constexpr double ShortOfTheLimit = 0.01;

std::string headFor(size_t length, bool close) {
    std::vector<std::string> fields = {"Content-Length: " + std::to_string(length)};
    if (close) fields.emplace_back("Connection: close");
    return HostileServer::head("200 OK", fields);
}

}  // namespace

std::array<uint64_t, 2> sizesAround(uint64_t maximumBytes) {
    return {maximumBytes, maximumBytes + 1};
}

std::array<TimeSide, 2> timesAround(double maximumSeconds) {
    return {TimeSide{false, maximumSeconds - ShortOfTheLimit, "just inside the time limit"},
            TimeSide{true, maximumSeconds, "at the time limit"}};
}

std::string wholeAnswer(std::string_view body, bool close) {
    return headFor(body.size(), close) + std::string(body);
}

void writeHalfThenHeld(HostileServer::Connection& connection, std::string_view body, bool close) {
    // Rounds down: a body of 5 bytes goes out as 2, then 3 after the release, though the head has
    // already promised 5.
    const size_t half = body.size() / 2;
    if (!connection.write(headFor(body.size(), close) + std::string(body.substr(0, half)))) return;
    if (connection.holdUntilReleased()) connection.write(body.substr(half));
}

::testing::AssertionResult runClockTo(const TimeSide& side, HostileServer& server, int requests,
                                      const std::function<bool()>& ended) {
    // The count covers the server's whole life and must match exactly, so a second request to the
    // same server needs 2 here.
    if (!RunLoop::main().runUntil([&] { return server.requests() == requests; }, AnswerPatience))
        return ::testing::AssertionFailure()
               << "the server had " << server.requests() << " of " << requests << " requests";
    RunLoop::main().runFor(side.seconds);
    if (side.over) return ::testing::AssertionSuccess();
    if (ended()) return ::testing::AssertionFailure() << "the read ended before its time was over";
    server.release();
    return ::testing::AssertionSuccess();
}

}  // namespace kit::testing
