// What the tests of a client's answer limits share, against the hostile server (HostileServer.h): both
// sides of a size limit (the largest answer taken, one byte more) and of a time limit (a hundredth of a
// second short of it, and at it), the answers that test them (whole, or half and the rest held), and the
// run of a held read's time on the manual clock. For the tests of every module with a network client (the
// library tunavo_test_answer_limits); main thread.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "tests/support/HostileServer.h"

namespace kit::testing {

// Real seconds a limit test waits for an outcome.
inline constexpr double AnswerPatience = 10;

// The largest answer a size limit takes, and one byte more.
std::array<uint64_t, 2> sizesAround(uint64_t maximumBytes);

// One side of a time limit: the seconds the clock runs once the request is in, and whether that is the
// whole time allowed (`over`) or a hundredth of a second short of it.
struct TimeSide {
    bool over;
    double seconds;
    const char* name;
};
std::array<TimeSide, 2> timesAround(double maximumSeconds);

// An answer of status 200 carrying `body` whole; with `close`, the server says it closes the connection.
std::string wholeAnswer(std::string_view body, bool close = false);

// Writes an answer's head (the length of all of `body`) and the first half of `body`, and the rest once the
// test releases the server.
void writeHalfThenHeld(HostileServer::Connection& connection, std::string_view body, bool close = false);

// Once the server has read `requests` requests, runs the manual clock (a kit::ManualClockScope in force)
// the side's seconds. Short of the limit the read must not have ended, and the server is then released so
// that it can; the caller waits for the read's end.
::testing::AssertionResult runClockTo(const TimeSide& side, HostileServer& server, int requests,
                                      const std::function<bool()>& ended);

}  // namespace kit::testing
