// The pace at which clients take their answers, over real loopback sockets with small receive buffers: what
// counts is what the client takes (the send queue shrinking), not what the gate hands the system. A reader
// steadily at or above the floor rate gets the whole answer, from memory and from a file alike; one below it
// is cut off once the floor's allowance for the answer has passed; a reader behind the floor that pauses
// for less than the idle time, again and again for longer than it in all, finishes; one that pauses longer
// is cut off.
#include <gtest/gtest.h>
#include <httplib.h>

#include <chrono>
#include <filesystem>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "kit/base/Log.h"
#include "tests/support/TestFiles.h"
#include "tools/content-server/GuardedServer.h"
#include "tools/content-server/ServedFile.h"
#include "tools/content-server/ServerLog.h"
#include "tools/content-server/tests/RawConnection.h"
#include "tools/content-server/tests/RunningGate.h"

namespace tunavo::content {
namespace {

using testing::becomes;
using testing::RunningGate;

constexpr size_t PacedAnswerBytes = 512 * 1024;
// Far more than a client holds, and long to take at the floor: a reader that falls behind the floor stays
// behind it for the whole test.
constexpr size_t LongAnswerBytes = 2 * 1024 * 1024;
constexpr int PacedReceiveBufferBytes = 8 * 1024;

// "/memory" sends the answer from memory through its provider, "/file" from a file handed to the system;
// "/long" a long answer from memory.
class PacedAnswers {
public:
    explicit PacedAnswers(RequestLimits limits)
        : m_folder("tunavo-content-server-paced"),
          m_gate(withoutBodies(limits), [this](GuardedServer& server) { install(server); }) {}

    std::unique_ptr<RawConnection> ask(const std::string& path,
                                       int receiveBufferBytes = PacedReceiveBufferBytes) const {
        auto connection = std::make_unique<RawConnection>(m_gate.port, receiveBufferBytes);
        connection->send("GET " + path + " HTTP/1.1\r\nHost: a\r\n\r\n");
        return connection;
    }
    size_t sending() { return m_gate.server().answersBeingSent(); }

private:
    static RequestLimits withoutBodies(RequestLimits limits) {
        limits.bodyLimit = [](const std::string&, const std::string&) { return uint64_t(0); };
        return limits;
    }
    void install(GuardedServer& server) {
        auto bytes = std::make_shared<const std::string>(PacedAnswerBytes, 'm');
        m_folder.write("answer.bin", std::string(PacedAnswerBytes, 'f'));
        const auto within = std::filesystem::canonical(m_folder.path());
        server.Get("/memory", [bytes](const httplib::Request& request, httplib::Response& response) {
            sendBytes(request, response, bytes, "application/octet-stream");
        });
        auto longBytes = std::make_shared<const std::string>(LongAnswerBytes, 'l');
        server.Get("/long", [longBytes](const httplib::Request& request, httplib::Response& response) {
            sendBytes(request, response, longBytes, "application/octet-stream");
        });
        server.Get("/file", [within](const httplib::Request& request, httplib::Response& response) {
            auto file = ServedFile::open(within / "answer.bin", within);
            ASSERT_TRUE(file) << file.error().toString();
            sendFile(request, response, std::move(*file), "application/octet-stream");
        });
    }

    kit::testing::TemporaryFolder m_folder;
    RunningGate m_gate;
};

std::string bodyAfterHead(const std::string& answer) {
    const size_t end = answer.find("\r\n\r\n");
    return end == std::string::npos ? std::string() : answer.substr(end + 4);
}

// The floor is judged over the whole answer, in bytes a second: its allowance here is the idle time (1 s)
// plus 512 KB at 128 KB/s, 5 s. Readers a quarter above the floor take 3.2 s and finish; readers at 70 % of
// it would take 5.7 s and are cut off at the allowance, with a line in the log. Every reader is steady, so
// none is ever idle for the idle time.
TEST(AnswerPace, ReadersAtTheFloorFinishAndReadersBelowItAreCutOff) {
    RequestLimits limits;
    limits.writeTimeout = std::chrono::milliseconds(1000);
    limits.answerFloorBytesPerSecond = 128 * 1024;
    kit::LogCapture log;
    PacedAnswers server(limits);
    const struct {
        const char* path;
        double ofTheFloor;
        bool finishes;
    } cases[] = {
        {"/memory", 1.25, true},
        {"/file", 1.25, true},
        {"/memory", 0.7, false},
        {"/file", 0.7, false},
    };
    // All at once, so the test takes the time of its slowest reader only.
    std::vector<std::future<RawConnection::Read>> reads;
    std::vector<std::unique_ptr<RawConnection>> clients;
    for (const auto& c : cases) {
        clients.push_back(server.ask(c.path));
        RawConnection* client = clients.back().get();
        const auto rate = uint64_t(c.ofTheFloor * double(limits.answerFloorBytesPerSecond));
        reads.push_back(std::async(std::launch::async, [client, rate] { return client->readAtRate(rate); }));
    }
    for (size_t i = 0; i < std::size(cases); ++i) {
        const auto& c = cases[i];
        SCOPED_TRACE(std::string(c.path) + " at " + std::to_string(c.ofTheFloor) + " of the floor");
        const RawConnection::Read read = reads[i].get();
        if (c.finishes) {
            EXPECT_EQ(read.end, RawConnection::End::Closed);
            EXPECT_EQ(RawConnection::status(read.bytes), 200);
            EXPECT_EQ(bodyAfterHead(read.bytes).size(), PacedAnswerBytes);
        } else {
            EXPECT_EQ(read.end, RawConnection::End::Reset);
            EXPECT_LT(bodyAfterHead(read.bytes).size(), PacedAnswerBytes);
        }
    }
    EXPECT_TRUE(becomes([&] { return server.sending() == 0; }));
    EXPECT_TRUE(ServerLog::shared().flush());
    size_t cutOffs = 0;
    for (const auto& line : log.lines()) cutOffs += line.find("below the floor rate") != std::string::npos;
    EXPECT_EQ(cutOffs, 2u);
}

// The idle time runs from the client's last progress: a reader behind the floor (256 KB/s here) that takes
// 8 KB and pauses for 40 % of the idle time, again and again for 2.4 s, and then takes the rest at once,
// finishes well within its allowance (9 s); had its idle time run from the answer's start, it would have been
// cut off once the floor's allowance for what it had taken was spent, within 2 s. One that pauses for 2.5
// idle times after its first piece, behind the floor, is cut off at its first pause. A client ahead of the
// floor may pause longer (the readers of the test above take what their buffers hold at once, then read it
// slowly).
TEST(AnswerPace, BehindTheFloorTheIdleTimeRunsFromTheClientsLastProgress) {
    RequestLimits limits;
    limits.writeTimeout = std::chrono::milliseconds(1000);
    limits.answerFloorBytesPerSecond = 256 * 1024;
    kit::LogCapture log;
    PacedAnswers server(limits);
    const struct {
        std::chrono::milliseconds pause;
        std::chrono::milliseconds pausing;
        bool finishes;
    } cases[] = {
        {std::chrono::milliseconds(400), std::chrono::milliseconds(2400), true},
        {std::chrono::milliseconds(2500), std::chrono::milliseconds(2500), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pause.count());
        log.clear();
        auto client = server.ask("/long");
        const RawConnection::Read read = client->readWithPauses(c.pause, 8 * 1024, c.pausing);
        if (c.finishes) {
            EXPECT_EQ(read.end, RawConnection::End::Closed);
            EXPECT_EQ(bodyAfterHead(read.bytes).size(), LongAnswerBytes);
        } else {
            EXPECT_EQ(read.end, RawConnection::End::Reset);
            EXPECT_LT(bodyAfterHead(read.bytes).size(), LongAnswerBytes);
            EXPECT_TRUE(ServerLog::shared().flush());
            EXPECT_TRUE(log.contains("fell behind the floor rate and took nothing for the idle time"));
        }
        EXPECT_TRUE(becomes([&] { return server.sending() == 0; }));
    }
}

// A client ahead of the floor may pause for longer than the idle time: one whose large receive buffer
// takes a good part of the answer at once and then reads nothing for 2.5 idle times, as a phone busy
// elsewhere does, gets the whole answer. Judged by the idle time alone, it would have been cut off after its
// first second. The floor is low enough (64 KB/s) that what any system's buffer takes at once pays for the
// pause: a loaded loopback's buffer took under 600 KB of its megabyte, 9 s at this floor, 2.3 s at 256 KB/s.
TEST(AnswerPace, AReaderAheadOfTheFloorMayPause) {
    RequestLimits limits;
    limits.writeTimeout = std::chrono::milliseconds(1000);
    limits.answerFloorBytesPerSecond = 64 * 1024;
    PacedAnswers server(limits);
    // The system doubles what is asked for and keeps a part for its own books: some megabyte of data.
    auto client = server.ask("/long", 1024 * 1024);
    std::this_thread::sleep_for(std::chrono::milliseconds(2500));
    const RawConnection::Read read =
        client->readWithPauses(std::chrono::milliseconds(0), 0, std::chrono::milliseconds(0));
    EXPECT_EQ(read.end, RawConnection::End::Closed);
    EXPECT_EQ(bodyAfterHead(read.bytes).size(), LongAnswerBytes);
    EXPECT_TRUE(becomes([&] { return server.sending() == 0; }));
}

}  // namespace
}  // namespace tunavo::content
